// What every user of FFTW in the program shares: the planner's lock and the
// release of FFTW's aligned memory.
#pragma once

#include <fftw3.h>

#include <memory>
#include <mutex>

// FFTW's planner is not thread-safe: every plan is made and destroyed under this.
std::mutex& FftwPlannerMutex();

struct TFftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
