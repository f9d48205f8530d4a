// Holds the calling thread, and the threads it starts, to the first `cores`
// cores it may use now; the old mask comes back at the end.
#pragma once

#include <sched.h>

namespace testsupport {

class TCoresForRun {
public:
    explicit TCoresForRun(int cores) {
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &old_)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        set_ = CPU_COUNT(&chosen) == cores && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
    }
    ~TCoresForRun() { sched_setaffinity(0, sizeof old_, &old_); }
    TCoresForRun(const TCoresForRun&) = delete;
    TCoresForRun& operator=(const TCoresForRun&) = delete;

    bool Set() const { return set_; }
    int CoresBefore() const { return CPU_COUNT(&old_); }

private:
    cpu_set_t old_;
    bool set_ = false;
};

}  // namespace testsupport
