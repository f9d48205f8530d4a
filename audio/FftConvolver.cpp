#include "FftConvolver.h"

namespace {

constexpr std::size_t kSingleTapHop = 8192;

std::size_t TransformSizeFor(std::size_t taps, std::size_t sizePerFilter, std::size_t smallestSize) {
    std::size_t n = smallestSize;
    while (n < taps * sizePerFilter) n *= 2;
    return n;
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
    ws.input_.reset(fftw_alloc_real(size_));
    if (filter_) ws.spectrum_.reset(fftw_alloc_complex(SpectrumSize()));
    ws.output_ = ws.input_.get() + (filter_ ? 2 * reach_ : 0);
    return ws;
}

void TFftConvolver::Filter(TWorkspace& ws) const {
    double* in = ws.input_.get();
    if (!filter_) {
        for (std::size_t i = 0; i < size_; ++i) in[i] = in[i] * unitTap_;
        return;
    }
    fftw_complex* s = ws.spectrum_.get();
    fftw_execute_dft_r2c(forward_, in, s);
    for (std::size_t k = 0; k < SpectrumSize(); ++k) {
        double re = s[k][0] * filter_[k][0] - s[k][1] * filter_[k][1];
        double im = s[k][0] * filter_[k][1] + s[k][1] * filter_[k][0];
        s[k][0] = re;
        s[k][1] = im;
    }
    // The circular wrap falls on the first 2 * reach outputs, which are dropped.
    fftw_execute_dft_c2r(backward_, s, in);
}
