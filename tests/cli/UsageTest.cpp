// What tavrelle-cli says to a user who asks for help or gets the usage wrong.
#include <gtest/gtest.h>
#include <sched.h>

#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Presets.h"
#include "TestSupport.h"

using testsupport::RunTool;

namespace {

TEST(UsageTest, HelpFitsEightyColumns) {
    auto help = RunTool({"--help"});
    ASSERT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_GT(count, 20) << help.out;
    // Wrapping keeps every word of a long description.
    EXPECT_NE(help.out.find("follows the sliders at\n"
                            "                              every band, with no delay and no padding\n"),
              std::string::npos)
        << help.out;
}


// Phrases of the option parser's own messages, none of which the tool shows.
const char* const kParserPhrases[] = {"required",      "received",       "not expected", "excludes",
                                      "Expected",      "At Most",        "At least",     "Could not convert",
                                      "not in range",  "allowed value",  "true/false",   "Run with --help",
                                      " TEXT",         " UINT",          " INT",         "flag override",
                                      "(see --help)",  "Value "};

struct TUsageCase {
    std::vector<std::string> args;
    const char* line;  // after "tavrelle-cli: "
};

TEST(UsageTest, ParserRefusalsAreOurSentencesNamingTheOption) {
    const TUsageCase cases[] = {
        {{"--foo", "a.wav", "b.wav"}, "unknown option --foo; see tavrelle-cli --help"},
        {{"--foo=3", "a.wav", "b.wav"}, "unknown option --foo; see tavrelle-cli --help"},
        {{"-x", "a.wav", "b.wav"}, "unknown option -x; see tavrelle-cli --help"},
        {{"a.wav", "b.wav", "--gains"},
         "--gains takes 9 comma-separated values from -12 to 12, e.g. --gains=6,4,2,0,-3,0,3,-6,-12"},
        {{"a.wav", "b.wav", "--levels"},
         "--levels takes 9 comma-separated values from 0 to 100, e.g. --levels=0,10,20,30,50,70,80,90,100"},
        {{"--gains=6,4,2", "a.wav", "b.wav"}, "--gains takes 9 comma-separated values, got 3"},
        {{"--gains=0,0,0,0,0,0,0,0,0,0", "a.wav", "b.wav"}, "--gains takes 9 comma-separated values, got 10"},
        {{"--levels=50", "a.wav", "b.wav"}, "--levels takes 9 comma-separated values, got 1"},
        {{"--gains=0,0,0,0,0,0,0,0,0", "--gains=0,0,0,0,0,0,0,0,0", "a.wav", "b.wav"}, "--gains is given more than once"},
        {{"-j", "2", "--jobs", "3", "--output-dir", "d", "a.wav"}, "-j is given more than once"},
        {{"--levels=50,50,50,50,50,50,50,50,50", "--preset", "flat", "a.wav", "b.wav"},
         "--levels, --gains and --preset: give one of them"},
        {{"--threads", "0", "a.wav", "b.wav"}, "--threads takes a number of threads from 1 to 64"},
        {{"--threads", "two", "a.wav", "b.wav"}, "--threads takes a number of threads from 1 to 64"},
        {{"-j", "0", "--output-dir", "d", "a.wav"}, "-j takes a number of runs at a time from 1 to 1024"},
        {{"--output-dir", "d", "a.wav", "-j"}, "-j takes a number of runs at a time from 1 to 1024"},
        {{"--plot", "p.svg", "--rate", "fast"}, "--rate takes a sample rate from 100 to 4294967295 Hz"},
        {{"--design", "fancy", "a.wav", "b.wav"}, "--design takes classic or precise"},
        {{"a.wav", "b.wav", "--plot"}, "--plot takes the name of an SVG file, e.g. --plot=response.svg"},
        {{"a.wav", "b.wav", "--output-dir"}, "--output-dir takes a folder's name"},
        {{"--levels=50,50,50,50,50,50,50,50,50", "--info"}, "--info takes a file name"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        auto result = RunTool(c.args);
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.err, std::string("tavrelle-cli: ") + c.line + "\n") << shown;
        for (const char* phrase : kParserPhrases) EXPECT_EQ(result.err.find(phrase), std::string::npos) << shown;
    }
}

// Levels of 6, 9.12, -12, 0.48, 1.2, 12, -2.4, 7.2 and 0 dB: 50 - gain / 0.24.
const TBandLevels kSignedLevels = {{25, 12, 100, 48, 45, 0, 60, 20, 50}};

TEST(UsageTest, GainListsTakePlusSignsAndBlanksAroundCommas) {
    const char* const lists[] = {
        "6,9.12,-12,0.48,1.2,12,-2.4,7.2,0",
        "+6,+9.12,-12,+0.48,+1.2,+12,-2.4,+7.2,+0",
        "+6, +9.12, -12, +0.48, +1.2, +12, -2.4, +7.2, 0",
        " 6 ,9.12\t, -12,0.48 ,1.2,12,-2.4,7.2,0 ",
    };
    for (const char* list : lists) {
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_TRUE(ParseGainList(list, levels, reason)) << list << ": " << reason;
        EXPECT_EQ(levels, kSignedLevels) << list;
    }
    for (const char* bad : {"+-6,0,0,0,0,0,0,0,0", "++6,0,0,0,0,0,0,0,0", "+,0,0,0,0,0,0,0,0", "6 6,0,0,0,0,0,0,0,0"}) {
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_FALSE(ParseGainList(bad, levels, reason)) << bad;
    }
}

TEST(UsageTest, SavedPresetGainsAreTakenBackByGains) {
    std::string text = FormatPresetText(kSignedLevels), list;
    // "31    Hz   +6.00 dB   # position 25": the third word of each line.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#")) continue;
        std::istringstream words(line);
        std::string frequency, hz, gain;
        words >> frequency >> hz >> gain;
        list += (list.empty() ? "" : ", ") + gain;
    }
    TBandLevels levels = kFlatLevels;
    std::string reason;
    ASSERT_TRUE(ParseGainList(list, levels, reason)) << list << ": " << reason;
    EXPECT_EQ(levels, kSignedLevels) << list;
}

TEST(UsageTest, PresetFileMayBeginWithAByteOrderMark) {
    std::string text = FormatPresetText(kSignedLevels);
    const std::string kMark = "\xEF\xBB\xBF";
    const std::string handWritten = "31 25\n62 12\n125 -12 dB\n250 48\n500 45\n1000 0\n2000 60\n4000 20\n8000 50\n";
    for (const std::string& withMark : {kMark + text, kMark + handWritten}) {
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_TRUE(ParsePresetText(withMark, "marked", levels, reason)) << reason;
        EXPECT_EQ(levels, kSignedLevels);
    }
    TBandLevels levels = kFlatLevels;
    std::string reason;
    // Only at the very start: a mark further on is not a band frequency.
    EXPECT_FALSE(ParsePresetText("\n\xEF\xBB\xBF" + text, "marked", levels, reason));
}

TEST(UsageTest, PlotNamesEndInSvgOrAreStandardOutput) {
    testsupport::TScratchDir dir;
    testsupport::WriteBytes(dir.File("old.png"), "an earlier picture");
    const struct {
        const char* option;
        const char* name;
        bool accepted;
    } rows[] = {
        {"--plot", "p.svg", true},         {"--plot", "P.SVG", true},        {"--plot", "p.Svg", true},
        {"--plot", "-", true},             {"--plot-designs", "d.sVg", true}, {"--plot", "old.png", false},
        {"--plot", "p", false},            {"--plot", ".svg", false},         {"--plot", "p.svg.txt", false},
        {"--plot", "psvg", false},         {"--plot-designs", "d.png", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.option) + " " + row.name);
        auto before = dir.Snapshot();
        auto result = RunTool({row.option, row.name, "--rate", "44100"}, {.workingFolder = dir.path()});
        if (row.accepted) {
            EXPECT_EQ(result.status, 0) << result.err;
            if (std::string(row.name) == "-") EXPECT_NE(result.out.find("<svg"), std::string::npos);
            else EXPECT_TRUE(testsupport::Exists(dir.File(row.name)));
            continue;
        }
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, std::string("tavrelle-cli: ") + row.option +
                                  " writes an SVG picture: give a name ending in .svg (not " + row.name +
                                  "), or - for standard output\n");
        EXPECT_EQ(dir.Snapshot(), before);
    }
    EXPECT_EQ(testsupport::ReadText(dir.File("old.png")), "an earlier picture");
}

unsigned AffinityCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return unsigned(CPU_COUNT(&set));
}

TEST(UsageTest, BatchRunsOnePerCoreAtATimeAndEachFileTakesTheGivenThreads) {
    const struct {
        std::vector<std::string> args;
        unsigned parallelRuns;
        unsigned threads;
    } rows[] = {
        {{}, AffinityCores(), 1},
        {{"-j", "5"}, 5, 1},
        {{"--threads", "3"}, AffinityCores(), 3},
        {{"--threads=2", "-j", "4"}, 4, 2},
        {{"--threads", "1"}, AffinityCores(), 1},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"tavrelle-cli"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        for (const char* rest : {"--output-dir", "out", "a.wav", "b.wav"}) args.push_back(rest);
        std::vector<const char*> argv;
        for (const auto& a : args) argv.push_back(a.c_str());
        TCliOptions options;
        std::ostringstream out, err;
        ASSERT_FALSE(ParseCommandLine(int(argv.size()), argv.data(), options, out, err)) << err.str();
        TBatchRequest batch = MakeBatchRequest(options);
        EXPECT_EQ(batch.parallelRuns, row.parallelRuns) << args.size();
        for (std::size_t i = 0; i < batch.inputs.size(); ++i)
            EXPECT_EQ(BatchFileRequest(batch, i).threads, row.threads) << args.size() << " file " << i;
        EXPECT_EQ(batch.inputs.size(), 2u);
    }
}

}  // namespace
