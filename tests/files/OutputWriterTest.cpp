// The output writer cuts a regular file's appends at page edges and leaves
// holes for trailing zeros; whatever the cuts, the file (or the pipe) must
// hold exactly the bytes appended, in order, with zeros for the holes.
#include <gtest/gtest.h>

#include "RowNames.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CoresForRun.h"
#include "OutputWriter.h"

namespace {

// A temporary file and a second stream on it open only for reading, so that
// every write through the second is refused.
struct TReadOnlyTemporary {
    std::FILE* file = std::tmpfile();
    std::FILE* readOnly = file ? std::fopen(("/proc/self/fd/" + std::to_string(fileno(file))).c_str(), "rb") : nullptr;
    ~TReadOnlyTemporary() {
        if (readOnly) std::fclose(readOnly);
        if (file) std::fclose(file);
    }
};

using TBytes = std::vector<std::uint8_t>;

struct TStep {
    bool hole;
    std::size_t size;
};

TStep Bytes(std::size_t size) { return {false, size}; }
TStep Hole(std::size_t size) { return {true, size}; }

// Appends of a run's size, one after another, the way the data phase makes them.
std::vector<TStep> Repeated(std::size_t count, TStep step) { return std::vector<TStep>(count, step); }

std::vector<TStep> Joined(std::vector<std::vector<TStep>> parts) {
    std::vector<TStep> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct TWriterCase {
    const char* name;
    std::size_t start;  // bytes the stream held before the writer took it
    std::vector<TStep> steps;
};

void PrintTo(const TWriterCase& c, std::ostream* out) { *out << c.name; }

const TWriterCase kCases[] = {
    {"NothingAppended", 44, {}},
    {"OneByte", 0, {Bytes(1)}},
    {"OneShortOfAPage", 0, {Bytes(4095)}},
    {"OnePage", 0, {Bytes(4096)}},
    {"OnePastAPage", 0, {Bytes(4097)}},
    {"OneShortOfTwoPages", 0, {Bytes(8191)}},
    {"PagesBehindAHeader", 44, {Bytes(4096), Bytes(4096), Bytes(1)}},
    {"FromOneShortOfAPageEdge", 4095, {Bytes(1), Bytes(4096), Bytes(4095)}},
    {"FromAPageEdge", 4096, {Bytes(4097), Bytes(8191), Bytes(4096)}},
    {"MixedSizesBehindAHeader", 44, {Bytes(1), Bytes(4095), Bytes(4096), Bytes(4097), Bytes(8191), Bytes(1)}},
    {"ManyPagesAtOnce", 0, {Bytes(3 * 4096 + 5), Bytes(3 * 4096)}},
    {"HoleInTheMiddle", 44, {Bytes(4000), Hole(5000), Bytes(4097)}},
    {"HoleOfWholePagesBetweenPages", 0, {Bytes(4096), Hole(4096), Bytes(4096)}},
    {"HoleEndingOnAPageEdge", 44, {Bytes(4000), Hole(4096 - 4044), Bytes(4096)}},
    {"HoleAtTheEnd", 44, {Bytes(4096), Hole(10000)}},
    {"HoleAtTheEndOnAPageEdge", 4095, {Bytes(1), Hole(8192)}},
    {"HolesAroundAPage", 4095, {Hole(1), Bytes(4096), Hole(3)}},
    {"OnlyAHole", 44, {Hole(8192)}},
    {"EmptyHoleAfterBytes", 44, {Bytes(100), Hole(0)}},
    // Past the writer's half-megabyte buffer, in one append and in many.
    {"MoreThanTheBufferAtOnce", 44, {Bytes(3 * 512 * 1024 + 7)}},
    {"ManyAppendsAcrossTheBuffer", 44, {Bytes(300000), Bytes(300000), Bytes(524288), Bytes(1), Bytes(524287)}},
    {"HoleBetweenBuffers", 4095, {Bytes(600000), Hole(700000), Bytes(600000), Hole(3)}},
    // Many buffers in chunk-sized appends: each full buffer is written while
    // the next one fills, so a buffer filled over one still being written,
    // or written at the wrong place, shows here.
    {"ManyBuffersInChunkAppends", 44, Repeated(100, Bytes(65536 + 3))},
    {"ManyBuffersWithAHoleBetween", 44,
     Joined({Repeated(20, Bytes(65536)), {Hole(3 * 512 * 1024 + 5)}, Repeated(20, Bytes(65536 - 1))})},
};

// Bytes that are never zero, so a missing or shifted piece shows.
TBytes Pattern(std::size_t from, std::size_t count) {
    TBytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(1 + (from + i) % 251);
    return bytes;
}

TBytes Expected(const TWriterCase& c) {
    TBytes all = Pattern(0, c.start);
    for (const TStep& step : c.steps) {
        TBytes piece = step.hole ? TBytes(step.size, 0) : Pattern(all.size(), step.size);
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// Writes the case's start through the stream, then its steps through the
// writer; a stream that takes no holes gets the zeros written instead.
bool WriteCase(const TWriterCase& c, std::FILE* stream) {
    TBytes start = Pattern(0, c.start);
    if (!start.empty() && std::fwrite(start.data(), 1, start.size(), stream) != start.size()) return false;
    TOutputWriter writer(stream);
    std::size_t at = c.start;
    for (const TStep& step : c.steps) {
        bool written = true;
        if (step.hole && writer.CanAppendHole()) {
            written = writer.AppendHole(step.size);
        } else if (step.size > 0) {  // the data phase appends no empty piece
            TBytes piece = step.hole ? TBytes(step.size, 0) : Pattern(at, step.size);
            written = writer.Append(piece.data(), piece.size());
        }
        if (!written) return false;
        at += step.size;
    }
    return writer.Finish();
}

TBytes FileContent(int fd, std::size_t size) {
    TBytes bytes(size + 1);  // one more, to see nothing lies behind the end
    std::size_t got = 0;
    for (ssize_t n; (n = pread(fd, bytes.data() + got, bytes.size() - got, off_t(got))) > 0;)
        got += std::size_t(n);
    bytes.resize(got);
    return bytes;
}

class OutputWriter : public testing::TestWithParam<TWriterCase> {};

TEST_P(OutputWriter, RegularFileHoldsTheAppendsInOrderAndTheStreamStandsAtItsEnd) {
    const TWriterCase& c = GetParam();
    TBytes expected = Expected(c);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(TOutputWriter(file).CanAppendHole());
    ASSERT_TRUE(WriteCase(c, file));
    EXPECT_EQ(ftello(file), off_t(expected.size()));
    ASSERT_EQ(std::fflush(file), 0);
    struct stat info;
    ASSERT_EQ(fstat(fileno(file), &info), 0);
    EXPECT_EQ(info.st_size, off_t(expected.size()));
    EXPECT_EQ(FileContent(fileno(file), expected.size()), expected);
    std::fclose(file);
}

// Held to one core, the writer writes every buffer on the caller's thread:
// the same bytes.
TEST_P(OutputWriter, RegularFileOnOneCoreHoldsTheAppendsInOrder) {
    const TWriterCase& c = GetParam();
    std::FILE* file = std::tmpfile();
    bool written = false;
    {
        testsupport::TCoresForRun one(1);
        ASSERT_TRUE(one.Set());
        written = file && WriteCase(c, file);
    }
    ASSERT_TRUE(written);
    ASSERT_EQ(std::fflush(file), 0);
    EXPECT_EQ(FileContent(fileno(file), Expected(c).size()), Expected(c));
    std::fclose(file);
}

TEST_P(OutputWriter, PipeTakesTheAppendsInOrderWithZerosForTheHoles) {
    const TWriterCase& c = GetParam();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* stream = fdopen(ends[1], "wb");
    ASSERT_NE(stream, nullptr);
    TBytes received;
    std::thread reader([&] {
        std::uint8_t buffer[4096];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
            received.insert(received.end(), buffer, buffer + n);
        close(ends[0]);
    });
    EXPECT_FALSE(TOutputWriter(stream).CanAppendHole());
    EXPECT_TRUE(WriteCase(c, stream));
    EXPECT_EQ(std::fclose(stream), 0);
    reader.join();
    EXPECT_EQ(received, Expected(c));
}

// A write the file refuses (here: a file open only for reading) is told,
// whether it falls due in an append or only when the run finishes.
TEST(OutputWriterFailure, IsToldByAnAppendOrByTheFinishWithItsErrorNumber) {
    for (std::size_t size : {std::size_t(10), std::size_t(3 * 512 * 1024)}) {
        SCOPED_TRACE(size);
        TReadOnlyTemporary temporary;
        std::FILE* readOnly = temporary.readOnly;
        ASSERT_NE(readOnly, nullptr);
        TOutputWriter writer(readOnly);
        TBytes bytes = Pattern(0, size);
        bool written = writer.Append(bytes.data(), bytes.size()) && writer.Finish();
        EXPECT_FALSE(written);
        EXPECT_EQ(writer.Error(), EBADF);
    }
}

// A file that stops growing part of the way (a file size limit): the writes
// behind the limit fail, the failure is told by a later append or by the
// finish with its error number, and the file holds every byte up to the
// limit, in order. Run in a child, whose limit is its own.
TEST(OutputWriterFailure, OfALaterBufferIsToldWithItsErrorNumberAndLeavesTheBytesBefore) {
    constexpr std::size_t kLimit = 5 * 512 * 1024 + 1000, kAppends = 200, kAppendBytes = 65536;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        TOutputWriter writer(file);
        bool written = true;
        for (std::size_t i = 0; i < kAppends && written; ++i) {
            TBytes piece = Pattern(i * kAppendBytes, kAppendBytes);
            written = writer.Append(piece.data(), piece.size());
        }
        written = written && writer.Finish();
        _exit(!written && writer.Error() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(FileContent(fileno(file), kLimit), Pattern(0, kLimit));
    std::fclose(file);
}

// A file that cannot be made longer by a hole at its end (here: open only
// for reading) fails the finish, with the error number.
TEST(OutputWriterFailure, OfTheHoleAtTheEndIsToldByTheFinish) {
    TReadOnlyTemporary temporary;
    std::FILE* readOnly = temporary.readOnly;
    ASSERT_NE(readOnly, nullptr);
    TOutputWriter writer(readOnly);
    ASSERT_TRUE(writer.AppendHole(4096));
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(writer.Error(), EINVAL);
}

// A stream that has told an error (here a read on it, standing for the
// failed flush of an earlier part) fails the next append, though the stream
// took the bytes into its buffer.
TEST(OutputWriterFailure, OfAStreamIsToldByTheNextAppend) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* stream = fdopen(ends[1], "wb");
    ASSERT_NE(stream, nullptr);
    TOutputWriter writer(stream);
    EXPECT_EQ(std::fgetc(stream), EOF);
    ASSERT_TRUE(std::ferror(stream));
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_FALSE(writer.Append(bytes, sizeof bytes));
    std::fclose(stream);
    close(ends[0]);
}

INSTANTIATE_TEST_SUITE_P(Appends, OutputWriter, testing::ValuesIn(kCases),
                         testsupport::TRowName{});

}  // namespace

namespace {

// Whether the file system of temporary files sets room aside at all.
bool TemporaryFilesTakeReservations() {
    std::FILE* probe = std::tmpfile();
    bool taken = probe && fallocate(fileno(probe), FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    if (probe) std::fclose(probe);
    return taken;
}

TEST(OutputWriterReserve, SetsRoomAsideBehindWhatIsWrittenAndLeavesTheBytesAsAppended) {
    if (!TemporaryFilesTakeReservations()) GTEST_SKIP() << "the file system of temporary files sets no room aside";
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite("head", 1, 4, file);
    constexpr std::uint64_t kRoom = 1 << 20;
    {
        TOutputWriter writer(file);
        ASSERT_TRUE(writer.Reserve(kRoom));
        struct stat info;
        ASSERT_EQ(fstat(fileno(file), &info), 0);
        EXPECT_EQ(info.st_size, 4) << "the room is not part of the file";
        EXPECT_GE(std::uint64_t(info.st_blocks) * 512, kRoom);
        const std::uint8_t bytes[] = {1, 2, 3};
        ASSERT_TRUE(writer.Append(bytes, sizeof bytes));
        ASSERT_TRUE(writer.Finish());
    }
    std::rewind(file);
    char back[16] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), 7u);
    EXPECT_EQ(std::string(back, 7), std::string("head\1\2\3"));
    std::fclose(file);
}

// Bytes appended but still in the writer's buffer come before the room:
// once they are written, the file holds them and the whole room besides.
TEST(OutputWriterReserve, SetsRoomAsideBehindTheBytesStillBuffered) {
    if (!TemporaryFilesTakeReservations()) GTEST_SKIP() << "the file system of temporary files sets no room aside";
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    constexpr std::uint64_t kBuffered = 400 * 1024, kRoom = 1 << 20;
    TBytes bytes = Pattern(0, kBuffered);
    TOutputWriter writer(file);
    ASSERT_TRUE(writer.Append(bytes.data(), bytes.size()));
    ASSERT_TRUE(writer.Reserve(kRoom));
    ASSERT_TRUE(writer.Finish());
    struct stat info;
    ASSERT_EQ(fstat(fileno(file), &info), 0);
    EXPECT_EQ(info.st_size, off_t(kBuffered));
    EXPECT_GE(std::uint64_t(info.st_blocks) * 512, kBuffered + kRoom);
    std::fclose(file);
}

// Room the file refuses (here: a file open only for reading) is told with
// its error number, before anything is filtered.
TEST(OutputWriterReserve, RefusedRoomIsToldWithItsErrorNumber) {
    TReadOnlyTemporary temporary;
    std::FILE* readOnly = temporary.readOnly;
    ASSERT_NE(readOnly, nullptr);
    TOutputWriter writer(readOnly);
    EXPECT_FALSE(writer.Reserve(1 << 20));
    EXPECT_EQ(writer.Error(), EBADF);
    EXPECT_TRUE(writer.Reserve(0)) << "no room asked, none refused";
}

TEST(OutputWriterReserve, IsNothingOnAPipe) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* out = fdopen(ends[1], "w");
    TOutputWriter writer(out);
    EXPECT_TRUE(writer.Reserve(1 << 20));
    std::fclose(out);
    close(ends[0]);
}

}  // namespace

namespace {

// The head written before the writer took over is stated again only where
// that is safe: a regular file, a head of the same length that lies wholly
// before what the writer appended. The file afterwards is what the case
// says, byte for byte: the new head over the old one, or the old one kept.
struct TRestateCase {
    const char* name;
    std::size_t before;     // bytes the stream held before the writer took it
    std::size_t written;    // the head as written, from byte 0
    std::size_t stated;     // the head stated again
    bool restated;          // the new head is in the file afterwards
};

void PrintTo(const TRestateCase& c, std::ostream* out) { *out << c.name; }

const TRestateCase kRestates[] = {
    {"SameLengthHeadIsWrittenOverTheOld", 44, 44, 44, true},
    {"HeadShorterThanWhatPrecedesTheWriterIsWrittenOverTheOld", 80, 44, 44, true},
    {"LongerHeadLeavesTheOldOne", 44, 44, 46, false},
    {"ShorterHeadLeavesTheOldOne", 44, 44, 40, false},
    {"HeadReachingPastWhereTheWriterStartedLeavesTheOldOne", 44, 48, 48, false},
};

// A head unlike the written one in every byte: its pattern is shifted.
TBytes StatedHead(std::size_t count) { return Pattern(100, count); }

class OutputWriterRestate : public testing::TestWithParam<TRestateCase> {};

TEST_P(OutputWriterRestate, StatesTheHeadAgainOnlyWhereItFitsWhatWasWritten) {
    const TRestateCase& c = GetParam();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    TBytes start = Pattern(0, c.before);
    ASSERT_EQ(std::fwrite(start.data(), 1, start.size(), file), start.size());
    TOutputWriter writer(file);
    TBytes tail = Pattern(c.before, 5000);
    ASSERT_TRUE(writer.Append(tail.data(), tail.size()));
    ASSERT_TRUE(writer.Finish());
    TBytes stated = StatedHead(c.stated);
    EXPECT_TRUE(writer.RestateStart(Pattern(0, c.written), stated));
    ASSERT_EQ(std::fflush(file), 0);

    TBytes expected = Pattern(0, c.before + tail.size());
    if (c.restated) std::copy(stated.begin(), stated.end(), expected.begin());
    EXPECT_EQ(FileContent(fileno(file), expected.size()), expected);
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Heads, OutputWriterRestate, testing::ValuesIn(kRestates), testsupport::TRowName{});

// A pipe has passed its head on already: nothing is stated again, and that
// is no failure.
TEST(OutputWriterRestateOnAPipe, LeavesTheStreamAsWrittenAndSucceeds) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* stream = fdopen(ends[1], "wb");
    ASSERT_NE(stream, nullptr);
    TBytes head = Pattern(0, 44);
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), stream), head.size());
    TOutputWriter writer(stream);
    ASSERT_TRUE(writer.Finish());
    EXPECT_TRUE(writer.RestateStart(head, StatedHead(head.size())));
    ASSERT_EQ(std::fclose(stream), 0);
    TBytes received(64);
    ssize_t n = read(ends[0], received.data(), received.size());
    close(ends[0]);
    ASSERT_GE(n, 0);
    received.resize(std::size_t(n));
    EXPECT_EQ(received, head);
}

// A head the file refuses is told with its error number.
TEST(OutputWriterRestateFailure, IsToldWithItsErrorNumber) {
    TReadOnlyTemporary temporary;
    std::FILE *file = temporary.file, *readOnly = temporary.readOnly;
    ASSERT_NE(readOnly, nullptr);
    TBytes head = Pattern(0, 44);
    ASSERT_EQ(std::fwrite(head.data(), 1, head.size(), file), head.size());
    ASSERT_EQ(std::fflush(file), 0);
    ASSERT_EQ(std::fseek(readOnly, 0, SEEK_END), 0);
    TOutputWriter writer(readOnly);
    EXPECT_FALSE(writer.RestateStart(head, StatedHead(head.size())));
    EXPECT_EQ(writer.Error(), EBADF);
}

}  // namespace
