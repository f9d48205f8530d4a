// tavrelle-cli run as a user runs it: exit codes, the one-file form, batches,
// the clipping report, --info and presets through files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "ExitStatus.h"
#include "RunWarnings.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::WriteBytes;

namespace {

struct TWaveShape {
    std::uint16_t bits = 16;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint32_t frames = 1000;
    double amplitude = 0.3;  // of full scale
    std::uint32_t seed = 1;
};

// A canonical PCM file of noise with a few tones.
TBytes MakeWaveBytes(const TWaveShape& shape) {
    std::uint32_t dataSize = shape.frames * (shape.channels * shape.bits / 8);
    TBytes data;
    std::mt19937 noise(shape.seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::uint32_t f = 0; f < shape.frames; ++f)
        for (int c = 0; c < shape.channels; ++c) {
            double tone = 0.5 * std::sin(f * 0.01 * (c + 1)) + 0.3 * std::sin(f * 0.37);
            double v = std::clamp(shape.amplitude * (tone + 0.2 * uniform(noise)), -1.0, 1.0);
            if (shape.bits == 8) {
                data.push_back(std::uint8_t(std::lround(128 + v * 127)));
            } else {
                auto bits = std::uint16_t(std::int32_t(std::lround(v * 32767)));
                data.push_back(std::uint8_t(bits));
                data.push_back(std::uint8_t(bits >> 8));
            }
        }
    return testsupport::WaveBytes(CanonicalWaveHeader(shape.bits, shape.channels, shape.rate, dataSize), data);
}

const std::string kGains = "--gains=6,4,2,0,-3,0,3,-6,-12";

// name + i + ".wav", built so that GCC 12 raises no false -Wrestrict warning.
std::string Numbered(std::string name, std::size_t i) {
    name += std::to_string(i);
    name += ".wav";
    return name;
}

int CountLines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

class ToolTest : public ::testing::Test {
protected:
    std::string Wave(const std::string& name, const TWaveShape& shape = {}) {
        WriteBytes(dir.File(name), MakeWaveBytes(shape));
        return dir.File(name);
    }
    testsupport::TScratchDir dir;
};

TEST_F(ToolTest, OneFileRunExitsZeroWithTheFormatLineAndWritesTheOutput) {
    std::string in = Wave("in.wav", {.bits = 16, .channels = 2, .rate = 44100, .frames = 1000});
    auto result = RunTool({"--design", "classic", kGains, in, dir.File("out.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "16-bit STEREO at 44100Hz. (4000 bytes)\n");
    // The 64 taps leave the raised 31 Hz band near 0 dB, and say so.
    EXPECT_TRUE(std::regex_match(result.err, std::regex("tavrelle-cli: the 64-tap classic design misses the 31 Hz band by "
                                                        "\\d+\\.\\d dB at 44100 Hz; --design precise follows the sliders\n")))
        << result.err;
    EXPECT_EQ(ReadBytes(dir.File("out.wav")).size(), 44u + 4 * 1024);
}

struct TWarningCase {
    const char* name;
    const char* input;   // in the scratch folder
    const char* output;
    const char* warning;
    const char* reason;  // in parentheses after the warning; null for none
    // Only the reason's end is pinned: the name, after whatever the
    // system says of it.
    bool reasonEndsOnly = false;
};

// A refused input exits 1, one that could not be opened 3 (worth a retry).
TEST_F(ToolTest, OneFileRunEndingWithAWarningExitsByItsKind) {
    Wave("in.wav");
    WriteBytes(dir.File("text.wav"), "not a wave file at all, just some text bytes here.");
    TBytes unhandled = MakeWaveBytes({.bits = 16, .channels = 2, .frames = 10});
    unhandled[32] = 2;  // blockAlign: half a frame
    WriteBytes(dir.File("half.wav"), unhandled);
    fs::create_directory(dir.File("folder"));
    const TWarningCase cases[] = {
        {"missing input", "nothere.wav", "out.wav", kInputNotOpenedWarning, "No such file or directory: nothere.wav"},
        {"not a wave file", "text.wav", "out.wav", kInputNotAudioWarning, "not RIFF/WAVE or RF64: text.wav"},
        {"sample format not handled", "half.wav", "out.wav", kUnhandledFormatWarning,
         "block align 2, not 4: half.wav"},
        {"same name", "in.wav", "in.wav", kSameFilesWarning, nullptr},
        {"same file spelt with ./", "in.wav", "./in.wav", kSameFilesWarning, nullptr},
        {"output is a folder", "in.wav", "folder", kOutputNotOpenedWarning, "folder", true},
        {"output in a missing folder", "in.wav", "none/out.wav", kOutputNotOpenedWarning,
         "No such file or directory: none/out.wav"},
    };
    for (const auto& c : cases) {
        auto before = ReadBytes(dir.File(c.input));
        auto result = RunTool({c.input, c.output}, {.workingFolder = dir.path()});
        bool retry = c.warning == kInputNotOpenedWarning || c.warning == kOutputNotOpenedWarning;
        EXPECT_EQ(result.status, retry ? kExitRetry : kExitRefused) << c.name;
        std::string line = std::string("File Error: ") + c.warning;
        if (c.reasonEndsOnly) {
            EXPECT_TRUE(result.err.starts_with(line + " (")) << c.name << ": " << result.err;
            EXPECT_TRUE(result.err.ends_with(std::string(c.reason) + ")\n")) << c.name << ": " << result.err;
        } else {
            std::string reason = c.reason ? std::string(" (") + c.reason + ")" : "";
            EXPECT_EQ(result.err, line + reason + "\n") << c.name;
        }
        EXPECT_EQ(ReadBytes(dir.File(c.input)), before) << c.name;
    }
    EXPECT_FALSE(testsupport::Exists(dir.File("out.wav")));
}

// A shell passes any name through once it is quoted; the tool takes it as
// it stands, be it a pattern to a shell, a bracket, a space or a leading
// dash after "--", for the input as for the output. Each run equals the
// one on plain names.
// The plot and the preset never land on a file the tool reads or writes,
// nor on each other, under any spelling of its name.
TEST_F(ToolTest, PlotAndPresetThatWouldReplaceAnotherFileAreBadUsage) {
    std::string in = Wave("in.wav");
    std::string svgInput = Wave("song.svg");
    WriteBytes(dir.File("old.svg"), "an earlier picture");
    std::string out = dir.File("o.svg");
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } rows[] = {
        {{"--plot", dir.File("p.svg"), "--save-preset", dir.File("p.svg"), "--rate", "44100"},
         "--plot and --save-preset name the same file"},
        {{"--plot", dir.File("old.svg"), "--save-preset", dir.path() + "/./old.svg", "--rate", "44100"},
         "--plot and --save-preset name the same file"},
        {{"--plot", svgInput, svgInput, dir.File("x.wav")}, "--plot would replace the input " + svgInput},
        {{"--plot", out, in, out}, "--plot would replace the output " + out},
        {{"--save-preset", out, in, out}, "--save-preset would replace the output " + out},
        {{"--save-preset", dir.File("b/in.wav"), "--output-dir", dir.File("b"), in},
         "--save-preset would replace the output " + dir.File("b/in.wav")},
    };
    auto before = dir.Snapshot();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto result = RunTool(row.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tavrelle-cli: " + row.reason + "\n");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(dir.Snapshot(), before);
}

TEST_F(ToolTest, WritesAndReadsAnyNameAsItStands) {
    Wave("in.wav");
    auto run = [&](const std::string& in, const std::string& out) {
        auto result = RunTool({kGains, "--", in, out}, {.workingFolder = dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        return std::pair{result.out, ReadBytes(dir.File(out))};
    };
    const auto writtenPlain = run("in.wav", "plain.wav"), readPlain = run("plain.wav", "again.wav");
    const std::vector<std::string> names = {"take?.wav", "a*b.wav", "*.wav", "*", "[ab].wav", "two words.wav",
                                            "-lead.wav", "--", "?"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run("in.wav", name), writtenPlain);
        EXPECT_EQ(run(name, "again.wav"), readPlain);
    }
    std::set<std::string> entries = {"in.wav", "plain.wav", "again.wav"};
    entries.insert(names.begin(), names.end());
    EXPECT_EQ(dir.Entries(), entries) << "a name taken as a pattern, or a temporary left behind";
}

TEST_F(ToolTest, BadUsageExitsTwoWithOneLineAndTouchesNoFile) {
    std::string in = Wave("in.wav");
    WriteBytes(dir.File("old.wav"), "an earlier output");
    WriteBytes(dir.File("bad.preset"), "31 0 dB\n62 banana\n");
    std::string out = dir.File("old.wav");
    const std::vector<std::vector<std::string>> cases = {
        {"--levels", "1,2,3", in, out},
        {"--levels", "50,50,50,50,50,50,50,50,101", in, out},
        {"--gains", "0,0,0,0,0,0,0,0,12.5", in, out},
        {"--gains", "0,0,0,0,x,0,0,0,0", in, out},
        {"--levels", "50,50,50,50,50,50,50,50,50", "--gains", "0,0,0,0,0,0,0,0,0", in, out},
        {"--no-such-option", in, out},
        {in},
        {in, out, dir.File("third.wav")},
        {},
        {"--rate", "44100", in, out},
        {"--plot", dir.File("p.svg"), "--rate", "44100", in, out},
        {"--plot", dir.File("p.svg")},
        {"--plot", in, in, out},
        {"--save-preset", in, in, out},
        {"-j", "2", in, out},
        {"--output-dir", dir.File("old.wav"), in},
        {"--output-dir", dir.File("batch")},
        {"--preset", "no-such-preset", in, out},
        {"--preset", dir.File("bad.preset"), in, out},
        {"--info", in, "--levels", "50,50,50,50,50,50,50,50,50"},
        {"--list-presets", in, out},
        {"--plot", dir.File("p.svg"), "--rate", "50"},
        {"--output-dir", "", in},
        {"--plot", "", in, out},
        {"--info", ""},
        {"--preset", "", in, out},
        {"--save-preset", "", in, out},
    };
    auto before = dir.Snapshot();
    for (const auto& args : cases) {
        auto result = RunTool(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(result.status, 2) << shown << "\n" << result.err;
        EXPECT_EQ(CountLines(result.err), 1) << shown << "\n" << result.err;
        EXPECT_EQ(result.err.rfind("tavrelle-cli: ", 0), 0u) << shown;
        EXPECT_EQ(result.out, "") << shown;
    }
    EXPECT_EQ(dir.Snapshot(), before);
}

// Each way of giving the files wrong is told in its own words.
TEST_F(ToolTest, BadUsageOfFilesAndPlotsSaysWhatIsWrong) {
    std::string in = Wave("in.wav");
    WriteBytes(dir.File("old.wav"), "an earlier output");
    std::string out = dir.File("out.wav"), svg = dir.File("p.svg");
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } rows[] = {
        {{}, "INPUT and OUTPUT are missing (nothing to do)"},
        {{"--output-dir", dir.File("b")}, "--output-dir needs at least one INPUT"},
        {{"--output-dir", dir.File("old.wav"), in}, "--output-dir: " + dir.File("old.wav") + " is not a directory"},
        {{"-j", "2", in, out}, "-j goes with --output-dir DIR INPUT..."},
        {{in}, "OUTPUT is missing (or give --output-dir DIR for a batch)"},
        {{in, out, dir.File("third.wav")},
         "too many file names: INPUT OUTPUT, or --output-dir DIR INPUT... for a batch"},
        {{"--rate", "44100", in, out}, "--rate goes with --plot FILE.svg or --save-ir FILE.wav"},
        {{"--plot", svg, "--rate", "44100", in, out}, "--rate: a run's plot takes the input's sample rate"},
        {{"--plot", svg}, "--plot without a run needs --rate HZ"},
        {{"--plot", svg, "--output-dir", dir.File("b"), in}, "--plot with a batch needs --rate HZ"},
        {{"--plot", svg, "--plot-designs", dir.File("d.svg"), "--rate", "44100"},
         "--plot and --plot-designs: give one of them"},
        {{"--preset-curve", "Cut 12", in, out}, "--preset-curve goes with --preset FILE (an Audacity curve file)"},
    };
    auto before = dir.Snapshot();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto result = RunTool(row.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tavrelle-cli: " + row.reason + "\n");
    }
    EXPECT_EQ(dir.Snapshot(), before);
}

TEST_F(ToolTest, BadPresetReasonNamesTheFileAndLine) {
    std::string in = Wave("in.wav");
    WriteBytes(dir.File("bad.preset"), "# comment\n31 0 dB\n62 banana\n");
    auto result = RunTool({"--preset", dir.File("bad.preset"), in, dir.File("out.wav")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(dir.File("bad.preset") + ":3: 'banana'"), std::string::npos) << result.err;
}

TEST_F(ToolTest, HelpAndVersionExitZero) {
    auto help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("tavrelle-cli [SETTINGS] [-q] INPUT OUTPUT"), std::string::npos);
    EXPECT_NE(help.out.find("--output-dir DIR\n               INPUT..."), std::string::npos);
    auto version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tavrelle-cli ", 0), 0u);
}

std::vector<TWaveShape> MixedBatch() {
    std::vector<TWaveShape> shapes;
    const std::uint16_t formats[][2] = {{8, 1}, {8, 2}, {16, 1}, {16, 2}};
    const std::uint32_t rates[] = {8000, 11025, 22050, 44100, 48000, 96000};
    const std::uint32_t lengths[] = {0, 1, 255, 256, 257, 3000, 20000};
    std::uint32_t seed = 1;
    for (auto& f : formats)
        for (std::uint32_t i = 0; i < 7; ++i)
            shapes.push_back({.bits = f[0], .channels = f[1], .rate = rates[(seed + i) % 6], .frames = lengths[i],
                             .amplitude = 0.2 + 0.1 * (i % 8), .seed = seed++});
    return shapes;
}

TEST_F(ToolTest, BatchOutputsEqualTheOneFileRunsByteForByte) {
    fs::create_directories(dir.File("in"));
    fs::create_directories(dir.File("single"));
    std::vector<std::string> args = {"--design", "classic", kGains, "-j", "5", "--output-dir", dir.File("batch")};
    auto shapes = MixedBatch();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        std::string name = Numbered("in/f", i);
        Wave(name, shapes[i]);
        args.push_back(dir.File(name));
    }
    auto batch = RunTool(args);
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(CountLines(batch.out), int(shapes.size()));
    EXPECT_NE(batch.err.find(std::to_string(shapes.size()) + " of " + std::to_string(shapes.size()) + " files written"),
              std::string::npos);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        std::string name = Numbered("f", i);
        auto single = RunTool({"--design", "classic", kGains, dir.File("in/" + name), dir.File("single/" + name)});
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_NE(batch.out.find(dir.File("in/" + name) + " -> " + dir.File("batch/" + name) + ": " +
                                 single.out.substr(0, single.out.size() - 1) + "\n"),
                  std::string::npos)
            << name;
        EXPECT_EQ(ReadBytes(dir.File("batch/" + name)), ReadBytes(dir.File("single/" + name))) << name;
    }
}

TEST_F(ToolTest, BatchOnATerminalShowsOneProgressLineAndEveryResult) {
    std::vector<std::string> args = {"-j", "3", "--output-dir", dir.File("out")};
    for (int i = 0; i < 9; ++i) args.push_back(Wave(Numbered("t", i), {.frames = 20000u + 5000u * i}));
    auto result = RunTool(args, {.onTerminal = true});
    ASSERT_EQ(result.status, 0) << result.out;
    std::regex bar(R"(\r(\d+)/9 files +(\d+) % \[[#.]{30}\])");
    int bars = 0, lastFiles = 0;
    for (std::sregex_iterator it(result.out.begin(), result.out.end(), bar), end; it != end; ++it, ++bars) {
        int files = std::stoi((*it)[1]), percent = std::stoi((*it)[2]);
        EXPECT_GE(files, lastFiles);
        EXPECT_LE(percent, 100);
        lastFiles = files;
    }
    EXPECT_GT(bars, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(result.out.find("\r\033[K" + dir.File(Numbered("t", i)) + " -> "), std::string::npos) << i;
    EXPECT_NE(result.out.find("9 of 9 files written"), std::string::npos);
    auto quiet = RunTool({"-q", "--output-dir", dir.File("quiet"), dir.File("t0.wav")}, {.onTerminal = true});
    EXPECT_EQ(quiet.out.find("% ["), std::string::npos) << quiet.out;
}

TEST_F(ToolTest, BatchCreatesItsFolderAndGivesNewFilesTheUsualMode) {
    std::vector<std::string> args = {"-j", "16", "--output-dir", dir.File("new/deeper")};
    for (int i = 0; i < 32; ++i) args.push_back(Wave(Numbered("m", i), {.frames = 300}));
    mode_t mask = umask(022);
    auto result = RunTool(args);
    umask(mask);
    ASSERT_EQ(result.status, 0) << result.err;
    for (int i = 0; i < 32; ++i) {
        struct stat info;
        ASSERT_EQ(stat(dir.File(Numbered("new/deeper/m", i)).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u) << i;
    }
}

TEST_F(ToolTest, BatchRefusesAnOutputThatWouldLandOnAnInput) {
    fs::create_directories(dir.File("in"));
    fs::create_directories(dir.File("other"));
    fs::create_directories(dir.File("out"));
    std::string plain = Wave("in/plain.wav", {.seed = 1});
    std::string inOut = Wave("out/self.wav", {.seed = 2});        // its output is itself
    std::string target = Wave("in/target.wav", {.seed = 3});
    fs::create_symlink(target, dir.File("out/linked.wav"));        // out/linked.wav is in/target.wav
    std::string linked = Wave("other/linked.wav", {.seed = 4});
    std::string missing = dir.File("other/missing.wav");
    auto inputsBefore = std::vector{ReadBytes(inOut), ReadBytes(target)};

    auto result = RunTool({"-j", "3", "--output-dir", dir.File("out"), plain, inOut, target, linked, missing});
    // The missing input is worth a retry: that wins over the refusals.
    EXPECT_EQ(result.status, kExitRetry);
    EXPECT_NE(result.err.find(inOut + ": File Error: " + std::string(kSameFilesWarning)), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(linked + ": File Error: Output file " + dir.File("out/linked.wav") + " is the input " +
                              target),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(missing + ": File Error: Input file cannot be opened"), std::string::npos);
    EXPECT_NE(result.err.find("2 of 5 files written"), std::string::npos) << result.err;
    EXPECT_EQ((std::vector{ReadBytes(inOut), ReadBytes(target)}), inputsBefore);
    EXPECT_TRUE(fs::is_symlink(dir.File("out/linked.wav")));

    ASSERT_EQ(RunTool({plain, dir.File("single.wav")}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("out/plain.wav")), ReadBytes(dir.File("single.wav")));
    EXPECT_TRUE(testsupport::Exists(dir.File("out/target.wav")));
}

TEST_F(ToolTest, BatchRefusesAnUnhandledSampleFormatOnItsLineAndWritesTheOthers) {
    std::string good = Wave("good.wav", {.bits = 8, .channels = 1, .frames = 300});
    TBytes twelve = MakeWaveBytes({.bits = 16, .channels = 1, .frames = 10});
    twelve[34] = 12;  // bitsPerSample
    twelve[32] = 3;   // blockAlign: not 12 bits in a 2-byte container, which is read
    WriteBytes(dir.File("twelve.wav"), twelve);
    fs::create_directories(dir.File("out"));
    WriteBytes(dir.File("out/twelve.wav"), "an earlier output");

    auto result = RunTool({"-q", "--output-dir", dir.File("out"), good, dir.File("twelve.wav")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, good + " -> " + dir.File("out/good.wav") + ": 8-bit MONO at 44100Hz. (300 bytes)\n")
        << result.out;
    EXPECT_NE(result.err.find(dir.File("twelve.wav") + " -> " + dir.File("out/twelve.wav") +
                              ": 12-bit MONO at 44100Hz. (20 bytes); File Error: "
                              "Input file's sample format is not handled (12-bit PCM: " +
                              dir.File("twelve.wav") + ")\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1 of 2 files written"), std::string::npos) << result.err;
    EXPECT_EQ(ReadText(dir.File("out/twelve.wav")), "an earlier output");
    EXPECT_EQ(dir.Entries("out"), (std::set<std::string>{"good.wav", "twelve.wav"}));
    ASSERT_EQ(RunTool({good, dir.File("single.wav")}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("out/good.wav")), ReadBytes(dir.File("single.wav")));
}

int SamplesAtTheEdge(const TBytes& wave) {
    int count = 0;
    for (std::size_t i = 44; i + 1 < wave.size(); i += 2) {
        auto v = std::int16_t(wave[i] | (wave[i + 1] << 8));
        count += v == 32767 || v == -32768;
    }
    return count;
}

TEST_F(ToolTest, BoostedLoudFileReportsItsClippedSamples) {
    std::string loud = Wave("loud.wav", {.bits = 16, .channels = 2, .frames = 20000, .amplitude = 0.95});
    auto result = RunTool({"--design", "classic", "--levels", "100,100,100,100,100,0,0,0,0", loud, dir.File("out.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(result.err, m,
                                 std::regex(R"(tavrelle-cli: the 64-tap classic design misses the \d+ Hz band by \d+\.\d dB )"
                                            R"(at 44100 Hz; --design precise follows the sliders\n)"
                                            R"(clipped (\d+) samples \((\d+\.\d+) %\); lower the boosted bands\n)")))
        << result.err;
    int clipped = std::stoi(m[1]);
    EXPECT_GT(clipped, 0);
    EXPECT_LE(clipped, SamplesAtTheEdge(ReadBytes(dir.File("out.wav"))));
    double percent = 100.0 * clipped / (2 * 20224);
    EXPECT_NEAR(std::stod(m[2]), percent, 0.006);

    auto quiet = RunTool({loud, dir.File("flat.wav")});
    EXPECT_EQ(quiet.err, "");
}

// In a batch a file written with a note (its clipping) is one to look at:
// its line goes to standard error with the failures, the plain ones to
// standard output.
TEST_F(ToolTest, BatchTellsAWrittenFileWithANoteOnStandardError) {
    std::string loud = Wave("loud.wav", {.frames = 20000, .amplitude = 0.95});
    std::string quiet = Wave("quiet.wav", {.frames = 20000, .amplitude = 0.01});
    auto result = RunTool({"-q", "--gains=12,12,12,12,12,12,12,12,12", "--output-dir", dir.File("out"), loud, quiet});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string format = ": 16-bit STEREO at 44100Hz. (80000 bytes)";
    EXPECT_EQ(result.out, quiet + " -> " + dir.File("out/quiet.wav") + format + "\n");
    std::regex loudLine(std::regex_replace(loud + " -> " + dir.File("out/loud.wav") + format,
                                           std::regex(R"([.()\[\]])"), R"(\$&)") +
                        R"(; clipped \d+ samples \(\d+\.\d\d %\); lower the boosted bands\n)"
                        "2 of 2 files written\n");
    EXPECT_TRUE(std::regex_match(result.err, loudLine)) << result.err;
}

// The plot of a one-file run needs only the input's header: an output that
// cannot be written still gets its plot, an input that is no WAVE file none.
TEST_F(ToolTest, PlotOfAFailedRunIsDrawnOnceTheInputsRateIsKnown) {
    std::string in = Wave("in.wav", {.rate = 22050, .frames = 3000});
    WriteBytes(dir.File("junk.wav"), std::string(100, 'R'));
    ASSERT_EQ(RunTool({"--preset", "loudness", "--plot", dir.File("q.svg"), "--rate", "22050"}).status, 0);
    const struct {
        const char* name;
        std::string input, output;
        bool plotted;
        int status;
    } rows[] = {
        {"output not written", in, "/dev/full", true, kExitRetry},
        {"input not WAVE", dir.File("junk.wav"), dir.File("out.wav"), false, kExitRefused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(dir.File("p.svg"));
        auto result = RunTool({"-q", "--preset", "loudness", "--plot", dir.File("p.svg"), row.input, row.output});
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.err.find("tavrelle-cli:"), std::string::npos) << "the warning alone: " << result.err;
        EXPECT_TRUE(result.err.starts_with("File Error: ")) << result.err;
        EXPECT_EQ(CountLines(result.err), 1) << result.err;
        ASSERT_EQ(fs::exists(dir.File("p.svg")), row.plotted);
        if (row.plotted) {
            EXPECT_EQ(ReadBytes(dir.File("p.svg")), ReadBytes(dir.File("q.svg")));
        }
    }
}

// A preset or a plot that cannot be made fails the tool, said on its line,
// and the run beside it is still made.
TEST_F(ToolTest, PresetOrPlotThatCannotBeMadeFailsTheToolButNotTheRun) {
    std::string in = Wave("in.wav");
    std::string missing = dir.File("no such folder");
    const struct {
        std::vector<std::string> args;
        std::string line;
    } rows[] = {
        {{"--save-preset", missing + "/p.txt"}, missing + "/p.txt: cannot be created (No such file or directory)"},
        {{"--save-preset", "/dev/full"}, "/dev/full: cannot be written (No space left on device)"},
        {{"--plot", missing + "/p.svg"}, missing + "/p.svg: cannot be created (No such file or directory)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        fs::remove(dir.File("out.wav"));
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--design", "classic"});
        for (const std::string& file : {in, dir.File("out.wav")}) args.push_back(file);
        auto result = RunTool(args);
        EXPECT_EQ(result.status, kExitRetry);
        EXPECT_EQ(result.err, "tavrelle-cli: " + row.line + "\n");
        EXPECT_EQ(ReadBytes(dir.File("out.wav")).size(), 44u + 1024u * 4);
        args.erase(args.end() - 2, args.end());
        if (row.args[0] == "--plot") args.insert(args.end(), {"--rate", "44100"});
        auto alone = RunTool(args);
        EXPECT_EQ(alone.status, kExitRetry);
        EXPECT_EQ(alone.err, "tavrelle-cli: " + row.line + "\n");
    }
}

// A FIFO output whose reader comes later (`tavrelle-cli in.wav p & cat p`):
// the run waits for it, and the reader gets what a file output holds.
TEST_F(ToolTest, FifoOutputWaitsForAReaderThatComesLater) {
    std::string in = Wave("in.wav", {.frames = 3000}), fifo = dir.File("p");
    auto written = RunTool({"-q", in, dir.File("out.wav")});
    ASSERT_EQ(written.status, 0) << written.err;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::TChild tool({testsupport::ToolPath(), "-q", in, fifo});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Not blocking: a tool that gave up leaves no writer to wait for.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string received;
    pollfd ready = {reader, POLLIN, 0};
    for (char buffer[4096]; poll(&ready, 1, 10000) > 0;) {
        ssize_t n = read(reader, buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;
        received.append(buffer, std::size_t(n));
    }
    close(reader);
    auto ended = tool.Wait();
    EXPECT_EQ(ended.status, 0) << ended.err;
    std::string expected = ReadText(dir.File("out.wav"));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

// Notes on the output (its clipping) are facts of a file written: a run cut
// short by the file-size limit tells its warning alone.
TEST_F(ToolTest, RunThatFailsPartWayTellsNoClippingOfTheOutputItRemoved) {
    std::string loud = Wave("loud.wav", {.frames = 200000, .amplitude = 0.95});
    std::vector<std::string> args = {"-q", "--gains=12,12,12,12,12,12,12,12,12", loud, dir.File("out.wav")};
    auto whole = RunTool(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_NE(whole.err.find("clipped "), std::string::npos) << "the fixture clips: " << whole.err;
    fs::remove(dir.File("out.wav"));
    auto cut = RunTool(args, {.fileSizeLimit = 400000});
    EXPECT_EQ(cut.status, kExitRetry);
    EXPECT_EQ(cut.err, "File Error: Output file cannot be written (File too large: " + dir.File("out.wav") + ")\n");
    EXPECT_FALSE(fs::exists(dir.File("out.wav")));
}

// Nor does a failed run tell the bytes missing from a short input.
TEST_F(ToolTest, RunThatFailsTellsNoMissingBytesOfAShortInput) {
    // The data chunk states 10000 bytes; the file holds 100 of them.
    TBytes bytes = testsupport::WaveBytes(CanonicalWaveHeader(16, 2, 44100, 10000), TBytes(100, 7));
    WriteBytes(dir.File("short.wav"), bytes);
    auto written = RunTool({"-q", dir.File("short.wav"), dir.File("out.wav")});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.err, "9900 bytes of data were missing: the input ends before its data chunk does\n");
    auto failed = RunTool({"-q", dir.File("short.wav"), "/dev/full"});
    EXPECT_EQ(failed.status, kExitRetry);
    EXPECT_EQ(failed.err, "File Error: Output file cannot be written (No space left on device: /dev/full)\n");
}

// Nor the float samples above full scale of an output it removed.
TEST_F(ToolTest, RunThatFailsTellsNoSamplesAboveFullScale) {
    WaveHeader header = CanonicalWaveHeader(32, 1, 44100, 4 * 20000);
    header.formatTag = 3;  // IEEE float
    TBytes data;
    for (int i = 0; i < 20000; ++i) {
        float v = float(0.9 * std::sin(i * 0.05));
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
    }
    WriteBytes(dir.File("float.wav"), testsupport::WaveBytes(header, data));
    std::vector<std::string> args = {"-q", "--gains=12,12,12,12,12,12,12,12,12", dir.File("float.wav")};
    auto written = RunTool({args[0], args[1], args[2], dir.File("out.wav")});
    ASSERT_EQ(written.status, 0) << written.err;
    ASSERT_NE(written.err.find(" above full scale ("), std::string::npos) << "the fixture goes past it: " << written.err;
    auto failed = RunTool({args[0], args[1], args[2], "/dev/full"});
    EXPECT_EQ(failed.status, kExitRetry);
    EXPECT_EQ(failed.err, "File Error: Output file cannot be written (No space left on device: /dev/full)\n");
}

// A run's input may be slower than a plot can show: the run is written, the
// plot refused with the reason, and the tool fails.
TEST_F(ToolTest, RunAtARateTooLowToPlotIsWrittenWithoutItsPlot) {
    std::string in = Wave("slow.wav", {.rate = 99, .frames = 300});
    auto result = RunTool({"-q", "--plot", dir.File("p.svg"), in, dir.File("out.wav")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavrelle-cli: no plot: the sample rate 99 Hz is below 100 Hz\n");
    EXPECT_FALSE(fs::exists(dir.File("p.svg")));
    EXPECT_TRUE(fs::exists(dir.File("out.wav")));
}

TEST_F(ToolTest, InfoTellsTheFormatAndWhetherARunTakesItAndWritesNothing) {
    Wave("in.wav", {.bits = 8, .channels = 1, .rate = 11025, .frames = 300});
    WriteBytes(dir.File("short.wav"), "RIFF");
    TBytes twelve = MakeWaveBytes({.bits = 16, .channels = 1, .frames = 10});
    twelve[34] = 12;  // bitsPerSample
    twelve[32] = 3;   // blockAlign: not 12 bits in a 2-byte container, which is read
    WriteBytes(dir.File("twelve.wav"), twelve);
    WriteBytes(dir.File("s24.wav"), testsupport::WaveBytes(CanonicalWaveHeader(24, 2, 44100, 1800), TBytes(1800)));
    WriteBytes(dir.File("s12.wav"), testsupport::WaveBytes(CanonicalWaveHeader(12, 2, 44100, 30), TBytes(30)));
    auto before = dir.Snapshot();
    const struct {
        const char* file;
        int status;
        std::string out;
    } rows[] = {
        {"in.wav", 0,
         "8-bit MONO at 11025Hz. (300 bytes)\n"
         "accepted: the output would hold 512 data bytes (2 blocks of 256 frames)\n"},
        {"s24.wav", 0,
         "24-bit STEREO at 44100Hz. (1800 bytes)\n"
         "accepted: the output would hold 3072 data bytes (2 blocks of 256 frames)\n"},
        {"twelve.wav", 1,
         "12-bit MONO at 44100Hz. (20 bytes)\n"
         "not accepted: Input file's sample format is not handled (12-bit PCM: " + dir.File("twelve.wav") + ")\n"},
        {"s12.wav", 1,
         "12-bit STEREO at 44100Hz. (30 bytes)\n"
         "not accepted: Input file's sample format is not handled (12-bit PCM: " + dir.File("s12.wav") + ")\n"},
        {"short.wav", 1,
         "not accepted: Input file is not a valid RIFF PCM WAVE DATA file (cut inside the RIFF header: " +
             dir.File("short.wav") + ")\n"},
        {"missing.wav", 1,
         "not accepted: Input file cannot be opened (No such file or directory: " + dir.File("missing.wav") + ")\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        auto info = RunTool({"--info", dir.File(row.file)});
        EXPECT_EQ(info.status, row.status);
        EXPECT_EQ(info.out, row.out);
    }
    EXPECT_EQ(dir.Snapshot(), before);
}

TEST_F(ToolTest, PresetsRoundTripThroughFilesAndRunAlike) {
    std::string in = Wave("in.wav", {.frames = 5000});
    for (const char* name : {"flat", "bass-boost", "treble-boost", "loudness", "voice"}) {
        std::string saved = dir.File(std::string(name) + ".preset"), again = saved + ".again";
        ASSERT_EQ(RunTool({"--preset", name, "--save-preset", saved}).status, 0) << name;
        ASSERT_EQ(RunTool({"--preset", saved, "--save-preset", again}).status, 0) << name;
        EXPECT_EQ(ReadBytes(saved), ReadBytes(again)) << name;
        ASSERT_EQ(RunTool({"--preset", name, in, dir.File("by-name.wav")}).status, 0);
        ASSERT_EQ(RunTool({"--preset", saved, in, dir.File("by-file.wav")}).status, 0);
        EXPECT_EQ(ReadBytes(dir.File("by-name.wav")), ReadBytes(dir.File("by-file.wav"))) << name;
    }
    ASSERT_EQ(RunTool({"--levels", "0,10,20,30,50,70,80,90,100", "--save-preset", dir.File("mine")}).status, 0);
    ASSERT_EQ(RunTool({"--preset", dir.File("mine"), in, dir.File("a.wav")}).status, 0);
    ASSERT_EQ(RunTool({"--levels", "0,10,20,30,50,70,80,90,100", in, dir.File("b.wav")}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), ReadBytes(dir.File("b.wav")));

    auto list = RunTool({"--list-presets"});
    EXPECT_EQ(list.status, 0);
    for (const char* name : {"flat", "bass-boost", "treble-boost", "loudness", "voice"})
        EXPECT_NE(list.out.find(name), std::string::npos) << name;
}

TEST_F(ToolTest, PlotWithARunTakesTheInputsRateAndLeavesTheOutputAlike) {
    std::string in = Wave("in.wav", {.rate = 22050, .frames = 3000});
    auto plain = RunTool({"--preset", "loudness", in, dir.File("plain.wav")});
    auto plotted = RunTool({"--preset", "loudness", "--plot", dir.File("p.svg"), in, dir.File("plotted.wav")});
    ASSERT_EQ(plotted.status, 0) << plotted.err;
    EXPECT_EQ(plotted.out, plain.out);
    EXPECT_EQ(ReadBytes(dir.File("plain.wav")), ReadBytes(dir.File("plotted.wav")));
    EXPECT_NE(ReadText(dir.File("p.svg")).find("response at 22050 Hz"), std::string::npos);
    ASSERT_EQ(RunTool({"--preset", "loudness", "--plot", dir.File("q.svg"), "--rate", "22050"}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("p.svg")), ReadBytes(dir.File("q.svg")));
}

}  // namespace

namespace {

// The bars a one-file run drew on its terminal: each percent shown and the
// bar of 40 cells after it.
std::vector<std::pair<int, std::string>> OneFileBars(const std::string& out) {
    std::regex bar(R"(\r( {0,2}\d{1,3}) % \[([#.]*)\])");
    std::vector<std::pair<int, std::string>> bars;
    for (std::sregex_iterator it(out.begin(), out.end(), bar), end; it != end; ++it)
        bars.emplace_back(std::stoi((*it)[1]), (*it)[2]);
    return bars;
}

}  // namespace

// On a terminal a one-file run draws its bar on one line, each percent once
// and rising, the cells filled as the percent's share of 40 rounded down; the
// line is ended before anything else is written.
TEST_F(ToolTest, OneFileRunOnATerminalDrawsOneRisingBarAndEndsItsLine) {
    std::string input = Wave("in.wav", {.frames = 200000});
    auto result = RunTool({"--design", "classic", input, dir.File("out.wav")}, {.onTerminal = true});
    ASSERT_EQ(result.status, 0) << result.out;
    auto bars = OneFileBars(result.out);
    ASSERT_GT(bars.size(), 5u) << result.out;
    EXPECT_EQ(bars.front().first, 0);
    EXPECT_EQ(bars.back().first, 100);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        auto [percent, cells] = bars[i];
        if (i) {
            EXPECT_GT(percent, bars[i - 1].first) << "each percent once, rising";
        }
        std::size_t filled = std::size_t(percent) * 40 / 100;
        EXPECT_EQ(cells, std::string(filled, '#') + std::string(40 - filled, '.')) << percent;
    }
    std::string last = "\r100 % [" + std::string(40, '#') + "]";
    std::size_t end = result.out.find(last);
    ASSERT_NE(end, std::string::npos);
    // The terminal turns the line's end into CR LF.
    EXPECT_EQ(result.out.substr(end + last.size(), 2), "\r\n");

    auto quiet = RunTool({"-q", input, dir.File("quiet.wav")}, {.onTerminal = true});
    EXPECT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_TRUE(OneFileBars(quiet.out).empty()) << quiet.out;
}

// A warning after the bar begins a line of its own.
TEST_F(ToolTest, OneFileWarningOnATerminalFollowsTheBarOnALineOfItsOwn) {
    auto result = RunTool({Wave("in.wav", {.frames = 200000}), "/dev/full"}, {.onTerminal = true});
    EXPECT_EQ(result.status, kExitRetry) << result.out;
    ASSERT_FALSE(OneFileBars(result.out).empty()) << result.out;
    std::string warning = "File Error: Output file cannot be written (No space left on device: /dev/full)";
    std::size_t at = result.out.find(warning);
    ASSERT_NE(at, std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(at - 3, 3), "]\r\n") << result.out;
    EXPECT_EQ(result.out.substr(at + warning.size()), "\r\n");
}
