// Frequency sampling on a fine grid, then the taps cut to a length without
// a taper. What the cut misses most is the target's kink at a raised or
// lowered 31 Hz centre: its slope turns by over 1 dB per Hz there, and the
// cut rounds it off over a width in Hz that only the length in seconds
// sets; no taper rounds it less for a length, and the sidelobes matter
// little on so smooth a target. Most settings need far less than the 0.35 s
// on each side that one band at +-12 dB at 31 Hz does, and a shorter filter
// runs much faster: each setting takes the shortest half-length of a ladder
// (0.35 s halved up to five times) whose taps come within 0.35 dB of the
// target at every centre and every log-midpoint between centres below 0.45
// x the rate, else the longest.
#include "PreciseDesign.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BandCurve.h"
#include "Fftw.h"
#include "MathHook.h"

namespace {

constexpr double kLongestHalfSeconds = 0.35;
constexpr int kMostHalvings = 5;
constexpr double kAcceptedMissDecibels = 0.35;
constexpr double kCheckedRateFraction = 0.45;
// Grid points per tap: fine enough that the sampled target's aliasing in
// time lies far beyond the taps' reach.
constexpr std::size_t kGridPerTap = 4;
constexpr double kPi = 3.14159265358979323846;

bool IsFlat(const TBandLevels& levels) { return levels == kFlatLevels; }

std::size_t GridSizeFor(std::size_t taps) {
    std::size_t n = 1;
    while (n < taps * kGridPerTap) n *= 2;
    return n;
}

// The taps from the zero-phase impulse of the target sampled on a grid of
// n points; both sides from the grid's positive times, so that the taps are
// exactly symmetric.
std::vector<double> CutGridImpulse(const TBandLevels& levels, std::uint32_t sampleRate, std::size_t n,
                                   std::size_t half) {
    std::unique_ptr<double[], TFftwFree> time(fftw_alloc_real(n));
    std::unique_ptr<fftw_complex[], TFftwFree> spectrum(fftw_alloc_complex(n / 2 + 1));
    fftw_plan plan = PlanComplexToReal(n, spectrum.get(), time.get());
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double f = double(k) * sampleRate / double(n);
        spectrum[k][0] = std::pow(10.0, PreciseTargetDecibels(f, levels) / 20.0);
        spectrum[k][1] = 0.0;
    }
    fftw_execute(plan);
    DestroyPlan(plan);
    std::vector<double> taps(2 * half + 1);
    for (std::size_t k = 0; k <= half; ++k) taps[half + k] = taps[half - k] = time[k] / double(n);
    return taps;
}

// The centres and the log-midpoints between them below the checked share of the rate.
std::vector<double> CheckedFrequencies(std::uint32_t sampleRate) {
    std::vector<double> frequencies;
    for (int band = 0; band < kBandCount; ++band) {
        double centre = kBandCentres[std::size_t(band)];
        frequencies.push_back(centre);
        if (band + 1 < kBandCount) frequencies.push_back(std::sqrt(centre * kBandCentres[std::size_t(band + 1)]));
    }
    std::erase_if(frequencies, [&](double f) { return f >= kCheckedRateFraction * sampleRate; });
    return frequencies;
}

// SymmetricTapsDecibels's value to within `bound` dB, without a cosine a
// tap: e^(iwk) by a rotation that an exact sine and cosine set again every
// few taps. The bound covers the rotation's drift, the rounding of w * k in
// the cosines it stands for and both sums' rounding, many times over.
struct TNearDecibels {
    double decibels, bound;
};

constexpr std::size_t kRotationsBetweenExact = 32;

TNearDecibels NearDecibels(const std::vector<double>& taps, double frequency, std::uint32_t sampleRate) {
    constexpr double kEpsilon = 2.220446049250313e-16;
    const std::size_t half = taps.size() / 2;
    const double w = 2.0 * kPi * frequency / sampleRate;
    const double stepCos = std::cos(w), stepSin = std::sin(w);
    double sum = taps[half], sizes = std::fabs(taps[half]), argumentError = 0.0, c = 1.0, s = 0.0;
    for (std::size_t k = 1; k <= half; ++k) {
        if (k % kRotationsBetweenExact == 0) {
            c = std::cos(w * double(k));
            s = std::sin(w * double(k));
        } else {
            double next = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = next;
        }
        double term = 2.0 * taps[half + k];
        sum += term * c;
        sizes += std::fabs(term);
        argumentError += std::fabs(term) * w * double(k);
    }
    double error = 2.0 * kEpsilon * argumentError + (1e-13 + 4.0 * double(half + 1) * kEpsilon) * sizes;
    double size = std::fabs(sum);
    if (size <= 2.0 * error) return {0.0, HUGE_VAL};
    double decibels = 20.0 * std::log10(std::max(size, 1e-300));
    return {decibels, 8.7 * error / (size - error) + 1e-9};
}

}  // namespace

bool FollowsPreciseTarget(const std::vector<double>& taps, const TBandLevels& levels, std::uint32_t sampleRate) {
    return std::ranges::all_of(CheckedFrequencies(sampleRate), [&](double f) {
        TNearDecibels near = NearDecibels(taps, f, sampleRate);
        double target = PreciseTargetDecibels(f, levels), miss = near.decibels - target;
        if (std::fabs(std::fabs(miss) - kAcceptedMissDecibels) <= near.bound)
            miss = SymmetricTapsDecibels(taps, f, sampleRate) - target;
        return std::fabs(miss) <= kAcceptedMissDecibels;
    });
}

namespace {

std::vector<double> TapsOfHalfLength(const TBandLevels& levels, std::uint32_t sampleRate, std::size_t half) {
    return CutGridImpulse(levels, sampleRate, GridSizeFor(2 * half + 1), half);
}

}  // namespace

double PreciseTargetDecibels(double f, const TBandLevels& levels) {
    return BandCurveDecibels<TPlainMath>(f, levels, TCentreOwnership::IntervalItStarts);
}

std::size_t PreciseHalfLength(std::uint32_t sampleRate, int halvings) {
    double seconds = kLongestHalfSeconds / double(1u << halvings);
    return std::max<std::size_t>(1, std::size_t(std::ceil(seconds * sampleRate)));
}

std::vector<double> DesignPreciseTaps(const TBandLevels& levels, std::uint32_t sampleRate) {
    if (IsFlat(levels)) return {1.0};
    for (int halvings = kMostHalvings; halvings > 0; --halvings) {
        std::vector<double> taps = TapsOfHalfLength(levels, sampleRate, PreciseHalfLength(sampleRate, halvings));
        if (FollowsPreciseTarget(taps, levels, sampleRate)) return taps;
    }
    return TapsOfHalfLength(levels, sampleRate, PreciseHalfLength(sampleRate, 0));
}

double SymmetricTapsDecibels(const std::vector<double>& taps, double frequency, std::uint32_t sampleRate) {
    std::size_t half = taps.size() / 2;
    double w = 2.0 * kPi * frequency / sampleRate, sum = taps[half];
    for (std::size_t k = 1; k <= half; ++k) sum += 2.0 * taps[half + k] * std::cos(w * double(k));
    return 20.0 * std::log10(std::max(std::fabs(sum), 1e-300));
}
