// The response picture as a person sees it: the SVG rendered by librsvg and
// its pixels checked where the bands, the target and the realised response
// must show.
#include "ResponsePlot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "EngineSizes.h"
#include "Presets.h"
#include "TestSupport.h"

namespace {

struct TRgb {
    int r, g, b;
};

// Expects "#rrggbb" and skips the first character: "#7a3fc0" becomes 122, 63, 192.
TRgb ParseColour(const char* hex) {
    unsigned value = unsigned(std::strtoul(hex + 1, nullptr, 16));
    return {int(value >> 16), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

// The rendered PNG as packed RGB rows, read through libpng's simplified API. A file that can't be
// opened leaves the size at 0 by 0, which the size assertions in SetUp turn into a failure.
class TPicture {
public:
    explicit TPicture(const std::string& pngPath) {
        png_image image{};
        // libpng checks the version before it reads anything, so it has to be set first.
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, pngPath.c_str())) return;
        // The format must be chosen between the two read calls, and before PNG_IMAGE_SIZE, which
        // works out the buffer from it: 3 bytes for a pixel.
        image.format = PNG_FORMAT_RGB;
        pixels_.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr)) pixels_.clear();
        width_ = int(image.width);
        height_ = int(image.height);
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // There is no bounds check; callers keep x and y inside the picture.
    TRgb At(int x, int y) const {
        const png_byte* p = &pixels_[(std::size_t(y) * width_ + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // The distance is the sum of the three channel differences, so 10 off in each channel makes 30
    // and still matches. The slack takes in pixels blended by antialiasing.
    bool IsNear(int x, int y, TRgb c, int tolerance = 40) const {
        TRgb p = At(x, y);
        return std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b) <= tolerance;
    }
    // Some pixel of colour c within the box around (x, y).
    bool HasAround(double x, double y, TRgb c, int reach) const {
        // A reach of 2 looks at 25 pixels, 5 by 5.
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                int px = int(std::lround(x)) + dx, py = int(std::lround(y)) + dy;
                // The bounds are tested before IsNear, since At would read outside the buffer.
                if (px >= 0 && py >= 0 && px < width_ && py < height_ && IsNear(px, py, c)) return true;
            }
        return false;
    }
    // The right and bottom edges are excluded, so the picture's own width or height may be passed
    // as a limit.
    int CountInBox(int x0, int y0, int x1, int y1, bool (*test)(TRgb)) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += test(At(x, y));
        return count;
    }

private:
    std::vector<png_byte> pixels_;
    int width_ = 0, height_ = 0;
};

// Takes the first realised point at or above the frequency, which relies on the points rising in
// frequency. Above the last point it falls back to that one, so the plot must have at least one.
double RealisedNear(const TResponsePlot& plot, double frequency) {
    for (const TPlotPoint& r : plot.realised)
        if (r.frequency >= frequency) return r.decibels;
    return plot.realised.back().decibels;
}

// Band markers are drawn on top of everything: points they cover are not checked.
bool UnderABandMarker(const TResponsePlot& plot, double frequency, double decibels) {
    // A marker hides what lies within 9 pixels of its centre both across and down.
    for (const TPlotPoint& band : plot.bands)
        if (std::fabs(PlotX(plot, band.frequency) - PlotX(plot, frequency)) < 9 &&
            std::fabs(PlotY(plot, band.decibels) - PlotY(plot, decibels)) < 9)
            return true;
    return false;
}

// Stands for ink: a grey of 66 in each channel sums to 198 and counts, one of 67 does not.
bool IsDark(TRgb p) { return p.r + p.g + p.b < 200; }

// Takes each preset and rate through the whole path: load the levels, compute the plot, write the
// SVG, render it and read the pixels back. The tests then compare the picture with the very plot
// it was drawn from.
class ResponsePlotPicture : public ::testing::TestWithParam<std::pair<const char*, std::uint32_t>> {
protected:
    void SetUp() override {
        auto [preset, rate] = GetParam();
        std::string reason;
        ASSERT_TRUE(LoadPreset(preset, levels, reason)) << reason;
        plot = ComputeResponsePlot(levels, rate);
        std::string svg = dir.File("plot.svg"), png = dir.File("plot.png");
        ASSERT_TRUE(WriteResponsePlot(svg, plot, reason)) << reason;
        auto rendered = testsupport::Run({RSVG_CONVERT, svg, "-o", png});
        ASSERT_EQ(rendered.status, 0) << RSVG_CONVERT << " " << svg << ": " << rendered.err;
        picture = std::make_unique<TPicture>(png);
        // With the picture exactly as large as the plot frame, one plot unit is one pixel, so
        // PlotX and PlotY can be used directly as pixel positions.
        ASSERT_EQ(picture->Width(), int(TPlotFrame::kWidth));
        ASSERT_EQ(picture->Height(), int(TPlotFrame::kHeight));
    }

    testsupport::TScratchDir dir;
    TBandLevels levels = {};
    TResponsePlot plot;
    std::unique_ptr<TPicture> picture;
};

TEST_P(ResponsePlotPicture, RealisedResponseIsDrawnWhereItsValuesLie) {
    TRgb red = ParseColour(kRealisedColour);
    int checked = 0;
    // Every 25th point is enough to follow the curve.
    for (std::size_t i = 0; i < plot.realised.size(); i += 25) {
        const TPlotPoint& p = plot.realised[i];
        // Points at or beyond the limits of the gain axis have no place of their own in the plot
        // area.
        if (p.decibels <= plot.minDecibels || p.decibels >= plot.maxDecibels) continue;
        if (UnderABandMarker(plot, p.frequency, p.decibels)) continue;
        EXPECT_TRUE(picture->HasAround(PlotX(plot, p.frequency), PlotY(plot, p.decibels), red, 2))
            << p.frequency << " Hz, " << p.decibels << " dB";
        ++checked;
    }
    // Makes sure that the skipping above has left enough points for the test to mean something.
    EXPECT_GT(checked, 15);
}

TEST_P(ResponsePlotPicture, BandMarkersSitAtTheirGains) {
    TRgb green = ParseColour(kBandColour);
    EXPECT_FALSE(plot.bands.empty());
    for (const TPlotPoint& band : plot.bands)
        EXPECT_TRUE(picture->IsNear(int(std::lround(PlotX(plot, band.frequency))),
                                    int(std::lround(PlotY(plot, band.decibels))), green))
            << band.frequency << " Hz";
}

// Checks a target point only where the realised line passes at least 8 pixels above or below it;
// nearer than that, the line may cover the point.
TEST_P(ResponsePlotPicture, TargetPointsShowWhereTheRealisedLineLeavesThem) {
    TRgb blue = ParseColour(kTargetColour);
    int checked = 0;
    for (const TPlotPoint& p : plot.target) {
        double lineY = PlotY(plot, RealisedNear(plot, p.frequency));
        double y = PlotY(plot, p.decibels);
        if (std::fabs(lineY - y) < 8 || UnderABandMarker(plot, p.frequency, p.decibels)) continue;
        EXPECT_TRUE(picture->HasAround(PlotX(plot, p.frequency), y, blue, 1)) << p.frequency << " Hz";
        ++checked;
    }
    // At least one target point must stand clear of the line, or the loop has tested nothing.
    EXPECT_GT(checked, 0);
}

TEST_P(ResponsePlotPicture, NothingIsDrawnOutsideThePlotAreaButTheLegend) {
    TRgb red = ParseColour(kRealisedColour);
    using F = TPlotFrame;
    for (int y = 0; y < picture->Height(); ++y)
        for (int x = 0; x < picture->Width(); ++x) {
            // The margin of 2 pixels leaves room for the width of a line running along the edge.
            bool inside = x > F::kLeft - 2 && x < F::kRight + 2 && y > F::kTop - 2 && y < F::kBottom + 2;
            // The legend has a red swatch of its own, so its strip above the plot area is left
            // out.
            bool legend = y < F::kTop - 2 && y > F::kTop - 30;
            if (!inside && !legend) {
                // The tolerance of 60 instead of 40 makes this test stricter: paler traces of red
                // count as well.
                ASSERT_FALSE(picture->IsNear(x, y, red, 60)) << x << "," << y;
            }
        }
}

TEST_P(ResponsePlotPicture, LegendTitleAndAxisLabelsAreThere) {
    using F = TPlotFrame;
    const TRgb swatches[] = {ParseColour(kBandColour), ParseColour(kTargetColour), ParseColour(kRealisedColour)};
    for (TRgb colour : swatches) {
        bool found = false;
        // Moves along the legend's middle line, 20 pixels above the plot area, until the swatch
        // colour turns up within 3 pixels.
        for (int x = int(F::kLeft); x < int(F::kRight) && !found; ++x)
            found = picture->HasAround(x, F::kTop - 20, colour, 3);
        EXPECT_TRUE(found);
    }
    // Legend text, title, the frequency label under the axis, the gain label left of it.
    EXPECT_GT(picture->CountInBox(int(F::kLeft), int(F::kTop) - 30, int(F::kRight), int(F::kTop) - 8, IsDark), 300);
    // The title lies in the rows from 5 to 29.
    EXPECT_GT(picture->CountInBox(int(F::kLeft), 5, int(F::kRight), 30, IsDark), 300);
    EXPECT_GT(picture->CountInBox(int(F::kLeft), int(F::kBottom) + 28, int(F::kRight), int(F::kHeight), IsDark), 150);
    // The gain label is looked for in the leftmost 35 columns, beside the plot area.
    EXPECT_GT(picture->CountInBox(0, int(F::kTop), 35, int(F::kBottom), IsDark), 100);
    // Tick labels under the axis at 100 Hz and 1 kHz.
    for (double f : {100.0, 1000.0})
        EXPECT_GT(picture->CountInBox(int(PlotX(plot, f)) - 15, int(F::kBottom) + 6, int(PlotX(plot, f)) + 15,
                                      int(F::kBottom) + 26, IsDark),
                  8)
            << f;
}

// The rates differ so that the frequency axis, which ends at half the rate, is drawn with four
// different scales.
INSTANTIATE_TEST_SUITE_P(Presets, ResponsePlotPicture,
                         ::testing::Values(std::pair{"bass-boost", 44100u}, std::pair{"loudness", 48000u},
                                           std::pair{"voice", 22050u}, std::pair{"treble-boost", 32000u}));

TEST(ResponsePlot, FlatSettingsRealiseAFlatResponse) {
    TBandLevels flat = kFlatLevels;
    TResponsePlot plot = ComputeResponsePlot(flat, 44100);
    ASSERT_EQ(plot.realised.size(), std::size_t(kRealisedPoints));
    EXPECT_DOUBLE_EQ(plot.realised.front().frequency, 20.0);
    EXPECT_NEAR(plot.realised.back().frequency, 22050.0, 1e-6);
    for (const TPlotPoint& p : plot.realised) EXPECT_NEAR(p.decibels, 0.0, 0.05) << p.frequency;
    // The target is exactly 0, while the realised curve comes out of a computation and gets 0.05
    // dB of room.
    for (const TPlotPoint& p : plot.target) EXPECT_EQ(p.decibels, 0.0);
    // Even without any gain the axis keeps its least range of -15 to 15 dB.
    EXPECT_EQ(plot.minDecibels, -15);
    EXPECT_EQ(plot.maxDecibels, 15);
}

// The realised curves carry the preamp, and the label says it; the target
// and the band markers stay the sliders'.
TEST(ResponsePlot, RealisedCurvesIncludeThePreamp) {
    TBandLevels levels = {0, 20, 50, 50, 80, 50, 50, 30, 100};
    for (TPlotKind kind : {TPlotKind::Classic, TPlotKind::Precise, TPlotKind::Designs}) {
        SCOPED_TRACE(int(kind));
        TResponsePlot plain = ComputeResponsePlot(levels, 48000, kind);
        TResponsePlot gained = ComputeResponsePlot(levels, 48000, kind, -6.1);
        ASSERT_EQ(plain.realised.size(), gained.realised.size());
        for (std::size_t i = 0; i < plain.realised.size(); ++i)
            EXPECT_NEAR(gained.realised[i].decibels, plain.realised[i].decibels - 6.1, 1e-9);
        ASSERT_EQ(plain.precise.size(), gained.precise.size());
        for (std::size_t i = 0; i < plain.precise.size(); ++i)
            EXPECT_NEAR(gained.precise[i].decibels, plain.precise[i].decibels - 6.1, 1e-9);
        for (std::size_t i = 0; i < plain.target.size(); ++i)
            EXPECT_EQ(gained.target[i].decibels, plain.target[i].decibels);
        EXPECT_EQ(gained.realisedLabel, plain.realisedLabel + ", with a preamp of -6.1 dB");
    }
    // Flat bands and a preamp: the precise design realises the gain alone.
    for (const TPlotPoint& p : ComputeResponsePlot(kFlatLevels, 44100, TPlotKind::Precise, 4.5).realised)
        EXPECT_NEAR(p.decibels, 4.5, 1e-9) << p.frequency;
}

TEST(ResponsePlot, TargetHoldsTheGridPointsFrom20HzToHalfTheRate) {
    // Position 0 everywhere raises every band by 12 dB.
    TBandLevels levels = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    TResponsePlot plot = ComputeResponsePlot(levels, 8000);
    // 8000 / 256 = 31.25 Hz per point: point 0 (0 Hz) is off the axis, points 1..127 are on it.
    ASSERT_EQ(plot.target.size(), 127u);
    EXPECT_DOUBLE_EQ(plot.target.front().frequency, 31.25);
    // The 8 kHz band lies above half of 8000 Hz and is left off.
    EXPECT_EQ(plot.bands.size(), 8u);
}

}  // namespace

namespace {

TEST(ResponsePlot, GainAxisHoldsTheDataOnAGridThroughZero) {
    // Steep jumps between bands, alternating extremes, and a setting only one step (0.24 dB) away
    // from flat.
    const TBandLevels settings[] = {
        {{0, 0, 0, 0, 100, 100, 100, 100, 100}},
        {{100, 100, 100, 100, 100, 100, 100, 100, 0}},
        {{0, 100, 0, 100, 0, 100, 0, 100, 0}},
        {{50, 50, 50, 50, 50, 50, 50, 50, 49}},
    };
    for (const auto& levels : settings)
        for (std::uint32_t rate : {8000u, 44100u, 192000u}) {
            TResponsePlot plot = ComputeResponsePlot(levels, rate);
            // When both ends are whole multiples of the step, grid lines counted from either end
            // pass through 0 dB.
            EXPECT_EQ(std::fmod(plot.minDecibels, plot.decibelStep), 0.0);
            EXPECT_EQ(std::fmod(plot.maxDecibels, plot.decibelStep), 0.0);
            EXPECT_LE(plot.minDecibels, -15);
            EXPECT_GE(plot.maxDecibels, 15);
            // Only the bands and the target have to fit within the axis; the realised curve is not
            // held to it here, and the picture test skips its points outside.
            for (const auto* series : {&plot.bands, &plot.target})
                for (const TPlotPoint& p : *series) {
                    EXPECT_GE(p.decibels, plot.minDecibels) << rate;
                    EXPECT_LE(p.decibels, plot.maxDecibels) << rate;
                }
        }
}

}  // namespace

namespace {

// Taps that pass every frequency unchanged (one tap of 1) realise 0 dB, so
// the miss at a band is its own slider gain, (50 - position) * 0.24 dB; taps
// of one 2 realise 20 log10(2) = 6.02 dB everywhere.
TEST(ResponsePlot, MissWarningNamesTheWorstMovedBandBeyondThreeDecibels) {
    double unity[kTapCount] = {1}, doubled[kTapCount] = {2};
    const std::string sliders = "; --design precise follows the sliders";
    const struct {
        const double* taps;
        TBandLevels levels;
        std::uint32_t rate;
        std::string warning;
    } rows[] = {
        // Position 37 is 3.12 dB, past the 3 dB allowed; 38 is 2.88 dB, within it.
        {unity, {{50, 50, 50, 50, 50, 37, 50, 50, 50}}, 44100,
         "the 64-tap classic design misses the 1000 Hz band by 3.1 dB at 44100 Hz" + sliders},
        {unity, {{50, 50, 50, 50, 50, 38, 50, 50, 50}}, 44100, ""},
        {unity, {{50, 50, 50, 50, 50, 63, 50, 50, 50}}, 44100,
         "the 64-tap classic design misses the 1000 Hz band by 3.1 dB at 44100 Hz" + sliders},
        // Of two bands missed, the worse is named, wherever it stands.
        {unity, {{0, 50, 50, 50, 50, 37, 50, 50, 50}}, 48000,
         "the 64-tap classic design misses the 31 Hz band by 12.0 dB at 48000 Hz" + sliders},
        {unity, {{50, 50, 50, 37, 50, 50, 50, 50, 100}}, 48000,
         "the 64-tap classic design misses the 8000 Hz band by 12.0 dB at 48000 Hz" + sliders},
        // A band at half the rate or above is out of reach and not counted.
        {unity, {{50, 50, 50, 50, 50, 50, 50, 50, 0}}, 16000, ""},
        {unity, {{50, 50, 50, 50, 50, 50, 50, 0, 0}}, 16000,
         "the 64-tap classic design misses the 4000 Hz band by 12.0 dB at 16000 Hz" + sliders},
        // Bands left flat are not counted, however far the taps are off there.
        {doubled, kFlatLevels, 44100, ""},
        {doubled, {{50, 50, 50, 50, 50, 50, 50, 50, 38}}, 44100,
         "the 64-tap classic design misses the 8000 Hz band by 3.1 dB at 44100 Hz" + sliders},
    };
    for (const auto& row : rows) EXPECT_EQ(ClassicMissWarning(row.taps, row.levels, row.rate), row.warning);
}

// A gain axis over 36 dB wide is labelled every 6 dB rather than every 3,
// so that its labels do not crowd; the alternating bands at 8000 Hz reach
// from below -36 dB to the +30 dB ceiling.
TEST(ResponsePlot, WideGainAxesTakeACoarserGrid) {
    const struct {
        TBandLevels levels;
        std::uint32_t rate;
        double step;
    } rows[] = {
        {kFlatLevels, 44100, 3},
        {{{0, 100, 0, 100, 0, 100, 0, 100, 0}}, 8000, 6},
    };
    for (const auto& row : rows) {
        TResponsePlot plot = ComputeResponsePlot(row.levels, row.rate);
        EXPECT_EQ(plot.decibelStep, row.step) << row.rate;
        EXPECT_EQ(plot.maxDecibels - plot.minDecibels > 36, row.step == 6) << row.rate;
    }
}

// Values are drawn no lower than -48 dB (silence would be minus infinity),
// and the axis stops there too rather than leaving an empty band below.
TEST(ResponsePlot, GainAxisStopsAtTheFloorOfMinus48Decibels) {
    TResponsePlot plot = ComputeResponsePlot({{0, 0, 0, 0, 0, 100, 100, 100, 100}}, 44100);
    double lowest = 0;
    for (const TPlotPoint& p : plot.realised) lowest = std::min(lowest, p.decibels);
    EXPECT_EQ(lowest, -48.0);
    EXPECT_EQ(plot.minDecibels, -48.0);
}

}  // namespace
