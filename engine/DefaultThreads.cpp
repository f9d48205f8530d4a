#include "DefaultThreads.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "ClassicRun.h"

unsigned FilterThreadsFor(unsigned cores) {
    unsigned threads = cores >= 3 ? cores - 1 : cores;
    return std::clamp(threads, 1u, kMaxEngineThreads);
}

unsigned CoresToRunOn() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1u, unsigned(CPU_COUNT(&cores)));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned DefaultFilterThreads() { return FilterThreadsFor(CoresToRunOn()); }
