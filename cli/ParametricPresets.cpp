#include "ParametricPresets.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <utility>

namespace {

struct TBiquad {
    double b0, b1, b2, a0, a1, a2;
};

// The cookbook's alpha: from q, from a width in octaves, or from a shelf slope.
double Alpha(const TParametricFilter& filter, double w0, double amplitude) {
    double s = std::sin(w0);
    if (filter.octaves > 0) return s * std::sinh(std::numbers::ln2 / 2 * filter.octaves * w0 / s);
    if (filter.shelfSlope > 0)
        return s / 2 * std::sqrt((amplitude + 1 / amplitude) * (1 / filter.shelfSlope - 1) + 2);
    return s / (2 * filter.q);
}

TBiquad Shelf(bool low, double A, double c, double alpha) {
    double root = 2 * std::sqrt(A) * alpha;
    double sign = low ? 1 : -1;
    return {A * ((A + 1) - sign * (A - 1) * c + root), sign * 2 * A * ((A - 1) - sign * (A + 1) * c),
            A * ((A + 1) - sign * (A - 1) * c - root), (A + 1) + sign * (A - 1) * c + root,
            -sign * 2 * ((A - 1) + sign * (A + 1) * c), (A + 1) + sign * (A - 1) * c - root};
}

TBiquad Coefficients(const TParametricFilter& filter, double rate) {
    double A = std::pow(10.0, filter.gainDb / 40);
    double w0 = 2 * std::numbers::pi * filter.frequency / rate;
    double c = std::cos(w0);
    double alpha = Alpha(filter, w0, A);
    switch (filter.kind) {
        case TFilterKind::Peaking:
            return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        case TFilterKind::LowShelf: return Shelf(true, A, c, alpha);
        case TFilterKind::HighShelf: return Shelf(false, A, c, alpha);
        case TFilterKind::LowPass: return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case TFilterKind::HighPass: return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case TFilterKind::BandPass: return {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
        case TFilterKind::Notch: return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
        case TFilterKind::AllPass: return {1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha};
    }
    return {1, 0, 0, 1, 0, 0};
}

std::string Signed(double gain) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", gain);
    return text;
}

std::string Hertz(double frequency) {
    char text[32];
    if (frequency >= 1000) std::snprintf(text, sizeof text, "%.1f kHz", frequency / 1000);
    else std::snprintf(text, sizeof text, "%.0f Hz", frequency);
    return text;
}

std::vector<TCurvePoint> BandCurve(const TBandLevels& levels) {
    std::vector<TCurvePoint> curve;
    for (int band = 0; band < kBandCount; ++band) curve.push_back({kBandCentres[band], LevelToGain(levels[band])});
    return curve;
}

}  // namespace

double FilterGainDb(const TParametricFilter& filter, double frequency, double rate) {
    TBiquad q = Coefficients(filter, rate);
    std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * frequency / rate);
    std::complex<double> h = (q.b0 + q.b1 * z1 + q.b2 * z1 * z1) / (q.a0 + q.a1 * z1 + q.a2 * z1 * z1);
    // A notch exactly on a frequency has no finite dB.
    return 20 * std::log10(std::max(std::abs(h), 1e-15));
}

double TFilterChain::GainDb(double frequency, double rate) const {
    double sum = 0;
    for (const TParametricFilter& filter : filters) sum += FilterGainDb(filter, frequency, rate);
    for (const auto& curve : curves) sum += CurveGain(curve, frequency);
    return sum;
}

std::array<double, kBandCount> LevelGains(const TBandLevels& levels) {
    std::array<double, kBandCount> gains{};
    for (int band = 0; band < kBandCount; ++band) gains[band] = LevelToGain(levels[band]);
    return gains;
}

double CurveDeparture(const TFilterChain& chain, const TBandLevels& levels, double& at) {
    constexpr int kPoints = 200;
    const auto bands = BandCurve(levels);
    const double low = std::log10(kBandCentres.front()), high = std::log10(kBandCentres.back());
    double largest = 0;
    at = kBandCentres.front();
    for (int i = 0; i < kPoints; ++i) {
        double frequency = std::pow(10.0, low + (high - low) * i / (kPoints - 1));
        double difference = std::fabs(chain.GainDb(frequency) - CurveGain(bands, frequency));
        if (difference > largest) {
            largest = difference;
            at = frequency;
        }
    }
    return largest;
}

void AddCurveNotes(const TFilterChain& chain, const TBandLevels& levels, std::vector<std::string>& notes,
                   const std::string& what) {
    std::string prefix = what.empty() ? "" : what + ": ";
    for (int band = 0; band < kBandCount; ++band) {
        double gain = chain.GainDb(kBandCentres[band]);
        if (std::fabs(gain) > kMaxGain + 0.005)
            notes.push_back(prefix + Hertz(kBandCentres[band]) + ": " + Signed(gain) + " dB limited to " +
                            (gain > 0 ? "+12" : "-12") + " dB");
    }
    double at = 0;
    double departure = CurveDeparture(chain, levels, at);
    char text[160];
    std::snprintf(text, sizeof text, "the nine bands follow the file's curve within %.1f dB from 31 Hz to 8 kHz%s",
                  departure, departure >= 0.05 ? (" (the most at " + Hertz(at) + ")").c_str() : "");
    notes.push_back(prefix + text);
}

TBandLevels ChainLevels(const TFilterChain& chain, std::vector<std::string>& notes, const std::string& what) {
    TBandLevels levels{};
    for (int band = 0; band < kBandCount; ++band)
        levels[band] = GainToLevel(std::clamp(chain.GainDb(kBandCentres[band]), -kMaxGain, kMaxGain));
    AddCurveNotes(chain, levels, notes, what);
    return levels;
}

namespace {

using TSquare = std::array<std::array<double, kBandCount>, kBandCount>;

std::array<double, kBandCount> CentreGains(const TFilterChain& chain) {
    std::array<double, kBandCount> gains{};
    for (int band = 0; band < kBandCount; ++band) gains[band] = chain.GainDb(kBandCentres[band]);
    return gains;
}

// Solves a x = b by Gaussian elimination with partial pivoting.
std::array<double, kBandCount> Solve(TSquare a, std::array<double, kBandCount> b) {
    for (int col = 0; col < kBandCount; ++col) {
        int pivot = col;
        for (int row = col + 1; row < kBandCount; ++row)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (int row = col + 1; row < kBandCount; ++row) {
            double factor = a[row][col] / a[col][col];
            for (int k = col; k < kBandCount; ++k) a[row][k] -= factor * a[col][k];
            b[row] -= factor * b[col];
        }
    }
    std::array<double, kBandCount> x{};
    for (int row = kBandCount - 1; row >= 0; --row) {
        double sum = b[row];
        for (int k = row + 1; k < kBandCount; ++k) sum -= a[row][k] * x[k];
        x[row] = sum / a[row][row];
    }
    return x;
}

}  // namespace

// Newton's method: the centres' dB are nearly linear in the filters' gains,
// so a few steps with the measured slopes reach the targets.
std::vector<TParametricFilter> BandFilters(const std::array<double, kBandCount>& targetDb) {
    constexpr double kNudge = 1e-4;
    TFilterChain chain;
    for (int band = 0; band < kBandCount; ++band)
        chain.filters.push_back({TFilterKind::Peaking, kBandCentres[band], targetDb[band], kBandFilterQ});
    for (int step = 0; step < 50; ++step) {
        auto gains = CentreGains(chain);
        std::array<double, kBandCount> missing{};
        double worst = 0;
        for (int band = 0; band < kBandCount; ++band) {
            missing[band] = targetDb[band] - gains[band];
            worst = std::max(worst, std::fabs(missing[band]));
        }
        if (worst < 1e-9) break;
        TSquare slopes{};
        for (int filter = 0; filter < kBandCount; ++filter) {
            chain.filters[filter].gainDb += kNudge;
            auto nudged = CentreGains(chain);
            chain.filters[filter].gainDb -= kNudge;
            for (int band = 0; band < kBandCount; ++band) slopes[band][filter] = (nudged[band] - gains[band]) / kNudge;
        }
        auto change = Solve(slopes, missing);
        for (int filter = 0; filter < kBandCount; ++filter) chain.filters[filter].gainDb += change[filter];
    }
    return chain.filters;
}
