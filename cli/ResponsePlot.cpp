#include "ResponsePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "FilterDesign.h"
#include "PreciseDesign.h"
#include "ResponseCurve.h"
#include "TextFile.h"
#include "Presets.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFloorDecibels = -48, kCeilingDecibels = 30;
constexpr double kDefaultSpan = 15, kDecibelStep = 3, kWideSpan = 36;
constexpr double kTargetRadius = 2.5;
// Room above and below the outermost point, so that no marker is cut in half.
constexpr double kMargin = 1;

double ToDecibels(double gain) { return gain > 0 ? 20.0 * std::log10(gain) : kFloorDecibels; }

void FitDecibelRange(TResponsePlot& plot) {
    double low = -kDefaultSpan, high = kDefaultSpan;
    for (const auto* series : {&plot.bands, &plot.target, &plot.realised, &plot.precise})
        for (const TPlotPoint& p : *series) {
            low = std::min(low, p.decibels - kMargin);
            high = std::max(high, p.decibels + kMargin);
        }
    low = std::max(kFloorDecibels, low);
    high = std::min(kCeilingDecibels, high);
    // Wide ranges get a coarser grid; the ends fall on it so that 0 dB is labelled.
    double step = high - low > kWideSpan ? 2 * kDecibelStep : kDecibelStep;
    plot.decibelStep = step;
    plot.minDecibels = std::floor(low / step) * step;
    plot.maxDecibels = std::ceil(high / step) * step;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string FrequencyLabel(double f) {
    char text[32];
    if (f >= 1000) std::snprintf(text, sizeof text, "%gk", f / 1000);
    else std::snprintf(text, sizeof text, "%g", f);
    return text;
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& style) {
    return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" +
           Number(y2) + "\" " + style + "/>\n";
}

std::string Text(double x, double y, const std::string& anchor, const std::string& text,
                 const std::string& extra = "") {
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           text + "</text>\n";
}

std::string Square(double x, double y, double half, const std::string& style) {
    return "<rect x=\"" + Number(x - half) + "\" y=\"" + Number(y - half) + "\" width=\"" + Number(2 * half) +
           "\" height=\"" + Number(2 * half) + "\" " + style + "/>\n";
}

std::string Circle(double x, double y, double r, const std::string& style) {
    return "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"" + Number(r) + "\" " + style + "/>\n";
}

const std::string kBandStyle = std::string("fill=\"") + kBandColour + "\" stroke=\"#0b3d18\" stroke-width=\"1\"";
const std::string kTargetStyle = std::string("fill=\"") + kTargetColour + "\"";
const std::string kRealisedStyle =
    std::string("fill=\"none\" stroke=\"") + kRealisedColour + "\" stroke-width=\"2.5\" stroke-linejoin=\"round\"";
const std::string kPreciseStyle =
    std::string("fill=\"none\" stroke=\"") + kPreciseColour + "\" stroke-width=\"2\" stroke-dasharray=\"7 4\"";
constexpr double kMissWarningDecibels = 3.0;

std::string FrequencyGrid(const TResponsePlot& plot) {
    using F = TPlotFrame;
    std::string svg;
    double top = plot.sampleRate / 2.0;
    for (double decade = 10; decade <= top; decade *= 10)
        for (int m = 1; m <= 9; ++m) {
            double f = decade * m;
            if (f < F::kLowestFrequency || f > top) continue;
            double x = PlotX(plot, f);
            bool labelled = m == 1 || m == 2 || m == 5;
            svg += Line(x, F::kTop, x, F::kBottom, labelled ? "stroke=\"#c8c8c8\"" : "stroke=\"#ececec\"");
            if (labelled) svg += Text(x, F::kBottom + 20, "middle", FrequencyLabel(f));
        }
    return svg;
}

std::string DecibelGrid(const TResponsePlot& plot) {
    using F = TPlotFrame;
    std::string svg;
    double step = plot.decibelStep;
    for (double db = plot.minDecibels; db <= plot.maxDecibels + 1e-9; db += step) {
        double y = PlotY(plot, db);
        svg += Line(F::kLeft, y, F::kRight, y, db == 0 ? "stroke=\"#808080\" stroke-width=\"1.5\"" : "stroke=\"#d8d8d8\"");
        char label[16];
        std::snprintf(label, sizeof label, "%+g", db);
        svg += Text(F::kLeft - 8, y + 4.5, "end", db == 0 ? "0" : label);
    }
    return svg;
}

std::string Axes() {
    using F = TPlotFrame;
    std::string svg = "<rect x=\"" + Number(F::kLeft) + "\" y=\"" + Number(F::kTop) + "\" width=\"" +
                      Number(F::kRight - F::kLeft) + "\" height=\"" + Number(F::kBottom - F::kTop) +
                      "\" fill=\"none\" stroke=\"#303030\" stroke-width=\"1.5\"/>\n";
    svg += Text((F::kLeft + F::kRight) / 2, F::kBottom + 44, "middle", "Frequency (Hz)", " font-size=\"15\"");
    double midY = (F::kTop + F::kBottom) / 2;
    svg += "<text x=\"24\" y=\"" + Number(midY) + "\" text-anchor=\"middle\" font-size=\"15\" transform=\"rotate(-90 24 " +
           Number(midY) + ")\">Gain (dB)</text>\n";
    return svg;
}

std::string Legend(const TResponsePlot& plot) {
    using F = TPlotFrame;
    double y = F::kTop - 16;
    double x = F::kLeft + 10;
    // Four items share the width of three.
    double step = plot.precise.empty() ? 0 : 45;
    std::string svg;
    svg += Square(x + 6, y - 4, 5, kBandStyle);
    svg += Text(x + 18, y, "start", "band settings");
    x += 170 - step;
    for (int i = 0; i < 3; ++i) svg += Circle(x + 3 + 7 * i, y - 4, kTargetRadius, kTargetStyle);
    svg += Text(x + 24, y, "start", plot.targetLabel);
    x += 250 - step;
    svg += Line(x, y - 4, x + 26, y - 4, kRealisedStyle);
    svg += Text(x + 34, y, "start", plot.realisedLabel);
    if (!plot.precise.empty()) {
        x += 250 - step;
        svg += Line(x, y - 4, x + 26, y - 4, kPreciseStyle);
        svg += Text(x + 34, y, "start", "precise design");
    }
    return svg;
}

std::string Polyline(const TResponsePlot& plot, const std::vector<TPlotPoint>& points, const std::string& style) {
    std::string svg = "<polyline " + style + " points=\"";
    for (const TPlotPoint& p : points) svg += Number(PlotX(plot, p.frequency)) + "," + Number(PlotY(plot, p.decibels)) + " ";
    return svg + "\"/>\n";
}

// Frequencies from the axis's lowest to half the rate, evenly on its log scale.
std::vector<double> LogSpaced(std::uint32_t sampleRate, int count) {
    double top = sampleRate / 2.0, span = std::log(top / TPlotFrame::kLowestFrequency);
    std::vector<double> frequencies;
    for (int i = 0; i < count; ++i) frequencies.push_back(TPlotFrame::kLowestFrequency * std::exp(span * i / (count - 1)));
    return frequencies;
}

void AddPreciseSeries(TResponsePlot& plot, const TBandLevels& levels, double preampDb,
                      std::vector<TPlotPoint>& series) {
    std::vector<double> taps = DesignPreciseTaps(levels, plot.sampleRate);
    for (double f : LogSpaced(plot.sampleRate, kRealisedPoints))
        series.push_back({f, std::max(kFloorDecibels, SymmetricTapsDecibels(taps, f, plot.sampleRate) + preampDb)});
}

// ", with a preamp of -6.1 dB"; nothing without one.
std::string PreampNote(double preampDb) {
    if (preampDb == 0.0) return {};
    char text[48];
    std::snprintf(text, sizeof text, ", with a preamp of %+.1f dB", preampDb);
    return text;
}

std::string Series(const TResponsePlot& plot) {
    std::string svg = "<g clip-path=\"url(#plotArea)\">\n";
    for (const TPlotPoint& p : plot.target)
        svg += Circle(PlotX(plot, p.frequency), PlotY(plot, p.decibels), kTargetRadius, kTargetStyle);
    svg += Polyline(plot, plot.realised, kRealisedStyle);
    if (!plot.precise.empty()) svg += Polyline(plot, plot.precise, kPreciseStyle);
    for (const TPlotPoint& p : plot.bands) svg += Square(PlotX(plot, p.frequency), PlotY(plot, p.decibels), 5.5, kBandStyle);
    return svg + "</g>\n";
}

}  // namespace

double RealisedDecibels(const double* taps, double frequency, std::uint32_t sampleRate) {
    double omega = 2 * kPi * frequency / sampleRate;
    double re = 0, im = 0;
    for (int k = 0; k < kTapCount; ++k) {
        re += taps[k] * std::cos(omega * k);
        im -= taps[k] * std::sin(omega * k);
    }
    return std::max(kFloorDecibels, ToDecibels(std::sqrt(re * re + im * im)));
}

TResponsePlot ComputeResponsePlot(const TBandLevels& levels, std::uint32_t sampleRate, TPlotKind kind,
                                  double preampDb) {
    auto job = std::make_unique<TClassicDesign>();
    BuildResponseCurve(job->curve, sampleRate, levels);
    DesignFilter(job->curve, job->impulse, job->taps);

    TResponsePlot plot;
    plot.sampleRate = sampleRate;
    double top = sampleRate / 2.0;
    for (int band = 0; band < kBandCount; ++band)
        if (kBandCentres[band] <= top) plot.bands.push_back({kBandCentres[band], LevelToGain(levels[band])});
    if (kind == TPlotKind::Classic) {
        for (int i = 0; i < kGridPoints / 2; ++i) {
            double f = i * (double(sampleRate) / kGridPoints);
            if (f >= TPlotFrame::kLowestFrequency) plot.target.push_back({f, ToDecibels(job->curve[i])});
        }
    } else {
        plot.targetLabel = "nine-band target";
        for (double f : LogSpaced(sampleRate, kFineTargetPoints)) plot.target.push_back({f, PreciseTargetDecibels(f, levels)});
    }
    if (kind == TPlotKind::Precise) {
        plot.realisedLabel = "realised by the precise design";
        AddPreciseSeries(plot, levels, preampDb, plot.realised);
    } else {
        if (kind == TPlotKind::Designs) plot.realisedLabel = "classic, 64 taps";
        for (double f : LogSpaced(sampleRate, kRealisedPoints))
            plot.realised.push_back({f, std::max(kFloorDecibels, RealisedDecibels(job->taps, f, sampleRate) + preampDb)});
    }
    plot.realisedLabel += PreampNote(preampDb);
    if (kind == TPlotKind::Designs) AddPreciseSeries(plot, levels, preampDb, plot.precise);
    FitDecibelRange(plot);
    return plot;
}

double PlotX(const TResponsePlot& plot, double frequency) {
    using F = TPlotFrame;
    double span = std::log10(plot.sampleRate / 2.0 / F::kLowestFrequency);
    return F::kLeft + (F::kRight - F::kLeft) * std::log10(frequency / F::kLowestFrequency) / span;
}

double PlotY(const TResponsePlot& plot, double decibels) {
    using F = TPlotFrame;
    return F::kTop + (F::kBottom - F::kTop) * (plot.maxDecibels - decibels) / (plot.maxDecibels - plot.minDecibels);
}

std::string RenderResponseSvg(const TResponsePlot& plot) {
    using F = TPlotFrame;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(F::kWidth) + "\" height=\"" +
           Number(F::kHeight) + "\" viewBox=\"0 0 " + Number(F::kWidth) + " " + Number(F::kHeight) +
           "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"13\" fill=\"#202020\">\n";
    svg += "<title>Tavrelle equalizer response at " + std::to_string(plot.sampleRate) + " Hz</title>\n";
    svg += "<defs><clipPath id=\"plotArea\"><rect x=\"" + Number(F::kLeft) + "\" y=\"" + Number(F::kTop) +
           "\" width=\"" + Number(F::kRight - F::kLeft) + "\" height=\"" + Number(F::kBottom - F::kTop) +
           "\"/></clipPath></defs>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += Text(F::kWidth / 2, 24, "middle",
                "Equalizer response at " + std::to_string(plot.sampleRate) + " Hz sample rate",
                " font-size=\"16\" font-weight=\"bold\"");
    svg += FrequencyGrid(plot) + DecibelGrid(plot) + Series(plot) + Axes() + Legend(plot);
    return svg + "</svg>\n";
}

bool WriteResponsePlot(const std::string& path, const TResponsePlot& plot, std::string& reason) {
    return WriteTextFile(path, RenderResponseSvg(plot), reason);
}

std::string ClassicMissWarning(const double* taps, const TBandLevels& levels, std::uint32_t sampleRate) {
    int worstBand = -1;
    double worst = kMissWarningDecibels;
    for (int band = 0; band < kBandCount; ++band) {
        double f = kBandCentres[std::size_t(band)];
        if (levels[std::size_t(band)] == kFlatLevel || f >= sampleRate / 2.0) continue;
        double miss = std::fabs(RealisedDecibels(taps, f, sampleRate) - PreciseTargetDecibels(f, levels));
        if (miss > worst) {
            worst = miss;
            worstBand = band;
        }
    }
    if (worstBand < 0) return {};
    char text[160];
    std::snprintf(text, sizeof text,
                  "the 64-tap classic design misses the %d Hz band by %.1f dB at %u Hz; --design precise follows the sliders",
                  int(kBandCentres[std::size_t(worstBand)]), worst, unsigned(sampleRate));
    return text;
}

std::string ClassicMissWarning(const TBandLevels& levels, std::uint32_t sampleRate) {
    auto design = std::make_unique<TClassicDesign>();
    BuildResponseCurve(design->curve, sampleRate, levels);
    DesignFilter(design->curve, design->impulse, design->taps);
    return ClassicMissWarning(design->taps, levels, sampleRate);
}
