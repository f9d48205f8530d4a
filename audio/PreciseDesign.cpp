// Frequency sampling on a fine grid, then a Kaiser window. What the window
// misses most is the target's kink at a raised or lowered 31 Hz centre:
// its slope turns by over 1 dB per Hz there, and the window rounds it off
// over a width in Hz that only the length in seconds sets. A half-length of
// 0.35 s at every rate, with a narrow-lobed window (beta 2), keeps that
// rounding near 0.3 dB; the sidelobes matter little on so smooth a target.
#include "PreciseDesign.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "FftConvolver.h"
#include "ResponseCurve.h"

namespace {

constexpr double kWeightWidth = kCurveWeightWidth;
constexpr double kLowerLimit = kCurveLowerLimit;
constexpr double kUpperLimit = kCurveUpperLimit;
constexpr double kHalfLengthSeconds = 0.35;
constexpr double kKaiserBeta = 2.0;
// Grid points per tap: fine enough that the sampled target's aliasing in
// time lies far below the window's reach.
constexpr std::size_t kGridPerTap = 4;
constexpr double kPi = 3.14159265358979323846;

double Contribution(int band, double frequency, const TBandLevels& levels) {
    double weight = kWeightWidth - std::fabs(std::log10(frequency / kBandCentres[std::size_t(band)]));
    return LevelToGain(levels[std::size_t(band)]) * weight / kWeightWidth;
}

// Zeroth-order modified Bessel function, by its power series.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

bool IsFlat(const TBandLevels& levels) { return levels == kFlatLevels; }

std::size_t GridSizeFor(std::size_t taps) {
    std::size_t n = 1;
    while (n < taps * kGridPerTap) n *= 2;
    return n;
}

// The taps from the zero-phase impulse of the target sampled on a grid of
// n points, times the window; both sides from the grid's positive times, so
// that the taps are exactly symmetric.
std::vector<double> WindowedGridImpulse(const TBandLevels& levels, std::uint32_t sampleRate, std::size_t n,
                                        std::size_t half) {
    std::unique_ptr<double[], TFftwFree> time(fftw_alloc_real(n));
    std::unique_ptr<fftw_complex[], TFftwFree> spectrum(fftw_alloc_complex(n / 2 + 1));
    fftw_plan plan;
    {
        std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        plan = fftw_plan_dft_c2r_1d(int(n), spectrum.get(), time.get(), FFTW_ESTIMATE);
    }
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double f = double(k) * sampleRate / double(n);
        spectrum[k][0] = std::pow(10.0, PreciseTargetDecibels(f, levels) / 20.0);
        spectrum[k][1] = 0.0;
    }
    fftw_execute(plan);
    {
        std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        fftw_destroy_plan(plan);
    }
    std::vector<double> taps(2 * half + 1);
    double norm = BesselI0(kKaiserBeta);
    for (std::size_t k = 0; k <= half; ++k) {
        double t = double(k) / double(half);
        double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - t * t))) / norm;
        taps[half + k] = taps[half - k] = time[k] / double(n) * window;
    }
    return taps;
}

}  // namespace

double PreciseTargetDecibels(double f, const TBandLevels& levels) {
    constexpr int last = kBandCount - 1;
    if (f <= kLowerLimit || f >= kUpperLimit) return 0.0;
    if (f < kBandCentres[0]) return Contribution(0, f, levels);
    if (f >= kBandCentres[last]) return Contribution(last, f, levels);
    int band = 0;
    while (f >= kBandCentres[std::size_t(band + 1)]) ++band;
    return Contribution(band, f, levels) + Contribution(band + 1, f, levels);
}

std::size_t PreciseHalfLength(std::uint32_t sampleRate) {
    return std::max<std::size_t>(1, std::size_t(std::ceil(kHalfLengthSeconds * sampleRate)));
}

std::vector<double> DesignPreciseTaps(const TBandLevels& levels, std::uint32_t sampleRate) {
    if (IsFlat(levels)) return {1.0};
    std::size_t half = PreciseHalfLength(sampleRate);
    return WindowedGridImpulse(levels, sampleRate, GridSizeFor(2 * half + 1), half);
}

double SymmetricTapsDecibels(const std::vector<double>& taps, double frequency, std::uint32_t sampleRate) {
    std::size_t half = taps.size() / 2;
    double w = 2.0 * kPi * frequency / sampleRate, sum = taps[half];
    for (std::size_t k = 1; k <= half; ++k) sum += 2.0 * taps[half + k] * std::cos(w * double(k));
    return 20.0 * std::log10(std::max(std::fabs(sum), 1e-300));
}
