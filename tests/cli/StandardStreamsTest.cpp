// "-" on the command line: standard input and output, as pipes and as
// redirected files, compared byte for byte with the runs on named files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "RunWarnings.h"
#include "TestSupport.h"

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::TChildOptions;
using testsupport::WriteBytes;

namespace {

const std::string kGains = "--gains=6,4,2,0,-3,0,3,-6,-12";
// The 64-tap design: this noise at full scale is then not clipped, so standard error holds the format line alone.
const std::string kClassic = "--design=classic";
// The write warning with why, for OUTPUT "-".
std::string WriteFailure(const std::string& cause) {
    return std::string(kWarningCaption) + ": " + kOutputNotWrittenWarning + " (" + cause + ": -)\n";
}

std::string AsText(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Noise from a fixed generator: every byte value turns up, in several blocks.
TBytes MakeWave(std::uint16_t bits, std::uint16_t channels, std::uint32_t frames) {
    TBytes data(std::size_t(frames) * channels * bits / 8);
    std::uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = std::uint8_t(state >> 16);
    }
    return testsupport::WaveBytes(CanonicalWaveHeader(bits, channels, 22050, std::uint32_t(data.size())), data);
}

// A way of handing the tool its standard streams.
struct TStreamRow {
    const char* name;
    TChildOptions options;
};

class StandardStreams : public ::testing::Test {
protected:
    // The input and what a run on named files writes from it.
    void SetUp() override {
        input = MakeWave(16, 2, 3000);
        WriteBytes(in, input);
        auto reference = RunTool({"-q", kClassic, kGains, in, dir.File("ref.wav")});
        ASSERT_EQ(reference.status, 0) << reference.err;
        formatLine = reference.out;
        expected = ReadBytes(dir.File("ref.wav"));
        ASSERT_GT(expected.size(), 44u);
    }

    testsupport::TScratchDir dir;
    std::string in = dir.File("in.wav");
    TBytes input, expected;
    std::string formatLine;
};

// The runs below read and write pipes only if the launcher really gives them.
TEST(StandardStreamsLauncher, GivesPipesAndRedirectedFilesAsAsked) {
    struct TRow {
        const char* name;
        TChildOptions options;
        const char* stream;
        const char* kind;
    };
    const std::vector<TRow> rows = {
        {"input pipe", {.input = "", .inputThroughPipe = true}, "/dev/stdin", "fifo\n"},
        {"input file", {.inputFrom = "/dev/null"}, "/dev/stdin", "character special file\n"},
        {"output pipe", {.outputThroughPipe = true}, "/dev/stdout", "fifo\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = testsupport::Run({"stat", "-L", "-c", "%F", row.stream}, row.options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, row.kind);
    }
}

TEST_F(StandardStreams, InputFromStandardInputGivesTheOutputOfTheNamedInput) {
    const std::vector<TStreamRow> rows = {
        {"pipe", {.input = AsText(input), .inputThroughPipe = true}},
        {"redirected file", {.inputFrom = in}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out = dir.File(std::string(row.name) + ".wav");
        auto result = RunTool({"-q", kClassic, kGains, "-", out}, row.options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, formatLine);
        EXPECT_EQ(ReadBytes(out), expected);
    }
}

TEST_F(StandardStreams, OutputToStandardOutputIsTheFileAloneAndTheFormatLineGoesToStandardError) {
    const std::vector<TStreamRow> rows = {
        {"redirected file", {}},
        {"pipe", {.outputThroughPipe = true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = RunTool({"-q", kClassic, kGains, in, "-"}, row.options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, formatLine);
        EXPECT_EQ(result.out, AsText(expected));
    }
    EXPECT_EQ(testsupport::Exists(dir.File("-")), false);
}

TEST_F(StandardStreams, PipeInPipeOutGivesTheOutputOfNamedFiles) {
    TBytes cut(input.begin(), input.begin() + 5000);  // holds less than its header declares
    struct TRow {
        const char* name;
        TBytes wave;
    };
    const std::vector<TRow> rows = {{"complete", input}, {"cut short", cut}, {"8-bit mono", MakeWave(8, 1, 700)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string named = dir.File("named.wav"), written = dir.File("written.wav");
        WriteBytes(named, row.wave);
        auto reference = RunTool({"-q", "--strict", kGains, named, written});
        ASSERT_EQ(reference.status, 0) << reference.err;
        auto result = RunTool({"-q", "--strict", kGains, "-", "-"},
                              {.input = AsText(row.wave), .inputThroughPipe = true, .outputThroughPipe = true});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, reference.out);
        EXPECT_EQ(result.out, AsText(ReadBytes(written)));
    }
}

TEST_F(StandardStreams, SoxReadsTheStreamAsItReadsTheNamedOutput) {
    auto streamed = RunTool({"-q", kClassic, kGains, in, "-"});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    auto fromFile = testsupport::Run({"sox", dir.File("ref.wav"), "-n", "stat"});
    auto fromPipe = testsupport::Run({"sox", "-t", "wav", "-", "-n", "stat"},
                                     {.input = streamed.out, .inputThroughPipe = true});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_NE(fromFile.err.find("Samples read:"), std::string::npos) << fromFile.err;
    EXPECT_EQ(fromPipe.err, fromFile.err);
}

TEST_F(StandardStreams, StandardInputAndOutputOnOneRegularFileAreRefusedAndTheInputKept) {
    std::string shared = dir.File("shared.wav");
    struct TRow {
        const char* name;
        std::vector<std::string> files;
        bool inputFromShared, outputToShared;
    };
    const std::vector<TRow> rows = {
        {"both streams", {"-", "-"}, true, true},
        {"named input, output to it", {shared, "-"}, false, true},
        {"input from it, named output", {"-", shared}, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteBytes(shared, input);
        TChildOptions options;
        if (row.inputFromShared) options.inputFrom = shared;
        if (row.outputToShared) options.outputTo = shared;
        auto result = RunTool({"-q", row.files[0], row.files[1]}, options);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(kSameFilesWarning), std::string::npos) << result.err;
        EXPECT_EQ(ReadBytes(shared), input);
    }
}

TEST_F(StandardStreams, StandardInputAndOutputOnDifferentFilesRun) {
    std::string out = dir.File("out.wav");
    WriteBytes(out, "");
    auto result = RunTool({"-q", kClassic, kGains, "-", "-"}, {.inputFrom = in, .outputTo = out});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(out), expected);
    EXPECT_EQ(ReadBytes(in), input);
}

// Standard output opened on the input, as 1<> or >> does: every writer of
// standard output is refused alike, before anything is written.
TEST_F(StandardStreams, WriterOnAStandardOutputThatIsTheInputIsBadUsage) {
    struct TRow {
        const char* name;
        std::vector<std::string> writer;
        const char* refusal;
        bool appends, batch;
    };
    const std::vector<TRow> rows = {
        {"plot", {"--plot", "-"}, "--plot would replace the input ", false, false},
        {"preset", {"--save-preset", "-"}, "--save-preset would replace the input ", false, false},
        {"report", {"--report", "-"}, "--report would write into the input ", false, false},
        {"plot appended", {"--plot", "-"}, "--plot would replace the input ", true, false},
        {"report appended", {"--report", "-"}, "--report would write into the input ", true, false},
        {"report appended, batch", {"--report", "-"}, "--report would write into the input ", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), row.writer.begin(), row.writer.end());
        if (row.batch) args.insert(args.end(), {"--output-dir", dir.File("batch"), in});
        else args.insert(args.end(), {in, dir.File("run.wav")});
        auto result = RunTool(args, row.appends ? TChildOptions{.appendTo = in} : TChildOptions{.outputTo = in});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, std::string("tavrelle-cli: ") + row.refusal + in + "\n");
        EXPECT_EQ(ReadBytes(in), input);
        EXPECT_FALSE(testsupport::Exists(dir.File("run.wav")));
        EXPECT_FALSE(testsupport::Exists(dir.File("batch")));
    }
}

// Nothing on a device can be overwritten: the run goes on, and finds no WAVE header.
TEST_F(StandardStreams, StandardInputAndOutputOnOneDeviceAreNotRefusedAsTheSameFile) {
    auto result = RunTool({"-q", "-", "-"}, {.inputFrom = "/dev/null", .outputTo = "/dev/null"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(kWarningCaption) + ": " + kInputNotWaveWarning + " (empty input: -)\n");
}

TEST_F(StandardStreams, PlotAndPresetOnStandardOutputAreTheTextOfTheirFiles) {
    struct TRow {
        const char* option;
        std::vector<std::string> rest;
    };
    const std::vector<TRow> rows = {
        {"--plot", {"--rate", "44100"}},
        {"--plot", {in, dir.File("run.wav")}},
        {"--save-preset", {}},
        {"--save-preset", {in, dir.File("run.wav")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.option) + (row.rest.size() == 2 ? " with a run" : ""));
        std::string named = dir.File(std::string(row.option) == "--plot" ? "named.svg" : "named.txt");
        std::vector<std::string> toFile = {"-q", kClassic, kGains, row.option, named};
        std::vector<std::string> toStream = {"-q", kClassic, kGains, row.option, "-"};
        toFile.insert(toFile.end(), row.rest.begin(), row.rest.end());
        toStream.insert(toStream.end(), row.rest.begin(), row.rest.end());
        auto fileResult = RunTool(toFile);
        ASSERT_EQ(fileResult.status, 0) << fileResult.err;
        auto streamResult = RunTool(toStream);
        EXPECT_EQ(streamResult.status, 0) << streamResult.err;
        EXPECT_EQ(streamResult.out, ReadText(named));
        EXPECT_EQ(streamResult.err, fileResult.out);
    }
}

TEST_F(StandardStreams, TwoFilesOnStandardOutputAreBadUsageNamingTheOptions) {
    struct TRow {
        std::vector<std::string> args;
        const char* named;
    };
    const std::vector<TRow> rows = {
        {{"--plot", "-", in, "-"}, "OUTPUT - and --plot -"},
        {{"--save-preset", "-", in, "-"}, "OUTPUT - and --save-preset -"},
        {{"--plot", "-", "--save-preset", "-", "--rate", "44100"}, "--plot - and --save-preset -"},
        {{"--plot", "-", "--save-preset", "-", in, "-"}, "OUTPUT -, --plot - and --save-preset -"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named);
        auto result = RunTool(row.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  std::string("tavrelle-cli: ") + row.named + ": only one file can go to standard output\n");
    }
}

TEST_F(StandardStreams, BatchTakesNoStandardInput) {
    auto result = RunTool({"--output-dir", dir.File("batch"), in, "-"}, {.input = AsText(input)});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("not - (standard input)"), std::string::npos) << result.err;
    EXPECT_FALSE(testsupport::Exists(dir.File("batch")));
}

TEST_F(StandardStreams, InfoReadsStandardInput) {
    auto named = RunTool({"--info", in});
    ASSERT_EQ(named.status, 0) << named.err;
    auto piped = RunTool({"--info", "-"}, {.input = AsText(input), .inputThroughPipe = true});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, named.out);
}

TEST_F(StandardStreams, StandardOutputThatCannotBeWrittenEndsWithTheWriteWarning) {
    const struct {
        const char* name;
        TChildOptions options;
        const char* cause;
    } rows[] = {
        {"full device", {.outputTo = "/dev/full"}, "No space left on device"},
        {"reader gone", {.outputReaderGone = true}, "Broken pipe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = RunTool({"-q", kClassic, kGains, in, "-"}, row.options);
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, kExitRetry);
        EXPECT_EQ(result.err, formatLine + WriteFailure(row.cause));
    }
}

TEST_F(StandardStreams, PlotOnStandardOutputThatCannotBeWrittenFails) {
    const struct {
        TChildOptions options;
        const char* cause;
    } rows[] = {
        {{.outputTo = "/dev/full"}, "No space left on device"},
        {{.outputReaderGone = true}, "Broken pipe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cause);
        auto result = RunTool({"--plot", "-", "--rate", "44100"}, row.options);
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, kExitRetry);
        EXPECT_EQ(result.err, std::string("tavrelle-cli: standard output: cannot be written (") + row.cause + ")\n");
    }
}

}  // namespace
