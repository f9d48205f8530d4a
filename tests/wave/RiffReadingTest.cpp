// The chunks the default reading keeps around the data, read from a regular
// file and through a pipe: every odd size padded wherever the chunk lies,
// the dropped chunks left out behind the data, bytes that are no whole
// chunk kept as they lie. The expected bytes are laid out here by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "RiffWave.h"
#include "RowNames.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TBytes Le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

// Tag, size, body and the pad byte of an odd body, unless left out.
TBytes Chunk(const char* tag, const TBytes& body, bool pad = true) {
    TBytes out(tag, tag + 4);
    Append(out, Le32(std::uint32_t(body.size())));
    Append(out, body);
    if (pad && body.size() % 2) out.push_back(0xEE);
    return out;
}

TBytes Cat(const std::vector<TBytes>& parts) {
    TBytes out;
    for (const TBytes& p : parts) Append(out, p);
    return out;
}

// 8-bit mono at 8000 Hz: any byte count is whole frames.
const TBytes kFmt = Chunk("fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0});

TBytes Riff(const TBytes& chunks, std::optional<std::uint32_t> riffSize = std::nullopt) {
    TBytes out = {'R', 'I', 'F', 'F'};
    Append(out, Le32(riffSize.value_or(std::uint32_t(4 + chunks.size()))));
    Append(out, {'W', 'A', 'V', 'E'});
    Append(out, chunks);
    return out;
}

const TBytes kOdd = Chunk("odd ", {1, 2, 3});
const TBytes kPeak = Chunk("PEAK", TBytes(24, 7));
const TBytes kList = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 1, 0, 0, 0, 'x', 0});
// Past the 16 MiB a reading holds: kept as a range of the file, or spooled from a pipe.
TBytes LargeBody() {
    TBytes body((16 << 20) + 5);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = std::uint8_t(i % 251);
    return body;
}
// Built once a row needs it, not as the rows are listed: every test
// process lists them all.
const TBytes& Large() {
    static const TBytes large = Chunk("JUNK", LargeBody());
    return large;
}
const TBytes kFact = Chunk("fact", {2, 0, 0, 0});

struct TKeptRow {
    std::string name;
    TBytes file;
    std::uint64_t dataBytes;
    TBytes before;  // the chunks kept before the data, after "WAVE"
    TBytes after;   // the chunks kept behind it
    bool fileOnly = false;  // a data size of 0 that only a file can tell empty
    bool pipeInput = false;
    // Fills in file, before and after when the test runs (rows of large chunks).
    void (*fill)(TKeptRow&) = nullptr;
};

TKeptRow Filled(const char* name, std::uint64_t dataBytes, void (*fill)(TKeptRow&)) {
    TKeptRow row{name, {}, dataBytes, {}, {}};
    row.fill = fill;
    return row;
}

std::vector<TKeptRow> KeptRows() {
    std::vector<TKeptRow> rows = {
        {"OddChunkBeforeDataKeepsItsPad", Riff(Cat({kFmt, kOdd, Chunk("data", {9, 9})})), 2, Cat({kFmt, kOdd}), {}},
        {"OddChunkThenPeakBehindData", Riff(Cat({kFmt, Chunk("data", {9, 9}), kOdd, kPeak, kList})), 2, kFmt,
         Cat({kOdd, kList})},
        {"OddDataThenOddChunkAndPeak", Riff(Cat({kFmt, Chunk("data", {9, 9, 9}), kOdd, kPeak})), 3, kFmt, kOdd},
        {"LastChunkWithoutItsPad", Riff(Cat({kFmt, Chunk("data", {9, 9}), kPeak, Chunk("odd ", {1, 2, 3}, false)})), 2,
         kFmt, Chunk("odd ", {1, 2, 3}, false)},
        {"ChunkCutShortBehindDataIsKeptAsItLies",
         Riff(Cat({kFmt, Chunk("data", {9, 9}), kPeak, TBytes{'L', 'I', 'S', 'T', 40, 0, 0, 0, 1, 2}})), 2, kFmt,
         Cat({kPeak, TBytes{'L', 'I', 'S', 'T', 40, 0, 0, 0, 1, 2}})},
        // An even size with its last byte missing is cut short, not a chunk lacking its pad.
        {"ChunkCutShortByOneByteIsKeptAsItLies",
         Riff(Cat({kFmt, Chunk("data", {9, 9}), kPeak, TBytes{'e', 'v', 'e', 'n', 4, 0, 0, 0, 1, 2, 3}})), 2, kFmt,
         Cat({kPeak, TBytes{'e', 'v', 'e', 'n', 4, 0, 0, 0, 1, 2, 3}})},
    };
    rows.push_back(Filled("LargeChunkBeforeTheDataThenPeakAndFact", 2, [](TKeptRow& row) {
        row.file = Riff(Cat({kFmt, Large(), kPeak, kFact, Chunk("data", {9, 9}), kOdd}));
        row.before = Cat({kFmt, Large(), kFact});
        row.after = kOdd;
    }));
    rows.push_back(Filled("LargeChunkBehindTheDataAmongPeaks", 3, [](TKeptRow& row) {
        row.file = Riff(Cat({kFmt, Chunk("data", {9, 9, 9}), kPeak, kOdd, Large(), kPeak, kList}));
        row.before = kFmt;
        row.after = Cat({kOdd, Large(), kList});
    }));
    rows.push_back(Filled("LargeChunkCutShortBehindTheDataIsKeptAsItLies", 2, [](TKeptRow& row) {
        TBytes cut(Large().begin(), Large().end() - 9);
        row.file = Riff(Cat({kFmt, Chunk("data", {9, 9}), kPeak, cut}));
        row.before = kFmt;
        row.after = Cat({kPeak, cut});
    }));
    rows.push_back(Filled("StrayBytesBehindALargeChunkKeepAll", 2, [](TKeptRow& row) {
        row.file = Riff(Cat({kFmt, Chunk("data", {9, 9}), kPeak, Large(), TBytes{1, 2, 3}}));
        row.before = kFmt;
        row.after = Cat({kPeak, Large(), TBytes{1, 2, 3}});
    }));
    // Fewer bytes than a chunk header behind the last chunk: kept, and so
    // is everything before them, which is no longer known to be whole chunks.
    for (std::uint8_t n = 1; n <= 7; ++n) {
        TBytes stray(n, std::uint8_t(0xA0 + n));
        rows.push_back({"Stray" + std::to_string(n) + "BytesBehindTheLastChunkAreKept",
                        Riff(Cat({kFmt, Chunk("data", {9, 9}), kList, kPeak, stray})), 2, kFmt,
                        Cat({kList, kPeak, stray})});
    }
    // A data size of 0 with the chunks behind it filling the file to the
    // end its RIFF size states: an empty data chunk, the odd one padded.
    TBytes chunks = Cat({kFmt, Chunk("data", {}), kOdd, kList});
    rows.push_back({"EmptyDataThenOddChunkToTheRiffEnd", Riff(chunks), 0, kFmt, Cat({kOdd, kList}), true});
    for (std::size_t i = 0, count = rows.size(); i < count; ++i) {
        if (rows[i].fileOnly) continue;
        TKeptRow piped = rows[i];
        piped.name += "ThroughAPipe";
        piped.pipeInput = true;
        rows.push_back(piped);
    }
    return rows;
}

// A regular file holding the bytes, or a pipe a thread of its own fills.
std::FILE* Source(const TBytes& bytes, bool pipeInput) {
    if (!pipeInput) {
        std::FILE* f = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        return f;
    }
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    // A reader that stops early fails the writer's write, not the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([bytes, fd = ends[1]] {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        close(fd);
    }).detach();
    return fdopen(ends[0], "rb");
}

class KeptChunks : public ::testing::TestWithParam<TKeptRow> {};

TEST_P(KeptChunks, AreTheFilesChunksAsTheyLie) {
    TKeptRow row = GetParam();
    if (row.fill) row.fill(row);
    bool pipeInput = row.pipeInput;
    std::FILE* in = Source(row.file, pipeInput);
    ASSERT_NE(in, nullptr);
    TRiffWave wave;
    TRiffOutcome outcome = ReadRiffWave(in, wave);
    ASSERT_EQ(outcome.verdict, TRiffVerdict::Accepted) << outcome.reason;
    EXPECT_EQ(outcome.reason, "");
    EXPECT_EQ(wave.dataBytes, row.dataBytes);
    EXPECT_EQ(wave.tailInStream, pipeInput);
    if (pipeInput) {
        TBytes data(row.dataBytes);
        ASSERT_EQ(std::fread(data.data(), 1, data.size(), in), data.size());
        EXPECT_TRUE(ReadStreamTail(in, row.dataBytes, wave.chunks));
    }
    // Chunks kept as ranges are read from the input: it is closed after.
    EXPECT_EQ(wave.chunks.before.Whole(), row.before);
    EXPECT_EQ(wave.chunks.after.Whole(), row.after);
    std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptChunks, ::testing::ValuesIn(KeptRows()), testsupport::TRowName{});

}  // namespace

namespace {

// RF64 or BW64: the 32-bit sizes at 0xFFFFFFFF, a ds64 chunk first with
// the 64-bit ones (RIFF size, data size, frames, no table).
TBytes Wide64(const char* tag, std::uint64_t dataBytes, const TBytes& chunks) {
    TBytes ds64;
    for (std::uint64_t v : {std::uint64_t(4 + 36 + chunks.size()), dataBytes, dataBytes})
        for (int i = 0; i < 8; ++i) ds64.push_back(std::uint8_t(v >> (8 * i)));
    Append(ds64, Le32(0));
    TBytes out(tag, tag + 4);
    Append(out, Le32(0xFFFFFFFFu));
    Append(out, {'W', 'A', 'V', 'E'});
    Append(out, Chunk("ds64", ds64));
    Append(out, chunks);
    return out;
}

// A data chunk stating a size other than its body's.
TBytes DataStating(std::uint32_t size, const TBytes& body) {
    TBytes out = {'d', 'a', 't', 'a'};
    Append(out, Le32(size));
    Append(out, body);
    return out;
}

struct TSizeRow {
    std::string name;
    TBytes file;
    std::uint64_t dataBytes;
    bool sizeUnstated;
    std::uint64_t missingBytes;
    TBytes after;  // the chunks kept behind the data (a file's; a pipe's once read)
    bool pipeInput = false;
};

const TBytes kSix = {1, 2, 3, 4, 5, 6};
// Bytes that read as a chunk header whose size runs past the file.
const TBytes kOvershooting = {'a', 'b', 'c', 'd', 100, 0, 0, 0, 7, 7, 7, 7};

std::vector<TSizeRow> SizeRows() {
    std::vector<TSizeRow> rows = {
        {"StatedSize", Riff(Cat({kFmt, Chunk("data", kSix), kList})), 6, false, 0, kList},
        {"Rf64TakesTheDs64Size", Wide64("RF64", 6, Cat({kFmt, DataStating(0xFFFFFFFFu, kSix), kList})), 6, false, 0,
         kList},
        {"Bw64TakesTheDs64Size", Wide64("BW64", 6, Cat({kFmt, DataStating(0xFFFFFFFFu, kSix), kList})), 6, false, 0,
         kList},
        // Past 2^62 a size states nothing: the data runs to the end, none missing.
        {"Rf64SizeBeyondWhatDisksHold", Wide64("RF64", (std::uint64_t(1) << 62) + 2,
                                               Cat({kFmt, DataStating(0xFFFFFFFFu, kSix)})),
         6, false, 0, {}},
        {"CutShort", Riff(Cat({kFmt, DataStating(100, kSix)})), 6, false, 94, {}},
        // A zero size whose following bytes do not end at the RIFF end is no
        // empty chunk: the data runs to the end of the file.
        {"ZeroSizeWithBytesOvershootingTheRiffEnd", Riff(Cat({kFmt, DataStating(0, kOvershooting)})),
         kOvershooting.size(), false, 0, {}},
    };
    for (std::size_t i = 0, count = rows.size(); i < count; ++i) {
        TSizeRow piped = rows[i];
        piped.name += "ThroughAPipe";
        piped.pipeInput = true;
        rows.push_back(piped);
    }
    // Through a pipe, what a size does not state is known only at the end.
    for (TSizeRow& row : rows) {
        if (!row.pipeInput) continue;
        if (row.name.starts_with("CutShort")) row.dataBytes = 100, row.missingBytes = 0;
        if (row.name.starts_with("Rf64SizeBeyond") || row.name.starts_with("ZeroSize"))
            row.dataBytes = 0, row.sizeUnstated = true;
    }
    return rows;
}

class StatedSizes : public ::testing::TestWithParam<TSizeRow> {};

TEST_P(StatedSizes, GiveTheDataToFilterAndWhatIsMissing) {
    const TSizeRow& row = GetParam();
    std::FILE* in = Source(row.file, row.pipeInput);
    ASSERT_NE(in, nullptr);
    TRiffWave wave;
    TRiffOutcome outcome = ReadRiffWave(in, wave);
    ASSERT_EQ(outcome.verdict, TRiffVerdict::Accepted) << outcome.reason;
    EXPECT_EQ(wave.dataBytes, row.dataBytes);
    EXPECT_EQ(wave.sizeUnstated, row.sizeUnstated);
    EXPECT_EQ(wave.missingBytes, row.missingBytes);
    EXPECT_EQ(wave.header.dataSize, row.sizeUnstated ? 0xFFFFFFFFu : std::uint32_t(row.dataBytes));
    EXPECT_EQ(wave.tailInStream, row.pipeInput && !row.sizeUnstated);
    if (wave.tailInStream) {
        // A stream cut short holds less than it states: nothing is behind it.
        TBytes data(row.dataBytes);
        EXPECT_LE(std::fread(data.data(), 1, data.size(), in), data.size());
        EXPECT_TRUE(ReadStreamTail(in, row.dataBytes, wave.chunks));
    }
    if (!row.sizeUnstated) {
        EXPECT_EQ(wave.chunks.after.Whole(), row.after);
    }
    std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(Rows, StatedSizes, ::testing::ValuesIn(SizeRows()), testsupport::TRowName{});

}  // namespace
