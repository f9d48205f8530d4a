#include "Presets.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using TLevels = TBandLevels;

TEST(Presets, EveryPositionOfEveryBandSurvivesTheFileFormat) {
    for (int level = 0; level <= 100; ++level)
        for (int band = 0; band < kBandCount; ++band) {
            TLevels levels = {50, 50, 50, 50, 50, 50, 50, 50, 50};
            levels[band] = std::int16_t(level);
            levels[(band + 4) % kBandCount] = std::int16_t(100 - level);
            TLevels back = {};
            std::string reason;
            ASSERT_TRUE(ParsePresetText(FormatPresetText(levels), "saved", back, reason)) << reason;
            for (int b = 0; b < kBandCount; ++b) ASSERT_EQ(back[b], levels[b]) << "level " << level << " band " << b;
        }
}

TEST(Presets, BuiltInsIncludeTheNamedSettings) {
    for (const char* name : {"flat", "bass-boost", "treble-boost", "loudness", "voice"})
        EXPECT_NE(FindBuiltInPreset(name), nullptr) << name;
    EXPECT_EQ(FindBuiltInPreset("Flat"), nullptr);
    for (std::int16_t level : FindBuiltInPreset("flat")->levels) EXPECT_EQ(level, kFlatLevel);
    for (const TPreset& preset : BuiltInPresets())
        for (std::int16_t level : preset.levels) EXPECT_TRUE(level >= 0 && level <= 100) << preset.name;
}

std::string NineLines(const std::string& firstLine) {
    return firstLine + "\n62 50\n125 50\n250 50\n500 50\n1000 50\n2000 50\n4000 50\n8000 50\n";
}

TEST(Presets, AcceptsTheUsualSpellingsOfFrequencyAndValue) {
    struct {
        const char* line;
        std::int16_t level;
    } cases[] = {
        {"31 25", 25},          {"31 Hz 25", 25},        {"31hz 0", 0},          {"31 +6 dB", 25},
        {"31 6dB", 25},         {"31 -12 dB", 100},      {"31 12.0 DB", 0},      {"  31\t-0.24 dB  # cut", 51},
        {"31 100 # position", 100}, {"31 Hz +0.1 dB", 50}, {"31 0.13dB", 49},
    };
    for (const auto& c : cases) {
        TLevels levels = {};
        std::string reason;
        ASSERT_TRUE(ParsePresetText("# header\n\n" + NineLines(c.line), "p", levels, reason)) << c.line << ": " << reason;
        EXPECT_EQ(levels[0], c.level) << c.line;
    }
    TLevels levels = {};
    std::string reason;
    EXPECT_TRUE(ParsePresetText("8k 0\n4kHz 0\n2k 0\n1k 0\n500 0\n250 0\n125 0\n62 0\n31 0\n", "p", levels, reason))
        << reason;
}

TEST(Presets, BadPresetsAreRefusedNamingTheFileAndLine) {
    struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"440 0\n", "my.preset:1: '440' is not a band frequency"},
        {"# c\n31\n", "my.preset:2: band 31 Hz has no gain or position"},
        {"31 banana\n", "my.preset:1: 'banana' is not a position from 0 to 100"},
        {"31 101\n", "my.preset:1: '101' is not a position"},
        {"31 -1\n", "my.preset:1: '-1' is not a position"},
        {"31 12.5 dB\n", "my.preset:1: '12.5' is not a gain from -12 to 12 dB"},
        {"31 nan dB\n", "my.preset:1: 'nan' is not a gain"},
        {"31 6 dB louder\n", "my.preset:1: unexpected 'louder'"},
        {"31 6\n\n31 7\n", "my.preset:3: band 31 Hz is given twice (first on line 1)"},
        {"31 50\n62 50\n", "my.preset: no line for the band(s) 125, 250, 500, 1000, 2000, 4000, 8000 Hz"},
        {"", "my.preset: no line for the band(s) 31,"},
    };
    for (const auto& c : cases) {
        TLevels levels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::string reason;
        EXPECT_FALSE(ParsePresetText(c.text, "my.preset", levels, reason)) << c.text;
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << "got: " << reason;
        EXPECT_EQ(levels[0], 1) << "a refused preset changes nothing";
    }
}

TEST(Presets, GainsTakeTheNearestPosition) {
    EXPECT_EQ(GainToLevel(12.0), 0);
    EXPECT_EQ(GainToLevel(-12.0), 100);
    EXPECT_EQ(GainToLevel(0.0), 50);
    EXPECT_EQ(GainToLevel(0.11), 50);
    EXPECT_EQ(GainToLevel(0.13), 49);
    EXPECT_DOUBLE_EQ(LevelToGain(12), 9.12);
}

// A preset file is read up to 64 KiB (65536 bytes); a longer one is refused
// rather than read in part. The nine band lines, then a comment line padding
// the file to the size.
TEST(Presets, FilesUpTo64KiBAreReadAndLongerOnesRefused) {
    testsupport::TScratchDir dir;
    const std::string bands = NineLines("31 0");
    for (std::size_t size : {std::size_t(65535), std::size_t(65536), std::size_t(65537)}) {
        std::string text = bands + "#" + std::string(size - bands.size() - 2, 'x') + "\n";
        ASSERT_EQ(text.size(), size);
        std::string path = dir.File("big.preset");
        testsupport::WriteBytes(path, text);
        TLevels levels = {};
        std::string reason;
        bool loaded = LoadPreset(path, levels, reason);
        if (size <= 65536) {
            EXPECT_TRUE(loaded) << size << ": " << reason;
            EXPECT_EQ(levels[0], 0) << size;
        } else {
            EXPECT_FALSE(loaded) << size;
            EXPECT_EQ(reason, path + ": too large for a preset file");
        }
    }
}

TEST(Presets, FilesThatCannotBeReadSayWhy) {
    testsupport::TScratchDir dir;
    const struct {
        std::string path, reason;
    } rows[] = {
        {dir.File("none.preset"), dir.File("none.preset") + ": cannot be opened: No such file or directory"},
        {dir.path(), dir.path() + ": cannot be opened: Is a directory"},
    };
    for (const auto& row : rows) {
        TLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_FALSE(LoadPreset(row.path, levels, reason));
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(levels, kFlatLevels);
    }
}

// The built-ins do what their descriptions say: a gain is (50 - position) * 0.24 dB.
TEST(Presets, BuiltInsGiveTheGainsTheirDescriptionsName) {
    const struct {
        const char* name;
        int band;
        double gain;
    } rows[] = {
        {"bass-boost", 0, 9.12},   {"bass-boost", 4, 0},   {"treble-boost", 4, 0},
        {"treble-boost", 7, 7.2},  {"treble-boost", 8, 8.4},
    };
    for (const auto& row : rows) {
        TLevels levels = {};
        std::string reason;
        ASSERT_TRUE(LoadPreset(row.name, levels, reason)) << reason;
        EXPECT_NEAR(LevelToGain(levels[row.band]), row.gain, 1e-9) << row.name << " band " << row.band;
    }
    for (const TPreset& preset : BuiltInPresets()) {
        TLevels levels = {};
        std::string reason;
        ASSERT_TRUE(LoadPreset(preset.name, levels, reason)) << reason;
        EXPECT_EQ(levels, preset.levels) << preset.name;
    }
}

// The saved file states each gain to the hundredth of a dB, (50 - position)
// * 0.24, so that a person reading it sees the slider's own value.
TEST(Presets, SavedFileStatesEachGainToTheHundredth) {
    const TLevels levels = {{0, 12, 37, 49, 50, 51, 63, 88, 100}};
    EXPECT_EQ(FormatPresetText(levels),
              "# Tavrelle equalizer preset: one line per band, its centre in Hz and\n"
              "# a gain from -12 to 12 dB (\"dB\" after it) or a slider position 0..100.\n"
              "31    Hz  +12.00 dB   # position 0\n"
              "62    Hz   +9.12 dB   # position 12\n"
              "125   Hz   +3.12 dB   # position 37\n"
              "250   Hz   +0.24 dB   # position 49\n"
              "500   Hz   +0.00 dB   # position 50\n"
              "1000  Hz   -0.24 dB   # position 51\n"
              "2000  Hz   -3.12 dB   # position 63\n"
              "4000  Hz   -9.12 dB   # position 88\n"
              "8000  Hz  -12.00 dB   # position 100\n");
}

}  // namespace
