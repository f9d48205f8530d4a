// What every user of FFTW in the program shares: the planner's lock, the
// plans of the program's transforms and the release of FFTW's aligned memory.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <mutex>

// FFTW's planner is not thread-safe: every plan is made and destroyed under this.
std::mutex& FftwPlannerMutex();

// FFTW_ESTIMATE's out-of-place plans of n points, under the planner's lock.
// Where the build holds the library's wisdom for n (made by the same
// library on a processor of the same instruction sets, which the library
// checks), the plan is taken from it: the same plan without the estimate's
// search, which costs milliseconds a size.
fftw_plan PlanRealToComplex(std::size_t n, double* time, fftw_complex* spectrum);
fftw_plan PlanComplexToReal(std::size_t n, fftw_complex* spectrum, double* time);
void DestroyPlan(fftw_plan plan);

// The transforms whose wisdom the build holds.
enum class TFftwDirection { RealToComplex, ComplexToReal };
bool HasFftwWisdom(TFftwDirection direction, std::size_t n);

struct TFftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
