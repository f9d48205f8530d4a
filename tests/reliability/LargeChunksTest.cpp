// A chunk far larger than the data, before or behind it, read from a file
// or through a pipe: the run copies it into the output by pieces, under an
// address-space limit a third of its size, and the output is the plain
// file's output with the chunk's bytes where they lay. A run that does run
// out of memory says so, naming the input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "RowNames.h"
#include "RunWarnings.h"

#include "ReliabilityFixture.h"

namespace reliability {
namespace {

// Odd, so that its pad byte follows; sparse on the disk but for its marks.
constexpr std::uint64_t kChunkBytes = (std::uint64_t(320) << 20) + 1;
constexpr std::uint64_t kLimitBytes = std::uint64_t(256) << 20;
constexpr std::size_t kDataBytes = 180000;
constexpr std::size_t kFormatEnd = 12 + 24;  // the RIFF header and a 16-byte format chunk
// A fact chunk behind the format counting no frames: the output counts its
// own there, inside a range of the file or the spool when it lies past the chunk.
const TBytes kFact = {'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0};

TBytes Le32(std::uint64_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TBytes Tagged(const char* tag, std::uint64_t size) {
    TBytes out(tag, tag + 4);
    Append(out, Le32(size));
    return out;
}

enum class TPlace { Before, Behind };

// The 16-bit stereo file: the RIFF header and format chunk, then the fact
// and data chunks; the large chunk goes between them or behind.
struct TLayout {
    TBytes riff, data;
};

TLayout PlainParts(std::uint64_t chunkBytes) {
    TBytes canonical = WaveFile(CanonicalWaveHeader(16, 2, 44100, kDataBytes), kDataBytes);
    std::uint64_t chunk = chunkBytes ? 8 + chunkBytes + (chunkBytes & 1) : 0;
    TLayout parts;
    parts.riff.assign(canonical.begin(), canonical.begin() + kFormatEnd);
    std::memcpy(parts.riff.data() + 4, Le32(canonical.size() + kFact.size() - 8 + chunk).data(), 4);
    parts.data = kFact;
    parts.data.insert(parts.data.end(), canonical.begin() + kFormatEnd, canonical.end());
    return parts;
}

void WriteAt(int fd, std::uint64_t at, const TBytes& bytes) {
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
}

// Marks at the chunk body's start, middle and end, so that a range copied
// from a wrong place shows; the rest is a hole.
void WriteChunk(int fd, std::uint64_t at) {
    WriteAt(fd, at, Tagged("JUNK", kChunkBytes));
    for (std::uint64_t mark : {std::uint64_t(0), kChunkBytes / 2, kChunkBytes - 4096}) {
        TBytes pattern(4096);
        for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t(1 + (mark + i) % 251);
        WriteAt(fd, at + 8 + mark, pattern);
    }
    WriteAt(fd, at + 8 + kChunkBytes, {0});  // the pad byte
}

// The file with the large chunk; returns where the chunk starts.
std::uint64_t WriteLargeFile(const std::string& path, TPlace place) {
    TLayout parts = PlainParts(kChunkBytes);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    std::uint64_t chunkAt = place == TPlace::Before ? kFormatEnd : kFormatEnd + parts.data.size();
    // The fact chunk then lies behind the large one, or before the data with the format.
    WriteAt(fd, 0, parts.riff);
    WriteAt(fd, place == TPlace::Before ? kFormatEnd + 8 + kChunkBytes + 1 : kFormatEnd, parts.data);
    WriteChunk(fd, chunkAt);
    close(fd);
    return chunkAt;
}

TBytes BytesAt(const std::string& path, std::uint64_t at, std::size_t count) {
    TBytes bytes(count);
    int fd = open(path.c_str(), O_RDONLY);
    bool read = fd >= 0 && pread(fd, bytes.data(), count, off_t(at)) == ssize_t(count);
    if (fd >= 0) close(fd);
    return read ? bytes : TBytes{};
}

// Whether two files hold the same bytes over a range, read a piece at a time.
bool SameBytes(const std::string& a, std::uint64_t atA, const std::string& b, std::uint64_t atB,
               std::uint64_t count) {
    int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
    bool same = fa >= 0 && fb >= 0;
    std::vector<std::uint8_t> pa(1 << 20), pb(1 << 20);
    for (std::uint64_t done = 0; same && done < count;) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(pa.size(), count - done));
        same = pread(fa, pa.data(), n, off_t(atA + done)) == ssize_t(n) &&
               pread(fb, pb.data(), n, off_t(atB + done)) == ssize_t(n) && std::memcmp(pa.data(), pb.data(), n) == 0;
        done += n;
    }
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return same;
}

// Feeds a file into a named pipe from a thread of its own, as `cat` would.
class TFifoFeed {
public:
    TFifoFeed(std::string fifo, std::string from) : fifo_(std::move(fifo)) {
        mkfifo(fifo_.c_str(), 0600);
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this, from] {
            int in = open(from.c_str(), O_RDONLY), out = open(fifo_.c_str(), O_WRONLY);
            std::vector<char> piece(1 << 20);
            for (ssize_t n; (n = read(in, piece.data(), piece.size())) > 0;)
                if (write(out, piece.data(), std::size_t(n)) != n) break;
            close(in);
            close(out);
        });
    }
    // A reader that never came leaves the writer waiting: one is opened for it.
    ~TFifoFeed() {
        int unblock = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        if (unblock >= 0) close(unblock);
        thread_.join();
    }

private:
    std::string fifo_;
    std::thread thread_;
};

struct TLargeRow {
    const char* name;
    TPlace place;
    bool throughPipe;
    const char* design;
};

void PrintTo(const TLargeRow& row, std::ostream* os) { *os << row.name; }

class LargeChunk : public ::testing::TestWithParam<TLargeRow> {};

TEST_P(LargeChunk, IsCopiedByPiecesUnderAnAddressSpaceLimitAThirdOfItsSize) {
#ifdef TAVRELLE_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limit this test sets";
#endif
    const TLargeRow& row = GetParam();
    TScratchDir folder;
    std::string large = folder.File("large.wav"), plain = folder.File("plain.wav");
    std::uint64_t chunkAt = WriteLargeFile(large, row.place);
    TLayout parts = PlainParts(0);
    TBytes plainFile = parts.riff;
    Append(plainFile, parts.data);
    WriteBytes(plain, plainFile);
    std::vector<std::string> settings = {"-q", "--no-sync", "--threads", "2", "--design", row.design,
                                         "--levels", "20,30,40,50,60,70,80,90,100"};

    auto args = [&](std::string in, std::string out) {
        std::vector<std::string> all = settings;
        all.push_back(in);
        all.push_back(out);
        return all;
    };
    auto expected = RunTool(args(plain, folder.File("plain.out.wav")));
    ASSERT_EQ(expected.status, 0) << expected.err;
    TChildOptions limited;
    limited.addressSpaceLimit = kLimitBytes;
    std::string input = large;
    std::unique_ptr<TFifoFeed> feed;
    if (row.throughPipe) {
        input = folder.File("large.fifo");
        feed = std::make_unique<TFifoFeed>(input, large);
    }
    auto result = RunTool(args(input, folder.File("large.out.wav")), limited);
    feed = nullptr;
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    ASSERT_EQ(result.status, 0) << result.err;

    // The plain output with the chunk's bytes where they lay, the RIFF size counting them.
    std::string out = folder.File("large.out.wav"), plainOut = folder.File("plain.out.wav");
    std::uint64_t chunk = 8 + kChunkBytes + 1, plainSize = std::filesystem::file_size(plainOut);
    ASSERT_EQ(std::filesystem::file_size(out), plainSize + chunk);
    std::uint64_t splitAt = row.place == TPlace::Before ? kFormatEnd : plainSize;
    EXPECT_TRUE(SameBytes(out, 0, plainOut, 0, 4));
    EXPECT_EQ(BytesAt(out, 4, 4), Le32(plainSize + chunk - 8));
    EXPECT_TRUE(SameBytes(out, 8, plainOut, 8, splitAt - 8));
    EXPECT_TRUE(SameBytes(out, splitAt, large, chunkAt, chunk)) << "the chunk's bytes";
    EXPECT_TRUE(SameBytes(out, splitAt + chunk, plainOut, splitAt, plainSize - splitAt));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LargeChunk,
    ::testing::Values(TLargeRow{"BeforeTheDataInAFile", TPlace::Before, false, "classic"},
                      TLargeRow{"BehindTheDataInAFile", TPlace::Behind, false, "precise"},
                      TLargeRow{"BeforeTheDataThroughAPipe", TPlace::Before, true, "precise"},
                      TLargeRow{"BehindTheDataThroughAPipe", TPlace::Behind, true, "classic"}),
    testsupport::TRowName{});

// --info reads the header alone: the chunk is passed over, from a file and
// through a pipe, with no temporary file to spool it into (TMPDIR names no
// folder). 176 blocks of 256 four-byte frames are 180224 bytes.
TEST(LargeChunkInfo, HeaderIsReadUnderTheLimitWithoutTheChunk) {
#ifdef TAVRELLE_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limit this test sets";
#endif
    TScratchDir folder;
    std::string large = folder.File("large.wav");
    WriteLargeFile(large, TPlace::Before);
    TChildOptions limited;
    limited.addressSpaceLimit = kLimitBytes;
    for (bool throughPipe : {false, true}) {
        std::string input = large;
        std::unique_ptr<TFifoFeed> feed;
        if (throughPipe) {
            input = folder.File(std::string("large.fifo"));
            feed = std::make_unique<TFifoFeed>(input, large);
        }
        auto result = testsupport::Run(
            {"env", "TMPDIR=" + folder.File("no-such-folder"), testsupport::ToolPath(), "--info", input}, limited);
        EXPECT_EQ(result.status, 0) << (throughPipe ? "pipe: " : "file: ") << result.err;
        EXPECT_EQ(result.out, "16-bit STEREO at 44100Hz. (180000 bytes)\n"
                              "accepted: the output would hold 180224 data bytes (176 blocks of 256 frames)\n");
    }
}

// Chunks held in memory (under what a reading holds) that a tight limit
// cannot take: the run fails with its warning and the input's name, and
// leaves no output.
TEST(OutOfMemory, RunSaysSoAndNamesTheInput) {
#ifdef TAVRELLE_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime reserves more address space than the limit this test sets";
#endif
    TScratchDir folder;
    TBytes file = WaveFile(CanonicalWaveHeader(16, 2, 44100, kDataBytes), kDataBytes);
    TBytes list = Tagged("LIST", 15 << 20);
    list.resize(list.size() + (15 << 20), 7);
    file.insert(file.begin() + kFormatEnd, list.begin(), list.end());
    std::memcpy(file.data() + 4, Le32(file.size() - 8).data(), 4);
    std::string input = folder.File("held.wav"), output = folder.File("out.wav");
    WriteBytes(input, file);
    TChildOptions limited;
    limited.addressSpaceLimit = std::uint64_t(48) << 20;
    auto result = RunTool({"-q", "--threads", "1", input, output}, limited);
    EXPECT_EQ(result.status, 3);  // worth a retry
    EXPECT_EQ(result.err, std::string(kWarningCaption) + ": " + kNotEnoughMemoryWarning +
                              " (Cannot allocate memory: " + input + ")\n");
    EXPECT_FALSE(testsupport::Exists(output));
}
}  // namespace
}  // namespace reliability
