// A disk that fills up during the run, for real: a 64 KiB tmpfs where the
// machine lets us mount one, and always a file-size limit (ulimit -f) on the
// tool. Either way the run must say "Output file cannot be written", exit 1,
// and leave the output name as it was: absent, or the earlier file intact.
// An earlier output with a second name, copied into in place, on small ext2
// (no fallocate) and ext4 images nearly full.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
        EXPECT_EQ(result.status, 3);  // worth a retry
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

// A file system image of its own, made and loop-mounted for the test and
// unmounted again at the end; root only.
class TImageDisk {
public:
    TImageDisk(const TScratchDir& scratch, const std::string& type) : at_(scratch.File("disk")) {
        std::string image = scratch.File("disk.img");
        fs::create_directory(at_);
        if (geteuid() != 0) {
            refusal_ = "not root";
            return;
        }
        int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool sized = fd >= 0 && ftruncate(fd, kImageBytes) == 0;
        if (fd >= 0) close(fd);
        auto made = testsupport::Run({"mkfs." + type, "-q", "-F", "-m", "0", image});
        if (!sized || made.status != 0) {
            refusal_ = "mkfs." + type + " failed: " + made.err;
            return;
        }
        auto mounted = testsupport::Run({"mount", "-o", "loop", image, at_});
        mounted_ = mounted.status == 0;
        if (!mounted_) refusal_ = "mount -o loop refused: " + mounted.err;
    }
    ~TImageDisk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Refusal() const { return refusal_; }
    const std::string& Path() const { return at_; }

    // Fills the disk and gives back about room bytes of it.
    void LeaveRoom(std::uint64_t room) const {
        std::string filler = at_ + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<char> block(64 * 1024, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(fsync(fd), 0);
        off_t size = lseek(fd, 0, SEEK_END);
        ASSERT_GT(size, off_t(room));
        ASSERT_EQ(ftruncate(fd, size - off_t(room)), 0);
        ASSERT_EQ(fsync(fd), 0);
        close(fd);
        sync();
    }

    std::uint64_t Free() const {
        struct statvfs info;
        return statvfs(at_.c_str(), &info) == 0 ? std::uint64_t(info.f_bavail) * info.f_frsize : 0;
    }

private:
    static constexpr off_t kImageBytes = 16 << 20;
    std::string at_;
    bool mounted_ = false;
    std::string refusal_;
};

struct TImageCase {
    const char* name;
    const char* type;     // mkfs.<type>
    double roomInResults;  // free room left, in sizes of the whole result
    bool fits;             // the run succeeds
};

void PrintTo(const TImageCase& c, std::ostream* os) { *os << c.name; }

class InPlaceOnASmallFileSystem : public ::testing::TestWithParam<TImageCase> {};

// The result fits beside the file as a temporary, but not a second time in
// the file itself: nothing of the file changes, under either name.
TEST_P(InPlaceOnASmallFileSystem, TakesTheResultOnlyWhenThereIsRoomForAllOfIt) {
    const TImageCase& c = GetParam();
    TScratchDir scratch;
    TImageDisk disk(scratch, c.type);
    if (!disk.Mounted()) GTEST_SKIP() << "no " << c.type << " image here (" << disk.Refusal() << ")";
    constexpr std::uint32_t kData = 3u << 20;  // about 18 s of CD audio
    std::string input = scratch.File("long.wav"), reference = scratch.File("reference.wav");
    WriteBytes(input, WaveFile(CanonicalWaveHeader(16, 2, 44100, kData), kData));
    ASSERT_EQ(RunTool({"-q", input, reference}).status, 0);
    TBytes complete = ReadBytes(reference), earlier = WaveFile(CanonicalWaveHeader(8, 1, 8000, 3000), 3000);
    std::string output = disk.Path() + "/out.wav", other = disk.Path() + "/other.wav";
    WriteBytes(output, earlier);
    ASSERT_EQ(link(output.c_str(), other.c_str()), 0);
    disk.LeaveRoom(std::uint64_t(c.roomInResults * double(complete.size())));
    auto namesBefore = scratch.Entries("disk");
    std::uint64_t freeBefore = disk.Free();

    auto result = RunTool({"-q", input, output});
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    if (c.fits) {
        EXPECT_EQ(result.status, 0) << result.err << " with " << freeBefore << " bytes free";
        EXPECT_TRUE(ReadBytes(output) == complete) << "the output is not the whole result";
    } else {
        EXPECT_EQ(result.status, 3) << "with " << freeBefore << " bytes free";  // worth a retry
        EXPECT_EQ(result.err, std::string("File Error: ") + kOutputNotWrittenWarning +
                                  " (No space left on device: " + output + ")\n");
        EXPECT_TRUE(ReadBytes(output) == earlier) << "the earlier file changed";
        EXPECT_EQ(disk.Free(), freeBefore) << "room was kept by the failed run";
    }
    EXPECT_TRUE(ReadBytes(other) == ReadBytes(output)) << "the two names hold different files";
    EXPECT_EQ(scratch.Entries("disk"), namesBefore) << "a temporary was left behind";
}

INSTANTIATE_TEST_SUITE_P(Images, InPlaceOnASmallFileSystem,
                         ::testing::Values(TImageCase{"Ext2WithoutRoomForASecondCopyKeepsTheFile", "ext2", 1.5, false},
                                           TImageCase{"Ext2WithRoomTakesTheResult", "ext2", 2.3, true},
                                           TImageCase{"Ext4WithoutRoomForASecondCopyKeepsTheFile", "ext4", 1.5, false},
                                           TImageCase{"Ext4WithRoomTakesTheResult", "ext4", 2.3, true}),
                         testsupport::TRowName{});

}  // namespace
}  // namespace reliability
