// Presets people share: the GraphicEQ line of Equalizer APO and AutoEq.
#include <gtest/gtest.h>

#include <string>

#include "Presets.h"
#include "TestSupport.h"

using testsupport::RunTool;

namespace {

// An AutoEq-like curve on AutoEq's 127-point grid, from graphiceq_levels.py,
// which also works out the positions its bands take.
const std::string kAutoEqLine =
    "GraphicEQ: 20 12.9; 21 12.8; 22 12.7; 23 12.7; 24 12.6; 26 12.5; 27 12.4; 29 12.2; "
    "30 12.1; 32 12.0; 34 11.8; 36 11.6; 38 11.5; 40 11.3; 43 11.0; 45 10.8; 48 10.5; 50 10.3; "
    "53 10.0; 56 9.7; 59 9.4; 63 9.1; 66 8.8; 70 8.4; 74 8.1; 78 7.7; 83 7.3; 87 7.0; 92 6.6; "
    "97 6.2; 103 5.8; 109 5.5; 115 5.1; 121 4.8; 128 4.5; 136 4.1; 143 3.8; 151 3.5; 160 3.2; "
    "169 3.0; 178 2.7; 188 2.5; 199 2.3; 210 2.1; 222 1.9; 235 1.7; 248 1.6; 262 1.4; 277 1.3; "
    "292 1.2; 309 1.1; 326 1.0; 345 0.9; 364 0.8; 385 0.7; 406 0.6; 429 0.6; 453 0.5; 479 0.5; "
    "506 0.4; 534 0.4; 565 0.3; 596 0.3; 630 0.3; 665 0.2; 703 0.2; 743 0.2; 784 0.2; 829 0.2; "
    "875 0.1; 924 0.1; 977 0.1; 1032 0.1; 1090 0.1; 1151 0.1; 1216 0.1; 1284 0.1; 1357 0.0; "
    "1433 0.0; 1514 -0.0; 1599 -0.1; 1689 -0.2; 1784 -0.4; 1885 -0.6; 1991 -1.0; 2103 -1.4; "
    "2221 -1.9; 2347 -2.5; 2479 -3.0; 2618 -3.5; 2766 -3.9; 2921 -4.2; 3086 -4.3; 3260 -4.2; "
    "3443 -4.0; 3637 -3.7; 3842 -3.4; 4058 -3.3; 4287 -3.2; 4528 -3.5; 4783 -3.9; 5052 -4.6; "
    "5337 -5.5; 5637 -6.7; 5955 -7.9; 6290 -9.2; 6644 -10.4; 7018 -11.5; 7414 -12.5; "
    "7831 -13.3; 8272 -14.0; 8738 -14.5; 9230 -14.9; 9749 -15.2; 10298 -15.4; 10878 -15.6; "
    "11490 -15.7; 12137 -15.8; 12821 -15.8; 13543 -15.9; 14305 -15.9; 15110 -15.9; "
    "15961 -16.0; 16860 -16.0; 17809 -16.0; 18812 -16.0; 19871 -16.0";
const TBandLevels kAutoEqLevels = {{0, 12, 31, 43, 48, 50, 54, 64, 100}};

TBandLevels Parsed(const std::string& text, std::string& reason) {
    TBandLevels levels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (!ParsePresetText(text, "eq.txt", levels, reason)) return {};
    return levels;
}

TEST(GraphicEq, AutoEqCurveGivesEachBandItsGainAtTheCentre) {
    const std::string texts[] = {
        kAutoEqLine + "\n",
        "Preamp: -12.4 dB\n" + kAutoEqLine + "\n",
        "\xEF\xBB\xBF# from AutoEq\n\n  " + kAutoEqLine,
        "preamp: -3 dB\r\ngraphiceq: " + kAutoEqLine.substr(11) + "\r\n",
    };
    for (const auto& text : texts) {
        std::string reason;
        EXPECT_EQ(Parsed(text, reason), kAutoEqLevels) << reason << "\n" << text.substr(0, 40);
    }
}

TEST(GraphicEq, ShortCurvesInterpolateInLogFrequencyAndHoldTheirEnds) {
    const struct {
        const char* line;
        TBandLevels levels;
    } rows[] = {
        // One point: every band takes it.
        {"GraphicEQ: 1000 2.4", {{40, 40, 40, 40, 40, 40, 40, 40, 40}}},
        // 125 Hz lies just past half way from 62 to 250 Hz in log frequency (2.98 dB); ends held outside.
        {"GraphicEQ: 62 6; 250 0", {{25, 25, 38, 50, 50, 50, 50, 50, 50}}},
        // Beyond 12 dB is held at 12 (position 0 or 100); 62 Hz is at 8.9 dB.
        {"GraphicEQ: 20 30; 100 0; 5000 0; 10000 -40", {{0, 13, 50, 50, 50, 50, 50, 50, 100}}},
        // Points at the centres, signs and blanks as people write them.
        {"GraphicEQ:31 +1.2;62 -1.2 ;  125 0;250 0;500 0;1000 0;2000 0;4000 0;8000 +12;",
         {{45, 55, 50, 50, 50, 50, 50, 50, 0}}},
        // Two lines add up, as Equalizer APO runs them one after the other.
        {"GraphicEQ: 62 6; 250 0\nGraphicEQ: 1000 2.4", {{15, 15, 28, 40, 40, 40, 40, 40, 40}}},
    };
    for (const auto& row : rows) {
        std::string reason;
        EXPECT_EQ(Parsed(row.line, reason), row.levels) << row.line << ": " << reason;
    }
}

TEST(GraphicEq, BadCurvesAreRefusedNamingTheFileAndLine) {
    const struct {
        const char* text;
        const char* reason;
    } rows[] = {
        {"GraphicEQ:", "eq.txt:1: the GraphicEQ line gives no points"},
        {"GraphicEQ: 20 1; 40", "eq.txt:1: '40' is not a frequency in Hz and a gain in dB"},
        {"GraphicEQ: 20 1; 40 x", "eq.txt:1: '40 x' is not a frequency in Hz and a gain in dB"},
        {"GraphicEQ: 0 1", "eq.txt:1: '0 1' is not a frequency in Hz and a gain in dB"},
        {"GraphicEQ: 20 nan", "eq.txt:1: '20 nan' is not a frequency in Hz and a gain in dB"},
        {"GraphicEQ: 40 1; 20 1", "eq.txt:1: the frequencies must rise (20 Hz after 40 Hz)"},
        {"GraphicEQ: 40 1; 40 2", "eq.txt:1: the frequencies must rise (40 Hz after 40 Hz)"},
        {"Preamp: 1 dB\nFilter 1: ON PK Fc 100 Hz\nGraphicEQ: 20 1", "eq.txt:2: a PK filter needs a Gain"},
        {"GraphicEQ: 20 1\n\n31 Hz 2 dB", "eq.txt:3: '31 Hz 2 dB' is not an Equalizer APO command"},
    };
    for (const auto& row : rows) {
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_FALSE(ParsePresetText(row.text, "eq.txt", levels, reason)) << row.text;
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(levels, kFlatLevels) << "a refused curve changes nothing";
    }
}

TEST(GraphicEq, EveryPositionSurvivesTheGraphicEqLine) {
    for (int level = 0; level <= 100; ++level) {
        TBandLevels levels;
        for (int band = 0; band < kBandCount; ++band) levels[band] = std::int16_t((level + 37 * band) % 101);
        std::string reason;
        EXPECT_EQ(Parsed(FormatGraphicEqText(levels), reason), levels) << reason;
    }
}

TEST(GraphicEq, ToolReadsAnAutoEqFileAndWritesTheGraphicEqForm) {
    testsupport::TScratchDir dir;
    testsupport::WriteBytes(dir.File("headphone GraphicEQ.txt"), kAutoEqLine + "\n");
    auto result = RunTool({"--preset", dir.File("headphone GraphicEQ.txt"), "--preset-format", "graphiceq",
                           "--save-preset", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Gains of positions 0, 12, 31, 43, 48, 50, 54, 64, 100: (50 - position) * 0.24.
    EXPECT_EQ(result.out,
              "GraphicEQ: 31 12.00; 62 9.12; 125 4.56; 250 1.68; 500 0.48; 1000 0.00; 2000 -0.96; 4000 -3.36; "
              "8000 -12.00\n");
    auto alone = RunTool({"--preset-format", "graphiceq", "--levels", "50,50,50,50,50,50,50,50,50"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "tavrelle-cli: --preset-format goes with --save-preset FILE\n");
    auto unknown = RunTool({"--preset-format", "wav", "--save-preset", dir.File("x")});
    EXPECT_EQ(unknown.err, "tavrelle-cli: --preset-format takes tavrelle, graphiceq, apo, easyeffects or pipewire\n");
}

}  // namespace
