#include "FftConvolver.h"

namespace {

constexpr std::size_t kSingleTapHop = 8192;

std::size_t TransformSizeFor(std::size_t taps, std::size_t sizePerFilter, std::size_t smallestSize) {
    std::size_t n = smallestSize;
    while (n < taps * sizePerFilter) n *= 2;
    return n;
}

// Each (re, im) pair of s times the filter's, as a loop over plain doubles
// that the compiler vectorises: re = ac - bd, im = ad + bc, in that order.
void MultiplySpectra(double* __restrict s, const double* __restrict filter, std::size_t bins) {
    for (std::size_t k = 0; k < 2 * bins; k += 2) {
        double a = s[k], b = s[k + 1], c = filter[k], d = filter[k + 1];
        s[k] = a * c - b * d;
        s[k + 1] = a * d + b * c;
    }
}

}  // namespace

std::mutex& FftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

TFftConvolver::TFftConvolver(const std::vector<double>& taps, std::size_t sizePerFilter, std::size_t smallestSize)
    : reach_(taps.size() / 2) {
    if (taps.size() == 1) {
        unitTap_ = taps[0];
        size_ = hop_ = kSingleTapHop;
        return;
    }
    size_ = TransformSizeFor(taps.size(), sizePerFilter, smallestSize);
    hop_ = size_ - 2 * reach_;
    // Out of place: in place, FFTW's plans were measured to take several
    // transforms' worth of memory more in every thread that ran them.
    std::unique_ptr<double[], TFftwFree> time(fftw_alloc_real(size_));
    filter_.reset(fftw_alloc_complex(SpectrumSize()));
    {
        std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        forward_ = fftw_plan_dft_r2c_1d(int(size_), time.get(), filter_.get(), FFTW_ESTIMATE);
        backward_ = fftw_plan_dft_c2r_1d(int(size_), filter_.get(), time.get(), FFTW_ESTIMATE);
    }
    for (std::size_t i = 0; i < size_; ++i) time[i] = i < taps.size() ? taps[i] / double(size_) : 0.0;
    fftw_execute_dft_r2c(forward_, time.get(), filter_.get());
}

TFftConvolver::~TFftConvolver() {
    std::lock_guard<std::mutex> lock(FftwPlannerMutex());
    if (forward_) fftw_destroy_plan(forward_);
    if (backward_) fftw_destroy_plan(backward_);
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
    MultiplySpectra(reinterpret_cast<double*>(s), reinterpret_cast<const double*>(filter_.get()), SpectrumSize());
    // The circular wrap falls on the first 2 * reach outputs, which are dropped.
    fftw_execute_dft_c2r(backward_, s, segment);
}
