// A failure says why: the tool's "File Error:" line and a batch's result
// line give the system's word and the file's name after the warning, while
// the windowed program's box keeps its fixed text; what the tool prints on
// a standard output that cannot take it fails the tool.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "ProcessingRun.h"
#include "TestSupport.h"

using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::TChildOptions;
using testsupport::TScratchDir;
using testsupport::WriteBytes;

namespace {

testsupport::TBytes SmallWave() {
    return testsupport::WaveBytes(CanonicalWaveHeader(16, 1, 8000, 600), testsupport::TBytes(600, 7));
}

// A read-only tmpfs, unmounted again at the end.
class TReadOnlyDisk {
public:
    explicit TReadOnlyDisk(const std::string& at) : at_(at) {
        mkdir(at_.c_str(), 0700);
        mounted_ = mount("tavrelle-ro", at_.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") == 0;
    }
    ~TReadOnlyDisk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

struct TReasonRow {
    const char* name;
    // Makes the files in the folder; returns the INPUT and OUTPUT to run,
    // or sets skip.
    std::function<std::vector<std::string>(TScratchDir&, std::unique_ptr<TReadOnlyDisk>&, std::string& skip)> build;
    const char* warning;
    const char* cause;  // what the system says
    bool namesInput;    // the reason names the input, else the output
    bool asNormalUser = false;  // root's rights would let the run through
};

std::vector<std::string> In(TScratchDir& dir, const std::string& output) {
    WriteBytes(dir.File("in.wav"), SmallWave());
    return {dir.File("in.wav"), output};
}

const TReasonRow kRows[] = {
    {"MissingFolder", [](TScratchDir& d, auto&, std::string&) { return In(d, d.File("none/out.wav")); },
     kOutputNotOpenedWarning, "No such file or directory", false},
    {"NameTooLong", [](TScratchDir& d, auto&, std::string&) { return In(d, d.File(std::string(300, 'n') + ".wav")); },
     kOutputNotOpenedWarning, "File name too long", false},
    {"ReadOnlyFileSystem",
     [](TScratchDir& d, std::unique_ptr<TReadOnlyDisk>& disk, std::string& skip) {
         disk = std::make_unique<TReadOnlyDisk>(d.File("ro"));
         if (!disk->Mounted()) skip = "mounting a read-only tmpfs was refused here";
         return In(d, d.File("ro/out.wav"));
     },
     kOutputNotOpenedWarning, "Read-only file system", false},
    {"FolderWithoutWriteRight",
     [](TScratchDir& d, auto&, std::string&) {
         mkdir(d.File("locked").c_str(), 0555);
         return In(d, d.File("locked/out.wav"));
     },
     kOutputNotOpenedWarning, "Permission denied", false, true},
    {"FullDevice", [](TScratchDir& d, auto&, std::string&) { return In(d, "/dev/full"); }, kOutputNotWrittenWarning,
     "No space left on device", false},
    {"MissingInput", [](TScratchDir& d, auto&, std::string&) { return std::vector<std::string>{d.File("x.wav"), d.File("out.wav")}; },
     kInputNotOpenedWarning, "No such file or directory", true},
};

class ErrorReason : public ::testing::TestWithParam<TReasonRow> {
protected:
    void SetUp() override {
        ranAsNormalUser = GetParam().asNormalUser && testsupport::RanAsNormalUser();
        if (ranAsNormalUser) return;
        std::string skip;
        files = GetParam().build(dir, disk, skip);
        if (!skip.empty()) GTEST_SKIP() << skip;
    }
    std::string Reason() const {
        const TReasonRow& row = GetParam();
        return std::string(row.cause) + ": " + files[row.namesInput ? 0 : 1];
    }

    TScratchDir dir;
    std::unique_ptr<TReadOnlyDisk> disk;
    std::vector<std::string> files;
    bool ranAsNormalUser = false;  // in a child: nothing more to do here
};

TEST_P(ErrorReason, ToolLineGivesTheSystemsWordAndTheName) {
    if (ranAsNormalUser) return;
    auto result = RunTool({"-q", files[0], files[1]});
    EXPECT_EQ(result.status, kExitRetry);
    EXPECT_EQ(result.err, std::string("File Error: ") + GetParam().warning + " (" + Reason() + ")\n");
}

TEST_P(ErrorReason, RunJobHandsTheReasonToTheView) {
    if (ranAsNormalUser) return;
    testsupport::TRecordingView view;
    TJobRequest request;
    request.inputPath = files[0];
    request.outputPath = files[1];
    EXPECT_FALSE(RunJob(view, request).written);
    EXPECT_EQ(view.Warnings(), std::vector<std::string>{GetParam().warning});
    EXPECT_EQ(view.reasons, std::vector<std::string>{Reason()});
}

// A view that shows only the warning, as the windowed program's box does:
// it is given the fixed text, nothing more.
struct TBoxView : testsupport::TRecordingView {
    void ShowWarningWithReason(const char* text, const std::string& reason) override {
        TJobView::ShowWarningWithReason(text, reason);
    }
};

TEST_P(ErrorReason, ViewWithoutReasonsShowsTheFixedText) {
    if (ranAsNormalUser) return;
    TBoxView view;
    TJobRequest request;
    request.inputPath = files[0];
    request.outputPath = files[1];
    EXPECT_FALSE(RunJob(view, request).written);
    EXPECT_EQ(view.Warnings(), std::vector<std::string>{GetParam().warning});
    EXPECT_TRUE(view.reasons.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ErrorReason, ::testing::ValuesIn(kRows), testsupport::TRowName{});

// What failed is named when it is not the output: the temporary folder of
// a file written in place (its own folder locked, $TMPDIR not writable),
// the target of a link into a missing folder.
struct TNamedCase {
    std::string output;
    std::string named;          // what the reason names
    std::string temporaries{};  // the run's $TMPDIR, when it is set
};

struct TNamedRow {
    const char* name;
    std::function<TNamedCase(TScratchDir&)> build;  // makes the files
    const char* cause;
    bool asNormalUser;  // root's rights would let the run through
};

void PrintTo(const TNamedRow& row, std::ostream* out) { *out << row.name; }

const TNamedRow kNamedRows[] = {
    {"TemporaryFolderThatCannotBeWritten",
     [](TScratchDir& d) {
         mkdir(d.File("locked").c_str(), 0700);
         WriteBytes(d.File("locked/out.wav"), "old");
         chmod(d.File("locked").c_str(), 0500);
         mkdir(d.File("tmp").c_str(), 0500);
         return TNamedCase{d.File("locked/out.wav"), "temporary folder " + d.File("tmp"), d.File("tmp")};
     },
     "Permission denied", true},
    {"LinkIntoAMissingFolder",
     [](TScratchDir& d) {
         bool made = symlink("none/made.wav", d.File("out.wav").c_str()) == 0;
         return TNamedCase{d.File("out.wav"), made ? d.File("none/made.wav") : "no link could be made"};
     },
     "No such file or directory", false},
};

// The job run with $TMPDIR set as the case says, and given back after.
TRunResult RunJobWith(TJobView& view, const TJobRequest& request, const std::string& temporaries) {
    const char* given = std::getenv("TMPDIR");
    std::optional<std::string> saved = given ? std::optional<std::string>(given) : std::nullopt;
    if (!temporaries.empty()) setenv("TMPDIR", temporaries.c_str(), 1);
    TRunResult result = RunJob(view, request);
    if (saved)
        setenv("TMPDIR", saved->c_str(), 1);
    else
        unsetenv("TMPDIR");
    return result;
}

class NamedReason : public ::testing::TestWithParam<TNamedRow> {};

TEST_P(NamedReason, IsWhatFailed) {
    const TNamedRow& row = GetParam();
    if (row.asNormalUser && testsupport::RanAsNormalUser()) return;
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), SmallWave());
    TNamedCase c = row.build(dir);
    std::string reason = std::string(row.cause) + ": " + c.named;
    std::vector<std::string> command = {"env", testsupport::ToolPath(), "-q", dir.File("in.wav"), c.output};
    if (!c.temporaries.empty()) command.insert(command.begin() + 1, "TMPDIR=" + c.temporaries);
    auto result = testsupport::Run(command);
    EXPECT_EQ(result.status, kExitRetry);
    EXPECT_EQ(result.err, std::string("File Error: ") + kOutputNotOpenedWarning + " (" + reason + ")\n");
    testsupport::TRecordingView view;
    TJobRequest request;
    request.inputPath = dir.File("in.wav");
    request.outputPath = c.output;
    EXPECT_FALSE(RunJobWith(view, request, c.temporaries).written);
    EXPECT_EQ(view.reasons, std::vector<std::string>{reason});
}

INSTANTIATE_TEST_SUITE_P(Rows, NamedReason, ::testing::ValuesIn(kNamedRows), testsupport::TRowName{});

TEST(BatchReason, ResultLineGivesTheSystemsWordAndTheName) {
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), SmallWave());
    mkdir(dir.File("out").c_str(), 0700);
    mkdir(dir.File("out/in.wav").c_str(), 0700);  // takes the output's name
    std::string missing = dir.File("gone.wav");
    auto result = RunTool({"-q", "--output-dir", dir.File("out"), missing});
    EXPECT_EQ(result.status, kExitRetry);
    EXPECT_EQ(result.err, missing + ": File Error: Input file cannot be opened (No such file or directory: " + missing +
                              ")\nno file written: it ended with a warning\n");
    // Another file's reason on its line: an output name taken by a folder ends with that name.
    auto taken = RunTool({"-q", "--output-dir", dir.File("out"), dir.File("in.wav")});
    EXPECT_EQ(taken.status, kExitRetry);
    std::string line = dir.File("in.wav") + " -> " + dir.File("out/in.wav") +
                       ": 16-bit MONO at 8000Hz. (600 bytes); File Error: Output file cannot be opened (";
    EXPECT_TRUE(taken.err.starts_with(line)) << taken.err;
    EXPECT_NE(taken.err.find(dir.File("out/in.wav") + ")\n"), std::string::npos) << taken.err;
}

// Every kind of informational output on a full device: the tool says so
// and exits 3 (worth a retry), where it used to exit 0 with nothing written.
TEST(InformationalOutput, OnAFullDeviceFailsTheTool) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "this machine has no /dev/full";
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), SmallWave());
    const std::string failure = "tavrelle-cli: standard output: cannot be written";
    const std::string full = failure + " (No space left on device)\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"--help"}, full},
        {{"--version"}, full},
        {{"--list-presets"}, full},
        {{"--info", dir.File("in.wav")}, full},
        {{"--plot", "-", "--rate", "44100"}, full},
        {{"--save-preset", "-"}, full},
        // The format line is flushed as it is shown: why it failed is kept
        // for the tool's last word.
        {{dir.File("in.wav"), dir.File("out.wav")}, full},
    };
    for (const auto& [args, err] : rows) {
        SCOPED_TRACE(args[0]);
        WriteBytes(dir.File("stdout.txt"), "");
        auto onFile = RunTool(args, {.outputTo = dir.File("stdout.txt")});
        EXPECT_EQ(onFile.status, 0) << onFile.err;
        EXPECT_FALSE(ReadText(dir.File("stdout.txt")).empty());
        auto onFull = RunTool(args, {.outputTo = "/dev/full"});
        EXPECT_EQ(onFull.status, kExitRetry);
        EXPECT_EQ(onFull.err, err);
    }
}

}  // namespace
