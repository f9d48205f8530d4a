#include "Fftw.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "FftwWisdom.h"

namespace {

const TFftwWisdomEntry* WisdomOf(TFftwDirection direction, std::size_t n) {
    const TFftwWisdomEntry* end = kFftwWisdom + kFftwWisdomCount;
    auto key = [](const TFftwWisdomEntry& e) { return std::tuple(e.backward, e.size); };
    int backward = direction == TFftwDirection::ComplexToReal ? 1 : 0;
    const TFftwWisdomEntry* found = std::lower_bound(kFftwWisdom, end, std::tuple(backward, n),
                                                     [&](const TFftwWisdomEntry& e, auto k) { return key(e) < k; });
    return found != end && key(*found) == std::tuple(backward, n) ? found : nullptr;
}

// Each size's wisdom is read once, when it is first planned; the lock is held.
void TakeWisdomOf(TFftwDirection direction, std::size_t n) {
    static std::vector<bool> taken(kFftwWisdomCount);
    const TFftwWisdomEntry* entry = WisdomOf(direction, n);
    if (!entry) return;
    std::size_t index = std::size_t(entry - kFftwWisdom);
    if (taken[index]) return;
    taken[index] = true;
    // A library whose configuration differs refuses it: the estimate then plans as without it.
    fftw_import_wisdom_from_string(entry->text);
}

}  // namespace

std::mutex& FftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

fftw_plan PlanRealToComplex(std::size_t n, double* time, fftw_complex* spectrum) {
    std::lock_guard<std::mutex> lock(FftwPlannerMutex());
    TakeWisdomOf(TFftwDirection::RealToComplex, n);
    return fftw_plan_dft_r2c_1d(int(n), time, spectrum, FFTW_ESTIMATE);
}

fftw_plan PlanComplexToReal(std::size_t n, fftw_complex* spectrum, double* time) {
    std::lock_guard<std::mutex> lock(FftwPlannerMutex());
    TakeWisdomOf(TFftwDirection::ComplexToReal, n);
    return fftw_plan_dft_c2r_1d(int(n), spectrum, time, FFTW_ESTIMATE);
}

void DestroyPlan(fftw_plan plan) {
    std::lock_guard<std::mutex> lock(FftwPlannerMutex());
    if (plan) fftw_destroy_plan(plan);
}

bool HasFftwWisdom(TFftwDirection direction, std::size_t n) { return WisdomOf(direction, n) != nullptr; }
