// The real-cepstrum method: the log magnitude on a grid many times the
// filter's length, its cepstrum folded onto positive times (which makes the
// phase the minimum one for that magnitude), then exp of its transform and
// the inverse transform. The log magnitude of a filter with zeros near the
// unit circle has a cepstrum that decays slowly, and the grid's period
// aliases it: 16 times the length, and never fewer than 2^16 points (a
// short filter's zeros may lie near the circle), keeps the magnitude of
// the precise design's settings within 1e-5 dB of the symmetric taps'.
#include "MinimumPhase.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "Fftw.h"
#include "PreciseDesign.h"

namespace {

constexpr std::size_t kGridPerTap = 16;
constexpr std::size_t kLeastGridSize = std::size_t(1) << 16;
// A floor on the magnitude, far below the design's -24 dB at most: no log of zero.
constexpr double kMagnitudeFloor = 1e-9;

std::size_t GridSizeFor(std::size_t taps) {
    std::size_t n = kLeastGridSize;
    while (n < taps * kGridPerTap) n *= 2;
    return n;
}

// One real-to-complex and one complex-to-real transform of n points.
class TGridTransforms {
public:
    explicit TGridTransforms(std::size_t n)
        : n_(n), time_(fftw_alloc_real(n)), spectrum_(fftw_alloc_complex(n / 2 + 1)) {
        forward_ = PlanRealToComplex(n, time_.get(), spectrum_.get());
        backward_ = PlanComplexToReal(n, spectrum_.get(), time_.get());
    }
    ~TGridTransforms() {
        DestroyPlan(forward_);
        DestroyPlan(backward_);
    }
    TGridTransforms(const TGridTransforms&) = delete;
    TGridTransforms& operator=(const TGridTransforms&) = delete;

    std::size_t Size() const { return n_; }
    std::size_t Bins() const { return n_ / 2 + 1; }
    double* Time() { return time_.get(); }
    fftw_complex* Spectrum() { return spectrum_.get(); }
    void Forward() { fftw_execute(forward_); }
    // The inverse, scaled by 1/n.
    void Backward() {
        fftw_execute(backward_);
        for (std::size_t i = 0; i < n_; ++i) time_[i] /= double(n_);
    }

private:
    std::size_t n_;
    std::unique_ptr<double[], TFftwFree> time_;
    std::unique_ptr<fftw_complex[], TFftwFree> spectrum_;
    fftw_plan forward_ = nullptr, backward_ = nullptr;
};

// The log magnitude of the taps on the grid, into the spectrum (imaginary parts 0).
void LogMagnitude(const std::vector<double>& taps, TGridTransforms& grid) {
    std::fill_n(grid.Time(), grid.Size(), 0.0);
    std::copy(taps.begin(), taps.end(), grid.Time());
    grid.Forward();
    for (std::size_t k = 0; k < grid.Bins(); ++k) {
        double magnitude = std::hypot(grid.Spectrum()[k][0], grid.Spectrum()[k][1]);
        grid.Spectrum()[k][0] = std::log(std::max(magnitude, kMagnitudeFloor));
        grid.Spectrum()[k][1] = 0.0;
    }
}

// The even cepstrum onto positive times: doubled there, nothing at negative times.
void FoldCepstrum(TGridTransforms& grid) {
    const std::size_t n = grid.Size();
    for (std::size_t i = 1; i < n / 2; ++i) grid.Time()[i] *= 2.0;
    for (std::size_t i = n / 2 + 1; i < n; ++i) grid.Time()[i] = 0.0;
}

void Exponential(TGridTransforms& grid) {
    for (std::size_t k = 0; k < grid.Bins(); ++k) {
        std::complex<double> value =
            std::exp(std::complex<double>(grid.Spectrum()[k][0], grid.Spectrum()[k][1]));
        grid.Spectrum()[k][0] = value.real();
        grid.Spectrum()[k][1] = value.imag();
    }
}

}  // namespace

std::vector<double> MinimumPhaseTaps(const std::vector<double>& symmetricTaps) {
    if (symmetricTaps.size() == 1) return symmetricTaps;
    TGridTransforms grid(GridSizeFor(symmetricTaps.size()));
    LogMagnitude(symmetricTaps, grid);
    grid.Backward();
    FoldCepstrum(grid);
    grid.Forward();
    Exponential(grid);
    grid.Backward();
    return std::vector<double>(grid.Time(), grid.Time() + symmetricTaps.size());
}

std::vector<double> PreciseImpulseResponse(const TBandLevels& levels, std::uint32_t sampleRate, TFilterPhase phase) {
    std::vector<double> taps = DesignPreciseTaps(levels, sampleRate);
    return phase == TFilterPhase::Minimum ? MinimumPhaseTaps(taps) : taps;
}

std::vector<double> PreciseRunTaps(const TBandLevels& levels, std::uint32_t sampleRate, TFilterPhase phase) {
    std::vector<double> taps = DesignPreciseTaps(levels, sampleRate);
    if (phase == TFilterPhase::Linear) return taps;
    std::vector<double> causal = MinimumPhaseTaps(taps);
    std::vector<double> centred(causal.size() - 1, 0.0);
    centred.insert(centred.end(), causal.begin(), causal.end());
    return centred;
}
