#include "FftConvolver.h"

#include <iterator>

namespace {

constexpr std::size_t kSingleTapHop = 8192;

// FFTW_ESTIMATE r2c plus c2r, out of place, in ns per point: the fastest
// of 6 runs, each on its own core of an EPYC (Zen 3), of every size
// 2^a 3^b 5^c 7^d (a >= 8) from 8192 to 524288 points, interleaved. Up to
// 89600 points, the sizes that no larger one beat per point; past it only
// the sizes kept before (224000 points, cheap alone, made whole runs of
// 15437 taps slower than 143360 did). Whole runs of 3861 taps at 44.1 kHz
// took about 5 % less time in 12800 to 32000 points than in 15360.
struct TSizeCost {
    std::size_t size;
    double nsPerPoint;
};
constexpr TSizeCost kSizeCosts[] = {
    {12800, 3.58}, {15360, 4.13}, {19200, 4.15}, {20480, 4.24},  {25600, 4.64},   {32000, 4.68},  {44800, 5.21},
    {64000, 5.39}, {89600, 5.85}, {102400, 6.87}, {143360, 7.55}, {204800, 7.71}, {491520, 10.34},
};
// The spectrum product and the segment's (de)interleaving, per point.
constexpr double kOtherNsPerPoint = 1.0;
// A size at least this many filters long: the hop is then at least half of it.
constexpr std::size_t kLeastSizePerFilter = 2;
// Past the table, a power of two this many filters long.
constexpr std::size_t kLongSizePerFilter = 4;

double NsPerOutput(const TSizeCost& cost, std::size_t taps) {
    return (cost.nsPerPoint + kOtherNsPerPoint) * double(cost.size) / double(cost.size - taps + 1);
}

// Each (re, im) pair of s times the filter's, as a loop over plain doubles
// that the compiler vectorises: re = ac - bd, im = ad + bc, in that order.
inline void MultiplySpectraLoop(double* __restrict s, const double* __restrict filter, std::size_t bins) {
    for (std::size_t k = 0; k < 2 * bins; k += 2) {
        double a = s[k], b = s[k + 1], c = filter[k], d = filter[k + 1];
        s[k] = a * c - b * d;
        s[k + 1] = a * d + b * c;
    }
}

void MultiplySpectra(double* s, const double* filter, std::size_t bins) { MultiplySpectraLoop(s, filter, bins); }

#if defined(__x86_64__)
// No FMA: every product is rounded before its sum, as in the baseline build.
__attribute__((target("avx2"), flatten)) void MultiplySpectraAvx2(double* s, const double* filter, std::size_t bins) {
    MultiplySpectraLoop(s, filter, bins);
}
#endif

auto MultiplyFor(TKernelIsa isa) {
#if defined(__x86_64__)
    if (isa >= TKernelIsa::Avx2 && IsKernelIsaAvailable(TKernelIsa::Avx2)) return MultiplySpectraAvx2;
#endif
    (void)isa;
    return MultiplySpectra;
}

}  // namespace

std::size_t TFftConvolver::FastSize(std::size_t taps) {
    const TSizeCost* best = nullptr;
    for (const TSizeCost& cost : kSizeCosts)
        if (cost.size >= kLeastSizePerFilter * taps && (!best || NsPerOutput(cost, taps) < NsPerOutput(*best, taps)))
            best = &cost;
    if (best) return best->size;
    std::size_t n = kSizeCosts[std::size(kSizeCosts) - 1].size;
    while (n < kLongSizePerFilter * taps) n *= 2;
    return n;
}

TFftConvolver::TFftConvolver(const std::vector<double>& taps, TKernelIsa isa)
    : TFftConvolver(taps, FastSize(taps.size()), isa) {}

TFftConvolver::TFftConvolver(const std::vector<double>& taps, std::size_t size, TKernelIsa isa)
    : reach_(taps.size() / 2), multiply_(MultiplyFor(isa)) {
    if (taps.size() == 1) {
        unitTap_ = taps[0];
        size_ = hop_ = kSingleTapHop;
        return;
    }
    size_ = size;
    hop_ = size_ - 2 * reach_;
    // Out of place: in place, FFTW's plans were measured to take several
    // transforms' worth of memory more in every thread that ran them.
    std::unique_ptr<double[], TFftwFree> time(fftw_alloc_real(size_));
    filter_.reset(fftw_alloc_complex(SpectrumSize()));
    forward_ = PlanRealToComplex(size_, time.get(), filter_.get());
    backward_ = PlanComplexToReal(size_, filter_.get(), time.get());
    for (std::size_t i = 0; i < size_; ++i) time[i] = i < taps.size() ? taps[i] / double(size_) : 0.0;
    fftw_execute_dft_r2c(forward_, time.get(), filter_.get());
}

TFftConvolver::~TFftConvolver() {
    DestroyPlan(forward_);
    DestroyPlan(backward_);
}

TFftConvolver::TWorkspace TFftConvolver::NewWorkspace() const {
    TWorkspace ws;
    if (filter_) ws.spectrum_.reset(fftw_alloc_complex(SpectrumSize()));
    return ws;
}

TFftConvolver::TSegment TFftConvolver::NewSegment() const { return TSegment(fftw_alloc_real(SegmentSize())); }

void TFftConvolver::Filter(double* segment, TWorkspace& ws) const {
    if (!filter_) {
        for (std::size_t i = 0; i < size_; ++i) segment[i] = segment[i] * unitTap_;
        return;
    }
    fftw_complex* s = ws.spectrum_.get();
    fftw_execute_dft_r2c(forward_, segment, s);
    multiply_(reinterpret_cast<double*>(s), reinterpret_cast<const double*>(filter_.get()), SpectrumSize());
    // The circular wrap falls on the first 2 * reach outputs, which are dropped.
    fftw_execute_dft_c2r(backward_, s, segment);
}
