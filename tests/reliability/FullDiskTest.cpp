// A disk that fills up during the run, for real: a 64 KiB tmpfs where the
// machine lets us mount one, and always a file-size limit (ulimit -f) on the
// tool. Either way the run must say "Output file cannot be written", exit 1,
// and leave the output name as it was: absent, or the earlier file intact.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "RowNames.h"

#include "ReliabilityFixture.h"

namespace reliability {
namespace {

constexpr std::uint64_t kRoomBytes = 64 * 1024;
// Four times the room, all of it present and loud: silence could be left
// as holes that take no room, real samples cannot.
constexpr std::uint32_t kLongData = 4 * kRoomBytes;
const WaveHeader kLongInput = CanonicalWaveHeader(16, 2, 44100, kLongData);

enum class TMedium { SmallTmpfs, FileSizeLimit };

struct TFullDiskCase {
    const char* name;
    TMedium medium;
    bool earlierOutput;  // a file already stands under the output name
    bool throughTool;    // tavrelle-cli in a child, else RunJob here
    // The room for the output is asked for up front: the run fails before
    // its first block is filtered.
    bool failsBeforeTheData = false;
};

void PrintTo(const TFullDiskCase& c, std::ostream* os) { *os << c.name; }

// A size-limited tmpfs, unmounted again at the end.
class TSmallDisk {
public:
    explicit TSmallDisk(const fs::path& at) : at_(at) {
        fs::create_directory(at_);
        std::string size = "size=" + std::to_string(kRoomBytes);
        if (mount("tavrelle-full", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0)
            mounted_ = true;
        else
            refusal_ = std::strerror(errno);
    }
    ~TSmallDisk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Refusal() const { return refusal_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string refusal_;
};

class FullDisk : public ::testing::TestWithParam<TFullDiskCase> {};

TEST_P(FullDisk, ReportsUnwrittenAndKeepsTheOutputName) {
    const TFullDiskCase& c = GetParam();
    TScratchDir folder;
    std::string input = folder.File("in.wav");
    WriteBytes(input, WaveFile(kLongInput, kLongData));
    std::string outputFolder = folder.File("out");
    std::unique_ptr<TSmallDisk> disk;
    if (c.medium == TMedium::SmallTmpfs) {
        disk = std::make_unique<TSmallDisk>(outputFolder);
        if (!disk->Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused here (" << disk->Refusal()
                                           << "); the file-size limit cases cover a full disk";
    } else {
        fs::create_directory(outputFolder);
    }
    std::string output = folder.File("out/out.wav");
    TBytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    if (c.earlierOutput) WriteBytes(output, earlier);
    auto namesBefore = folder.Entries("out");

    if (c.throughTool) {
        TChildOptions options;
        if (c.medium == TMedium::FileSizeLimit) options.fileSizeLimit = kRoomBytes;
        auto result = RunTool({"-q", input, output}, options);
        ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
        EXPECT_EQ(result.status, 1);
        const char* cause = c.medium == TMedium::SmallTmpfs ? "No space left on device" : "File too large";
        EXPECT_EQ(result.err, std::string("File Error: ") + kOutputNotWrittenWarning + " (" + cause + ": " + output + ")\n");
    } else {
        TRecordingView view;
        EXPECT_FALSE(RunOnce(input, output, view));
        EXPECT_EQ(view.Warnings(), std::vector<std::string>{kOutputNotWrittenWarning});
        if (c.failsBeforeTheData) {
            EXPECT_EQ(view.progress.size(), std::size_t(kTapCount)) << "blocks were filtered";
        }
    }

    EXPECT_EQ(folder.Entries("out"), namesBefore) << "a partial or temporary file was left behind";
    if (c.earlierOutput) {
        EXPECT_EQ(ReadBytes(output), earlier);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Media, FullDisk,
    ::testing::Values(TFullDiskCase{"TmpfsToolNoEarlierFile", TMedium::SmallTmpfs, false, true},
                      TFullDiskCase{"TmpfsToolEarlierFileKept", TMedium::SmallTmpfs, true, true},
                      TFullDiskCase{"TmpfsRunJobNoEarlierFile", TMedium::SmallTmpfs, false, false},
                      TFullDiskCase{"TmpfsRunJobEarlierFileKept", TMedium::SmallTmpfs, true, false},
                      TFullDiskCase{"TmpfsRunJobFailsBeforeTheFirstBlock", TMedium::SmallTmpfs, false, false, true},
                      TFullDiskCase{"FileSizeLimitToolNoEarlierFile", TMedium::FileSizeLimit, false, true},
                      TFullDiskCase{"FileSizeLimitToolEarlierFileKept", TMedium::FileSizeLimit, true, true}),
    testsupport::TRowName{});

}  // namespace
}  // namespace reliability
