// The exit status of each kind of warning, and of batches that mix them: a
// scheduler retries 3 (could not read or write), never 1 (refused).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "RunWarnings.h"
#include "TestSupport.h"
#include "WaveHeader.h"

namespace fs = std::filesystem;

using testsupport::RunTool;
using testsupport::WriteBytes;

namespace {

TEST(ExitStatus, EachWarningKindHasItsClass) {
    const struct {
        const char* warning;
        int status;
    } rows[] = {
        {kSameFilesWarning, 1},       {kInputNotWaveWarning, 1},     {kUnhandledFormatWarning, 1},
        {kChannelBeyondInputWarning, 1}, {kInputNotAudioWarning, 1}, {kOutputFormatRefusedWarning, 1}, {kInputNotTwiceReadableWarning, 1}, {kInputNotOpenedWarning, 3}, {kInputNotReadWarning, 3},
        {kInputChangedWarning, 3},    {kOutputNotOpenedWarning, 3},  {kOutputNotWrittenWarning, 3},
        {kNotEnoughMemoryWarning, 3},
        // A run stopped by what it did not expect (an exception) may pass another time.
        {nullptr, 3},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StatusOfWarning(row.warning), row.status) << (row.warning ? row.warning : "none");
}

TEST(ExitStatus, ARetryWinsOverARefusal) {
    EXPECT_EQ(WorseStatus(kExitRefused, kExitRetry), kExitRetry);
    EXPECT_EQ(WorseStatus(kExitRetry, kExitRefused), kExitRetry);
    EXPECT_EQ(WorseStatus(kExitWritten, kExitRefused), kExitRefused);
    EXPECT_EQ(WorseStatus(kExitWritten, kExitWritten), kExitWritten);
}

testsupport::TBytes SmallWave(std::uint16_t channels = 1) {
    testsupport::TBytes data(400u * channels, 3);
    return testsupport::WaveBytes(CanonicalWaveHeader(16, channels, 8000, std::uint32_t(data.size())), data);
}

// Runs of the tool, each ending with one kind of warning or a mix: the
// status and the report's retry field of each file.
TEST(ExitStatus, RunsEndWithTheStatusOfTheirWarnings) {
    testsupport::TScratchDir dir;
    WriteBytes(dir.File("good.wav"), SmallWave());
    WriteBytes(dir.File("text.wav"), "not a wave file at all, just some text bytes here.");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<const char*> retries;  // the report's retry field, file by file
    } rows[] = {
        {"written", {"good.wav", "out.wav"}, 0, {"false"}},
        {"not WAVE", {"text.wav", "out.wav"}, 1, {"false"}},
        {"fewer channels", {"--channel-gains", "2:0,0,0,0,0,0,0,-3,-6", "good.wav", "out.wav"}, 1, {"false"}},
        {"same file", {"good.wav", "./good.wav"}, 1, {"false"}},
        {"missing input", {"gone.wav", "out.wav"}, 3, {"true"}},
        {"output in a missing folder", {"good.wav", "none/out.wav"}, 3, {"true"}},
        {"full device", {"good.wav", "/dev/full"}, 3, {"true"}},
        {"batch refused only", {"-j", "1", "--output-dir", "b", "good.wav", "text.wav"}, 1, {"false", "false"}},
        {"batch refused and missing", {"-j", "1", "--output-dir", "b", "text.wav", "gone.wav"}, 3, {"false", "true"}},
        {"batch missing and refused", {"-j", "1", "--output-dir", "b", "gone.wav", "text.wav"}, 3, {"true", "false"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir.File("b"));
        fs::remove(dir.File("out.wav"));
        std::vector<std::string> args = {"-q", "--report", "-"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        auto result = RunTool(args, {.workingFolder = dir.path()});
        EXPECT_EQ(result.status, row.status) << result.err;
        std::vector<std::string> retries;
        for (std::size_t at = result.out.find("\"retry\": "); at != std::string::npos;
             at = result.out.find("\"retry\": ", at + 1))
            retries.push_back(result.out.substr(at + 9, result.out.compare(at + 9, 4, "true") == 0 ? 4 : 5));
        EXPECT_EQ(retries, std::vector<std::string>(row.retries.begin(), row.retries.end())) << result.out;
    }
}

}  // namespace
