// Presets made of filters (Equalizer APO, AutoEq, REW, EasyEffects): what
// each line sets, what is refused and why, what the notes say, and the
// writers' files read back to the same settings. The nine gains of the
// real files in presets/ are checked against Python by preset_filters.py.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "ApoPresets.h"
#include "CommandLine.h"
#include "ParametricPresets.h"
#include "Presets.h"
#include "TestSupport.h"

namespace {

using testsupport::RunTool;

TPresetSettings Parsed(const std::string& text, std::string& reason, const std::string& source = "eq.txt") {
    TPresetSettings settings;
    settings.levels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (!ParsePresetText(text, source, settings, reason)) return {};
    return settings;
}

bool HasNote(const TPresetSettings& settings, const std::string& part) {
    for (const auto& note : settings.notes)
        if (note.find(part) != std::string::npos) return true;
    return false;
}

// Values of the cookbook's biquads that hold whatever the rate: a peaking
// filter or shelf reaches its gain (at f0, at the far end), a Butterworth
// pass filter is 3.01 dB down at its corner, a band-pass peaks at 0 dB.
TEST(ParametricPresets, CookbookFiltersMeetTheirDefiningValues) {
    const struct {
        TParametricFilter filter;
        double frequency, gainDb;
    } rows[] = {
        {{TFilterKind::Peaking, 1000, 6.5, 1.41}, 1000, 6.5},
        {{TFilterKind::Peaking, 250, -9, 4}, 250, -9},
        {{TFilterKind::Peaking, 250, -9, 0, 1.0}, 250, -9},
        {{TFilterKind::LowShelf, 200, 8, 0.7071}, 5, 8},
        {{TFilterKind::LowShelf, 200, -5, 0, 0, 0.9}, 5, -5},
        {{TFilterKind::HighShelf, 3000, -7, 0.7071}, 23000, -7},
        {{TFilterKind::LowPass, 1000, 0, 0.7071067811865476}, 1000, -3.0103},
        {{TFilterKind::HighPass, 100, 0, 0.7071067811865476}, 100, -3.0103},
        {{TFilterKind::BandPass, 700, 0, 2}, 700, 0},
        {{TFilterKind::AllPass, 700, 0, 2}, 300, 0},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(FilterGainDb(row.filter, row.frequency), row.gainDb, 0.01)
            << int(row.filter.kind) << " at " << row.frequency;
}

TEST(ParametricPresets, ApoLinesSetBandsChannelsAndPreamp) {
    const char* peak = "Filter: ON PK Fc 1000 Hz Gain 2.4 dB Q 30\n";
    std::string reason;
    auto settings = Parsed(std::string("Preamp: -3 dB\npreamp: -1.5 dB\n") + peak, reason);
    EXPECT_EQ(settings.preampDb, -4.5) << reason;
    EXPECT_EQ(settings.levels, (TBandLevels{50, 50, 50, 50, 50, 40, 50, 50, 50}));
    EXPECT_FALSE(Parsed(peak, reason).preampDb) << "no Preamp line, no preamp";
    // An OFF filter and REW's empty slots are passed over.
    EXPECT_EQ(Parsed(std::string("Filter 1: OFF PK Fc 1000 Hz Gain 9 dB Q 1\nFilter 2: ON None\n") + peak, reason).levels,
              settings.levels);
    const struct {
        const char* channel;
        std::vector<unsigned> channels;
    } rows[] = {{"L", {0}},   {"R", {1}},      {"C", {2}},  {"SUB", {3}}, {"LFE", {3}}, {"RL", {4}},
                {"RR", {5}},  {"SL", {6}},     {"SR", {7}}, {"1", {0}},   {"3", {2}},   {"32", {31}},
                {"L R", {0, 1}}, {"sl 9", {6, 8}}};
    for (const auto& row : rows) {
        auto channels = Parsed(std::string("Filter: ON PK Fc 62 Hz Gain -2.4 dB Q 30\nChannel: ") + row.channel +
                                   "\n" + peak + "Channel: all\nFilter: ON PK Fc 8000 Hz Gain 4.8 dB Q 30\n",
                               reason);
        ASSERT_EQ(channels.channelLevels.size(), row.channels.size()) << row.channel << ": " << reason;
        EXPECT_EQ(channels.levels, (TBandLevels{50, 60, 50, 50, 50, 50, 50, 50, 30})) << row.channel;
        for (unsigned channel : row.channels)
            EXPECT_EQ(channels.channelLevels[channel], (TBandLevels{50, 60, 50, 50, 50, 40, 50, 50, 30}))
                << row.channel << " " << channel;
    }
}

TEST(ParametricPresets, WidthsAndSlopesAreReadAsTheCookbookDefinesThem) {
    const struct {
        const char* line;
        TParametricFilter filter;
    } rows[] = {
        {"Filter: ON PK Fc 500 Hz Gain 6 dB BW Oct 2.0", {TFilterKind::Peaking, 500, 6, 0, 2.0}},
        {"Filter: ON LSC 12 dB Fc 300 Hz Gain 6 dB", {TFilterKind::LowShelf, 300, 6, 0, 0, 1.0}},
        {"Filter: ON HSC 6dB Fc 3000 Hz Gain -6 dB", {TFilterKind::HighShelf, 3000, -6, 0, 0, 0.5}},
        {"Filter: ON LS Fc 300 Hz Gain 6 dB", {TFilterKind::LowShelf, 300, 6, 0, 0, 0.9}},
        {"Filter: ON LSC Fc 300 Hz Gain 6 dB Q 2", {TFilterKind::LowShelf, 300, 6, 2}},
        {"Filter: ON LSC Fc 300 Hz Gain 6 dB", {TFilterKind::LowShelf, 300, 6, 0, 0, 0.9}},
        // LS and HS given a slope or a Q name the corner: Equalizer APO moves
        // it by 10^(|gain| / 80 / S) to the midpoint, S = 0.5 for 6 dB and
        // 1 / ((1 / Q^2 - 2) / (A + 1 / A) + 1) = 6.77 for Q 2, A = 10^(-4 / 40).
        {"Filter: ON LS 6 dB Fc 100 Hz Gain 3 dB", {TFilterKind::LowShelf, 100 * 1.1885022274370185, 3, 0, 0, 0.5}},
        {"Filter: ON HS Fc 5000 Hz Gain -4 dB Q 2", {TFilterKind::HighShelf, 5000 / 1.0171493122912914, -4, 2}},
        // A comma is a decimal mark; REW writes thousands as 1,250 or 1.250.
        {"Filter: ON PK Fc 62,5 Hz Gain 3,5 dB Q 1,41", {TFilterKind::Peaking, 62.5, 3.5, 1.41}},
        {"Filter: ON PK Fc 1.250 Hz Gain 3 dB Q 1", {TFilterKind::Peaking, 1250, 3, 1}},
        {"Filter: ON BP Fc 700 Hz Gain 6 dB", {TFilterKind::BandPass, 700, 6, 0.7071067811865476}},
        {"Filter: ON HP Fc 90 Hz", {TFilterKind::HighPass, 90, 0, 0.7071067811865476}},
        {"Filter: ON HPQ Fc 90 Hz Q 3", {TFilterKind::HighPass, 90, 0, 3}},
        {"Filter: ON LP Fc 4,100 Hz Gain 6 dB", {TFilterKind::LowPass, 4100, 0, 0.7071067811865476}},
        {"Filter: ON NO Fc 130 Hz", {TFilterKind::Notch, 130, 0, 30}},
    };
    for (const auto& row : rows) {
        std::string reason;
        TFilterChain chain;
        chain.filters.push_back(row.filter);
        std::vector<std::string> notes;
        EXPECT_EQ(Parsed(row.line, reason).levels, ChainLevels(chain, notes)) << row.line << ": " << reason;
    }
}

TEST(ParametricPresets, BadLinesAreRefusedNamingTheFileAndLine) {
    const struct {
        const char* text;
        const char* reason;
    } rows[] = {
        {"Filter: ON XX Fc 100 Hz Gain 1 dB",
         "eq.txt:1: 'XX' filters are not read (PK, LS, LSC, HS, HSC, LP, LPQ, HP, HPQ, BP, NO, AP)"},
        {"Preamp: 1 dB\nFilter: ON PK Fc 100 Hz Gain 1 dB", "eq.txt:2: a PK filter needs Q or BW Oct"},
        {"Filter: PK Fc 100 Hz Gain 1 dB Q 1", "eq.txt:1: a filter begins with ON or OFF"},
        {"Filter: ON PK Gain 1 dB Q 1", "eq.txt:1: the filter needs Fc, a frequency below 24000 Hz"},
        {"Filter: ON PK Fc 30000 Hz Gain 1 dB Q 1", "eq.txt:1: the filter needs Fc, a frequency below 24000 Hz"},
        {"Filter: ON PK Fc 100 Hz Gain loud Q 1", "eq.txt:1: 'Gain' has no number after it"},
        {"Filter: ON PK Fc 100 Hz Gain 1 dB Q 0", "eq.txt:1: Q is above 0 and at most 100, a bandwidth at most 10 octaves"},
        {"Filter: ON PK Fc 100 Hz Gain 1 dB Slope 1", "eq.txt:1: 'Slope' is not Fc, Gain, Q or BW Oct"},
        {"Filter: ON LSC 18 dB Fc 100 Hz Gain 1 dB", "eq.txt:1: a shelf's slope is from 0 to 12 dB"},
        {"Preamp: loud", "eq.txt:1: Preamp: takes a gain in dB"},
        {"Channel: Q\nPreamp: 1 dB", "eq.txt:1: 'Q' is not a channel (L R C SUB LFE RL RR SL SR, 1 to 32, or all)"},
        {"Channel: 0", "eq.txt:1: '0' is not a channel (L R C SUB LFE RL RR SL SR, 1 to 32, or all)"},
        {"Channel: 33", "eq.txt:1: '33' is not a channel (L R C SUB LFE RL RR SL SR, 1 to 32, or all)"},
        {"Preamp: 1 dB\nbass up", "eq.txt:2: 'bass up' is not an Equalizer APO command"},
        {"Filter 1: OFF PK Fc 100 Hz Gain 1 dB Q 1", "eq.txt: gives no filter, GraphicEQ line or Preamp"},
        {"Filter Settings file\n\nRoom EQ V5.31.3\n", "eq.txt: gives no filter, GraphicEQ line or Preamp"},
        {"{\"output\": {\"limiter#0\": {}}}", "eq.txt: not a preset: looks like JSON without an equalizer"},
        {"[1, 2]", "eq.txt: not a preset: looks like JSON without an equalizer"},
        {"{\"output\": ", "eq.txt: not a preset: looks like JSON, but it does not parse"},
        {"{\"output\": {\"equalizer\": {\"split-channels\": true, \"left\": {}}}}",
         "eq.txt: the equalizer has no 'right' bands"},
        {"{\"output\": {\"equalizer\": {\"split-channels\": true, \"left\": {\"band0\": {\"frequency\": 0}}, \"right\": {}}}}",
         "eq.txt: left.band0: needs a frequency below 24000 Hz, a q above 0 and a gain within 200 dB"},
        {"RIFF\x24\x08\0\0WAVEfmt ", "eq.txt: not a preset: looks like a WAVE audio file"},
    };
    for (const auto& row : rows) {
        std::string reason;
        TPresetSettings settings;
        std::string text = row.text;
        if (text.starts_with("RIFF")) text.append(8, '\0');
        EXPECT_FALSE(ParsePresetText(text, "eq.txt", settings, reason)) << row.text;
        EXPECT_EQ(reason, row.reason) << row.text;
    }
    std::string reason, binary("31 Hz\0\x01", 7);
    TPresetSettings settings;
    EXPECT_FALSE(ParsePresetText(binary, "eq.txt", settings, reason));
    EXPECT_EQ(reason, "eq.txt: not a preset: looks like binary data");
}

// Only num-bands bands count (a wild count reads all 32); muted and Off
// bands are passed over, a type the tool does not know is told.
TEST(ParametricPresets, EasyEffectsBandsCountAsTheProgramRunsThem) {
    auto preset = [](const char* count, const char* secondType, const char* mute) {
        return std::string("{\"output\": {\"equalizer#0\": {\"num-bands\": ") + count +
               ", \"left\": {\"band0\": {\"frequency\": 1000, \"gain\": 2.4, \"q\": 30, \"type\": \"Bell\"}, "
               "\"band1\": {\"frequency\": 62, \"gain\": -4.8, \"q\": 30, \"type\": \"" +
               secondType + "\", \"mute\": " + mute + "}}, \"right\": {}}}}";
    };
    const TBandLevels first = {50, 50, 50, 50, 50, 40, 50, 50, 50}, both = {50, 70, 50, 50, 50, 40, 50, 50, 50};
    const struct {
        std::string text;
        TBandLevels levels;
        const char* note;
    } rows[] = {
        {preset("2", "Bell", "false"), both, ""},
        {preset("1", "Bell", "false"), first, ""},
        {preset("1e300", "Bell", "false"), both, ""},
        {preset("-3", "Bell", "false"), both, ""},
        {preset("2", "Bell", "true"), first, ""},
        {preset("2", "Off", "false"), first, ""},
        {preset("2", "Resonance", "false"), first, "eq.txt: left.band1: a Resonance band is not applied"},
    };
    for (const auto& row : rows) {
        std::string reason;
        auto settings = Parsed(row.text, reason);
        EXPECT_EQ(settings.levels, row.levels) << row.text << ": " << reason;
        EXPECT_FALSE(settings.preampDb);
        EXPECT_TRUE(!*row.note || HasNote(settings, row.note)) << row.text;
    }
}

TEST(ParametricPresets, IncludeFindsFilesBesideTheIncluderAndStopsLoops) {
    testsupport::TScratchDir dir;
    testsupport::WriteBytes(dir.File("bass.txt"), "Filter: ON PK Fc 62 Hz Gain 4.8 dB Q 30\n");
    testsupport::WriteBytes(dir.File("main.txt"), "Include: bass.txt\nPreamp: -2 dB\n");
    testsupport::WriteBytes(dir.File("loop-a.txt"), "Include: loop-b.txt\n");
    testsupport::WriteBytes(dir.File("loop-b.txt"), "Preamp: 1 dB\n\nInclude: loop-a.txt\n");
    testsupport::WriteBytes(dir.File("bad.txt"), "\nFilter: ON PK Fc 62 Hz\n");
    testsupport::WriteBytes(dir.File("uses-bad.txt"), "Include: bad.txt\n");
    for (int depth = 0; depth < 10; ++depth)
        testsupport::WriteBytes(dir.File("deep" + std::to_string(depth) + ".txt"),
                                "Include: deep" + std::to_string(depth + 1) + ".txt\n");
    testsupport::WriteBytes(dir.File("deep10.txt"), "Preamp: 1 dB\n");
    TPresetSettings settings;
    std::string reason;
    ASSERT_TRUE(LoadPreset(dir.File("main.txt"), settings, reason)) << reason;
    EXPECT_EQ(settings.levels, (TBandLevels{50, 30, 50, 50, 50, 50, 50, 50, 50}));
    EXPECT_EQ(settings.preampDb, -2);
    EXPECT_FALSE(LoadPreset(dir.File("loop-a.txt"), settings, reason));
    EXPECT_EQ(reason, dir.File("loop-b.txt") + ":3: Include: loop-a.txt is already being read (an Include loop)");
    EXPECT_FALSE(LoadPreset(dir.File("uses-bad.txt"), settings, reason));
    EXPECT_EQ(reason, dir.File("bad.txt") + ":2: a PK filter needs a Gain");
    EXPECT_FALSE(LoadPreset(dir.File("deep0.txt"), settings, reason));
    EXPECT_EQ(reason, dir.File("deep8.txt") + ":1: Include: more than 8 files deep");
    testsupport::WriteBytes(dir.File("device.txt"), "Include: /dev/null\n");
    EXPECT_FALSE(LoadPreset(dir.File("device.txt"), settings, reason));
    EXPECT_EQ(reason, dir.File("device.txt") + ":1: Include: /dev/null is not a regular file");
    testsupport::WriteBytes(dir.File("missing.txt"), "Include: none.txt\n");
    EXPECT_FALSE(LoadPreset(dir.File("missing.txt"), settings, reason));
    EXPECT_EQ(reason, dir.File("missing.txt") + ":1: Include: " + dir.File("none.txt") +
                          ": cannot be opened: No such file or directory");
}

TEST(ParametricPresets, NotesTellLimitsPartsNotAppliedAndTheDeparture) {
    std::string reason;
    auto riaa = Parsed("GraphicEQ: 20 19.3; 31 18.5; 62 13; 125 8; 250 0; 4000 0; 8000 -13.7", reason);
    EXPECT_EQ(riaa.levels, (TBandLevels{0, 0, 17, 50, 50, 50, 50, 50, 100})) << reason;
    EXPECT_TRUE(HasNote(riaa, "eq.txt: 31 Hz: +18.5 dB limited to +12 dB"));
    EXPECT_TRUE(HasNote(riaa, "eq.txt: 62 Hz: +13.0 dB limited to +12 dB"));
    EXPECT_TRUE(HasNote(riaa, "eq.txt: 8.0 kHz: -13.7 dB limited to -12 dB"));
    EXPECT_FALSE(HasNote(riaa, "125 Hz: +"));
    auto exact = Parsed("GraphicEQ: 31 2.4; 62 2.4; 125 2.4; 250 2.4; 500 2.4; 1000 2.4; 2000 2.4; 4000 2.4; 8000 2.4",
                        reason);
    EXPECT_EQ(exact.notes, (std::vector<std::string>{"eq.txt: the nine bands follow the file's curve within 0.0 dB "
                                                     "from 31 Hz to 8 kHz"}));
    // Between centres: a 700 Hz point of 6 dB the nine bands miss; the grid
    // point nearest it, 705.9 Hz, lies 5.86 dB under it.
    auto peak = Parsed("GraphicEQ: 500 0; 700 6; 1000 0", reason);
    EXPECT_TRUE(HasNote(peak, "within 5.9 dB from 31 Hz to 8 kHz (the most at 706 Hz)")) << peak.notes.back();
    auto parts = Parsed("Device: Speakers\nFilter: ON PK Fc 1000 Hz Gain 3 dB Q 1\nChannel: L\nPreamp: -2 dB\n"
                        "Delay: 10 ms\nConvolution: room.wav",
                        reason);
    EXPECT_FALSE(parts.preampDb);
    EXPECT_TRUE(HasNote(parts, "eq.txt:1: 'Device:' is not applied"));
    EXPECT_TRUE(HasNote(parts, "eq.txt:4: a Preamp within a Channel: section is not applied"));
    EXPECT_TRUE(HasNote(parts, "eq.txt:5: 'Delay:' is not applied"));
    EXPECT_TRUE(HasNote(parts, "eq.txt:6: 'Convolution:' is not applied"));
}

// The file's settings go into the request; the notes reach standard error
// even under -q.
TEST(ParametricPresets, ToolAppliesTheFilesSettingsAndTellsItsNotes) {
    std::string path = std::string(PRESET_FIXTURES) + "/apo-config.txt";
    std::vector<const char*> argv = {"tavrelle-cli", "-q", "--preset", path.c_str(), "--save-preset", "x.txt"};
    TCliOptions options;
    std::ostringstream out, err;
    ASSERT_FALSE(ParseCommandLine(int(argv.size()), argv.data(), options, out, err)) << err.str();
    EXPECT_EQ(options.request.preampDb, -5.5);
    EXPECT_EQ(options.request.channelLevels.size(), 2u);
    EXPECT_EQ(options.request.levels[1], 0);
    // preset_filters.py works out the +17.0 dB from the file on its own.
    EXPECT_NE(err.str().find("tavrelle-cli: " + path + ": 62 Hz: +17.0 dB limited to +12 dB\n"), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find(path + ":16: 'Copy:' is not applied"), std::string::npos) << err.str();
    auto saved = RunTool({"--preset", path, "--save-preset", "-"});
    EXPECT_EQ(saved.status, 1);
    EXPECT_NE(saved.err.find("--preset-format tavrelle holds nine bands only, not a preamp or channels"),
              std::string::npos)
        << saved.err;
}

// A --preamp given on the command line takes the place of the file's
// Preamp (-5.5 dB), 0 dB too; the file's channels stay.
TEST(ParametricPresets, CommandLinePreampTakesThePlaceOfTheFiles) {
    std::string path = std::string(PRESET_FIXTURES) + "/apo-config.txt";
    for (auto [given, expected] : {std::pair{"-2", -2.0}, {"0", 0.0}, {"7.5", 7.5}}) {
        SCOPED_TRACE(given);
        std::vector<const char*> argv = {"tavrelle-cli", "-q", "--preset", path.c_str(), "--preamp", given,
                                         "--save-preset", "x.txt"};
        TCliOptions options;
        std::ostringstream out, err;
        ASSERT_FALSE(ParseCommandLine(int(argv.size()), argv.data(), options, out, err)) << err.str();
        EXPECT_EQ(options.request.preampDb, expected);
        EXPECT_EQ(options.request.channelLevels.size(), 2u);
    }
}

TPresetSettings RandomSettings(std::mt19937& random, bool preamp, std::vector<unsigned> channels) {
    std::uniform_int_distribution<int> position(0, 100);
    TPresetSettings settings;
    for (auto& level : settings.levels) level = std::int16_t(position(random));
    if (preamp) settings.preampDb = std::round(std::uniform_real_distribution<double>(-20, 5)(random) * 100) / 100;
    for (unsigned channel : channels)
        for (auto& level : settings.channelLevels[channel]) level = std::int16_t(position(random));
    return settings;
}

TEST(ParametricPresets, WrittenPresetsReadBackToTheSameSettings) {
    testsupport::TScratchDir dir;
    std::mt19937 random(24);
    const struct {
        TPresetFormat format;
        const char* name;
        std::vector<unsigned> channels;
    } formats[] = {
        {TPresetFormat::GraphicEq, "graphiceq", {1, 4}},
        {TPresetFormat::Apo, "apo", {0, 5}},
        {TPresetFormat::EasyEffects, "easyeffects", {1}},
    };
    std::vector<TPresetSettings> cases;
    for (int ends : {0, 100}) {
        TPresetSettings extreme;
        extreme.levels.fill(std::int16_t(ends));
        cases.push_back(extreme);
    }
    TPresetSettings alternating;
    for (int band = 0; band < kBandCount; ++band) alternating.levels[band] = band % 2 ? 0 : 100;
    alternating.channelLevels[1] = {0, 100, 0, 100, 0, 100, 0, 100, 0};
    cases.push_back(alternating);
    for (int i = 0; i < 60; ++i) cases.push_back(RandomSettings(random, i % 2, i % 3 ? std::vector<unsigned>{} : std::vector<unsigned>{1}));
    for (const auto& format : formats) {
        auto wide = RandomSettings(random, true, format.channels);
        cases.push_back(wide);
        for (const auto& settings : cases) {
            std::string file = dir.File(std::string("saved.") + format.name), reason;
            ASSERT_TRUE(SavePreset(file, settings, reason, format.format)) << reason;
            TPresetSettings back;
            ASSERT_TRUE(LoadPreset(file, back, reason)) << format.name << ": " << reason;
            EXPECT_EQ(back.levels, settings.levels) << format.name;
            EXPECT_EQ(back.channelLevels, settings.channelLevels) << format.name;
            ASSERT_EQ(bool(back.preampDb), bool(settings.preampDb)) << format.name;
            if (settings.preampDb) {
                EXPECT_NEAR(*back.preampDb, *settings.preampDb, 1e-9) << format.name;
            }
            for (const auto& note : back.notes) EXPECT_EQ(note.find("limited"), std::string::npos) << note;
        }
        cases.pop_back();
    }
    TPresetSettings third;
    third.channelLevels[2] = kFlatLevels;
    std::string reason;
    EXPECT_FALSE(SavePreset(dir.File("x.json"), third, reason, TPresetFormat::EasyEffects));
    EXPECT_EQ(reason, "an EasyEffects preset holds a left and a right channel only");
}

TEST(ParametricPresets, WrittenFilesAreInThePrograms) {
    TPresetSettings settings;
    settings.levels = {0, 25, 50, 50, 50, 50, 50, 75, 100};
    settings.preampDb = -6.1;
    std::string apo = FormatApoText(settings);
    EXPECT_NE(apo.find("\nPreamp: -6.10 dB\nFilter 1: ON PK Fc 31 Hz Gain "), std::string::npos) << apo;
    EXPECT_NE(apo.find("\nFilter 9: ON PK Fc 8000 Hz Gain -"), std::string::npos) << apo;
    testsupport::TScratchDir dir;
    auto json = RunTool({"--levels", "0,25,50,50,50,50,50,75,100", "--preset-format", "easyeffects", "--save-preset", "-"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"equalizer#0\": {"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"plugins_order\": [\n            \"equalizer#0\"\n        ]"), std::string::npos);
    EXPECT_NE(json.out.find("\"type\": \"Bell\""), std::string::npos);
    EXPECT_NE(json.out.find("\"split-channels\": false"), std::string::npos);
}

}  // namespace
