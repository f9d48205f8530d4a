#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "ProcessingRun.h"
#include "TestSupport.h"

using testsupport::TRecordingView;
using testsupport::TScratchDir;

namespace {

const std::string kSame = std::string("warning:") + kSameFilesWarning;
const std::string kNoInput = std::string("warning:") + kInputNotOpenedWarning;
const std::string kNotWave = std::string("warning:") + kInputNotWaveWarning;
const std::string kUnhandled = std::string("warning:") + kUnhandledFormatWarning;
const std::string kNoOutput = std::string("warning:") + kOutputNotOpenedWarning;
const std::string kNotWritten = std::string("warning:") + kOutputNotWrittenWarning;
constexpr const char* kFormat = "format:16-bit MONO at 8000Hz. (600 bytes)";

// The texts are the program's own, letter for letter: users and their
// scripts know them.
TEST(RunWarnings, TextsAreThoseUsersKnow) {
    const std::pair<const char*, const char*> texts[] = {
        {kWarningCaption, "File Error"},
        {kSameFilesWarning, "Input and Output files are the samePick a different name for the Output file"},
        {kInputNotOpenedWarning, "Input file cannot be opened"},
        {kInputNotWaveWarning, "Input file is not a valid RIFF PCM WAVE DATA file"},
        {kUnhandledFormatWarning, "Input file's sample format is not handled"},
        {kChannelBeyondInputWarning, "Input file has fewer channels than the levels set"},
        {kOutputNotOpenedWarning, "Output file cannot be opened"},
        {kOutputNotWrittenWarning, "Output file cannot be written"},
        {kInputNotReadWarning, "Input file cannot be read"},
        {kInputChangedWarning, "Input file changed during the run"},
    };
    for (const auto& [text, expected] : texts) EXPECT_STREQ(text, expected);
}

struct TNamedRun {
    bool succeeded;
    std::vector<std::string> events;
    std::size_t draws;
};

TNamedRun RunNamed(const std::string& input, const std::string& output, bool outputNameRefused = false) {
    TRecordingView view;
    TJobRequest request;
    request.inputPath = input;
    request.outputPath = output;
    request.outputNameRefused = outputNameRefused;
    bool ok = RunJob(view, request).written;
    return {ok, view.events, view.progress.size()};
}

std::vector<std::string> Failed(std::vector<std::string> shown) {
    std::vector<std::string> events = {"prepare"};
    events.insert(events.end(), shown.begin(), shown.end());
    events.push_back("release");
    events.push_back("close");
    return events;
}

class ProcessingRun : public testing::Test {
protected:
    void SetUp() override {
        input = dir.File("in.wav");
        output = dir.File("out.wav");
        testsupport::WriteWave(input, CanonicalWaveHeader(16, 1, 8000, 600), std::vector<std::uint8_t>(600, 3));
        inputBytes = testsupport::ReadBytes(input);
    }
    void ExpectInputUntouched() { EXPECT_EQ(testsupport::ReadBytes(input), inputBytes); }

    TScratchDir dir;
    std::string input, output;
    std::vector<std::uint8_t> inputBytes;
};

}  // namespace

TEST_F(ProcessingRun, SucceedsAndDrawsDesignAndBlocks) {
    auto r = RunNamed(input, output);
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.events, (std::vector<std::string>{"prepare", kFormat, "release", "close"}));
    EXPECT_EQ(r.draws, 64u + 2u);
    EXPECT_EQ(testsupport::ReadBytes(output).size(), 44u + 1024u);
    EXPECT_EQ(dir.Entries().size(), 2u) << "no temporary file left behind";
}

TEST_F(ProcessingRun, ReplacesAnExistingOutputWithoutAsking) {
    testsupport::WriteBytes(output, std::vector<std::uint8_t>(5000, 9));
    EXPECT_TRUE(RunNamed(input, output).succeeded);
    EXPECT_EQ(testsupport::ReadBytes(output).size(), 44u + 1024u);
}

TEST_F(ProcessingRun, RefusesTheSameFileUnderAnySpelling) {
    ASSERT_EQ(symlink(input.c_str(), dir.File("link.wav").c_str()), 0);
    ASSERT_EQ(link(input.c_str(), dir.File("hard.wav").c_str()), 0);
    mkdir(dir.File("sub").c_str(), 0755);
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {input, input},
        {"", ""},
        {input, dir.File("link.wav")},
        {dir.File("link.wav"), input},
        {input, dir.File("hard.wav")},
        {input, dir.path() + "/./in.wav"},
        {input, dir.path() + "/sub/../in.wav"},
    };
    for (const auto& [in, out] : spellings) {
        auto r = RunNamed(in, out);
        EXPECT_FALSE(r.succeeded) << in << " / " << out;
        EXPECT_EQ(r.events, Failed({kSame})) << in << " / " << out;
        EXPECT_EQ(r.draws, 0u);
        ExpectInputUntouched();
    }
}

TEST_F(ProcessingRun, RefusesTheSameFileByARelativeName) {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    auto r = RunNamed("in.wav", input);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(r.events, Failed({kSame}));
    ExpectInputUntouched();
}

TEST_F(ProcessingRun, ReportsAnInputThatCannotBeOpened) {
    mkdir(dir.File("folder").c_str(), 0755);
    for (const std::string& in : {dir.File("missing.wav"), dir.File("folder"), std::string("*.wav")}) {
        auto r = RunNamed(in, output);
        EXPECT_EQ(r.events, Failed({kNoInput})) << in;
        EXPECT_FALSE(testsupport::Exists(output));
    }
}

TEST_F(ProcessingRun, RefusesAnInvalidOrShortHeaderAndLeavesTheOutputAlone) {
    testsupport::WriteBytes(output, {1, 2, 3});
    auto header = testsupport::HeaderBytes(CanonicalWaveHeader(16, 1, 8000, 600));
    WaveHeader noFrame = CanonicalWaveHeader(16, 1, 8000, 600);
    noFrame.blockAlign = 0;
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        std::vector<std::uint8_t>(header.begin(), header.begin() + 43),
        std::vector<std::uint8_t>(header.begin(), header.begin() + 40),
        testsupport::HeaderBytes(noFrame),
        std::vector<std::uint8_t>(100, 'R'),
    };
    for (const auto& bytes : inputs) {
        testsupport::WriteBytes(input, bytes);
        auto r = RunNamed(input, output);
        EXPECT_EQ(r.events, Failed({kNotWave})) << bytes.size() << " bytes";
        EXPECT_EQ(testsupport::ReadBytes(output), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

// A valid header whose samples the engine does not filter: the format line
// says what the file holds, then the run ends before any output is opened.
TEST_F(ProcessingRun, RefusesAnUnhandledSampleFormatAfterShowingItAndLeavesTheOutputAlone) {
    testsupport::WriteBytes(output, {1, 2, 3});
    struct Case {
        std::uint16_t bits, channels, blockAlign;
        const char* format;
    };
    const Case cases[] = {
        {12, 1, 2, "format:12-bit MONO at 8000Hz. (600 bytes)"},
        {16, 0, 2, "format:16-bit STEREO at 8000Hz. (600 bytes)"},
        {16, 33, 66, "format:16-bit STEREO at 8000Hz. (600 bytes)"},
        {16, 1, 4, "format:16-bit MONO at 8000Hz. (600 bytes)"},
        {8, 2, 1, "format:8-bit STEREO at 8000Hz. (600 bytes)"},
    };
    for (const Case& c : cases) {
        WaveHeader header = CanonicalWaveHeader(16, 1, 8000, 600);
        header.bitsPerSample = c.bits;
        header.channels = c.channels;
        header.blockAlign = c.blockAlign;
        testsupport::WriteWave(input, header, std::vector<std::uint8_t>(600, 3));
        auto r = RunNamed(input, output);
        EXPECT_FALSE(r.succeeded) << c.format;
        EXPECT_EQ(r.events, Failed({c.format, kUnhandled}));
        EXPECT_EQ(r.draws, 0u);
        EXPECT_EQ(testsupport::ReadBytes(output), (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(dir.Entries().size(), 2u) << "nothing written beside the output";
    }
}

TEST_F(ProcessingRun, ReportsAnOutputThatCannotBeOpenedAfterShowingTheFormat) {
    mkdir(dir.File("folder").c_str(), 0755);
    for (const std::string& out : {std::string(""), dir.File("folder"), dir.File("missing/out.wav")}) {
        auto r = RunNamed(input, out);
        EXPECT_EQ(r.events, Failed({kFormat, kNoOutput})) << out;
        EXPECT_EQ(r.draws, 0u);
    }
    EXPECT_EQ(dir.Entries().size(), 2u);
}

// The caller's refusal of a name stops the run where the output would be
// opened, whatever the name: nothing is created, an existing file is kept.
TEST_F(ProcessingRun, ReportsARefusedOutputNameAsNotOpenedAfterShowingTheFormat) {
    testsupport::WriteBytes(dir.File("existing.wav"), {1, 2, 3});
    for (const std::string& out : {output, dir.File("existing.wav"), dir.File("*.wav")}) {
        auto r = RunNamed(input, out, true);
        EXPECT_EQ(r.events, Failed({kFormat, kNoOutput})) << out;
        EXPECT_EQ(r.draws, 0u);
    }
    EXPECT_EQ(testsupport::ReadBytes(dir.File("existing.wav")), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "existing.wav"}));
}

TEST_F(ProcessingRun, WritesAnOutputWhoseNameLooksLikeAPattern) {
    for (const char* name : {"*.wav", "out?.wav", "[ab].wav"}) {
        auto r = RunNamed(input, dir.File(name));
        EXPECT_TRUE(r.succeeded) << name;
        EXPECT_EQ(testsupport::ReadBytes(dir.File(name)), testsupport::ReadBytes(dir.File("*.wav"))) << name;
    }
    EXPECT_EQ(testsupport::ReadBytes(dir.File("*.wav")).size(), 44u + 1024u);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "*.wav", "out?.wav", "[ab].wav"}));
}

TEST_F(ProcessingRun, ReportsAWriteThatFails) {
    auto r = RunNamed(input, "/dev/full");
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.events, Failed({kFormat, kNotWritten}));
}

// The process's descriptors open on the file at that path.
int DescriptorsOn(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target = fs::canonical(path);
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == target) ++count;
    }
    return count;
}

// A warning is shown while the input the run opened is still open; it is
// closed only once the warning has been dismissed.
TEST_F(ProcessingRun, ShowsTheWarningBeforeItClosesTheInput) {
    struct TWatchingView : TRecordingView {
        std::string input;
        int inputOpenAtWarning = -1;
        void ShowWarning(const char* text) override {
            inputOpenAtWarning = DescriptorsOn(input);
            TRecordingView::ShowWarning(text);
        }
    };
    mkdir(dir.File("folder").c_str(), 0755);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> inputBytes;
        std::string output;
        std::string warning;
    };
    const Case cases[] = {
        {"not a WAVE file", std::vector<std::uint8_t>(100, 'R'), output, kInputNotWaveWarning},
        {"sample format not handled", testsupport::WaveBytes(CanonicalWaveHeader(12, 1, 8000, 600), {}), output,
         kUnhandledFormatWarning},
        {"output not opened", inputBytes, dir.File("folder"), kOutputNotOpenedWarning},
        {"output not written", inputBytes, "/dev/full", kOutputNotWrittenWarning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteBytes(input, c.inputBytes);
        TWatchingView view;
        view.input = input;
        TJobRequest request;
        request.inputPath = input;
        request.outputPath = c.output;
        EXPECT_FALSE(RunJob(view, request).written);
        EXPECT_EQ(view.Warnings(), std::vector<std::string>{c.warning});
        EXPECT_EQ(view.inputOpenAtWarning, 1);
        EXPECT_EQ(DescriptorsOn(input), 0);
    }
}

TEST_F(ProcessingRun, WritesThroughASymbolicLinkToItsTarget) {
    std::string target = dir.File("target.wav");
    testsupport::WriteBytes(target, {1});
    ASSERT_EQ(symlink(target.c_str(), dir.File("alias.wav").c_str()), 0);
    EXPECT_TRUE(RunNamed(input, dir.File("alias.wav")).succeeded);
    struct stat info;
    ASSERT_EQ(lstat(dir.File("alias.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(testsupport::ReadBytes(target).size(), 44u + 1024u);
}

// An output begun and then given up is gone before the warning tells of it:
// a user who looks when the warning shows finds no partial file.
TEST_F(ProcessingRun, RemovesTheUnfinishedOutputBeforeTheWarningShows) {
    struct TCuttingView : TRecordingView {
        TScratchDir* dir = nullptr;
        std::string input;
        std::set<std::string> entriesAtWarning;
        // After the design's steps the first block is written and the next not yet read.
        void DrawProgress(double value) override {
            TRecordingView::DrawProgress(value);
            if (progress.size() == 64 + 1) std::filesystem::resize_file(input, 44 + 1000);
        }
        void ShowWarning(const char* text) override {
            entriesAtWarning = dir->Entries();
            TRecordingView::ShowWarning(text);
        }
    };
    testsupport::WriteWave(input, CanonicalWaveHeader(16, 2, 44100, 1200000), std::vector<std::uint8_t>(1200000, 3));
    TCuttingView view;
    view.dir = &dir;
    view.input = input;
    TJobRequest request;
    request.inputPath = input;
    request.outputPath = output;
    EXPECT_FALSE(RunJob(view, request).written);
    EXPECT_EQ(view.Warnings(), std::vector<std::string>{kInputChangedWarning});
    EXPECT_EQ(view.entriesAtWarning, std::set<std::string>{"in.wav"});
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.wav"});
}
