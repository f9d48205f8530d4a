// Kept chunk bytes as pieces held and ranges of a file: the bytes they
// give are those laid out plainly here, patched or not, wherever a patch
// falls (inside a range, on its edges, across pieces); a range the file no
// longer holds, or cannot read, stops the copy and says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChunkBytes.h"
#include "RowNames.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// A file of 200 bytes 0, 1, 2, ...; its ranges give slices of them.
class TSourceFile {
public:
    TSourceFile() : file_(std::tmpfile()) {
        for (int i = 0; i < 200; ++i) std::fputc(i, file_);
        std::fflush(file_);
    }
    ~TSourceFile() { std::fclose(file_); }
    int Fd() const { return fileno(file_); }
    static TBytes Slice(std::size_t at, std::size_t count) {
        TBytes out;
        for (std::size_t i = at; i < at + count; ++i) out.push_back(std::uint8_t(i));
        return out;
    }

private:
    std::FILE* file_;
};

void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// Held 5 bytes, range 10..40, held 3 bytes, range 100..120, range 150..160.
struct TLaidOut {
    TChunkBytes pieces;
    TBytes plain;
};

TLaidOut Layout(int fd) {
    TLaidOut l;
    TBytes held = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, more = {0xB1, 0xB2, 0xB3};
    l.pieces.Hold(held.data(), held.size());
    l.pieces.Refer(fd, 10, 30);
    l.pieces.Hold(more.data(), more.size());
    l.pieces.Refer(fd, 100, 20);
    l.pieces.Refer(fd, 150, 10);
    for (const TBytes& part : {held, TSourceFile::Slice(10, 30), more, TSourceFile::Slice(100, 20),
                               TSourceFile::Slice(150, 10)})
        Append(l.plain, part);
    return l;
}

struct TPatchRow {
    const char* name;
    std::uint64_t at;
    std::size_t count;
};

void PrintTo(const TPatchRow& row, std::ostream* os) { *os << row.name; }

class Patched : public ::testing::TestWithParam<TPatchRow> {};

TEST_P(Patched, GiveThePlainBytesWithThePatchInPlace) {
    TSourceFile source;
    TLaidOut l = Layout(source.Fd());
    TBytes patch;
    for (std::size_t i = 0; i < GetParam().count; ++i) patch.push_back(std::uint8_t(0xF0 + i));
    l.pieces.Patch(GetParam().at, patch.data(), patch.size());
    std::copy(patch.begin(), patch.end(), l.plain.begin() + long(GetParam().at));
    EXPECT_EQ(l.pieces.Size(), l.plain.size());
    EXPECT_EQ(l.pieces.Whole(), l.plain);
    // What is held grows by the patched bytes that lay in ranges, no more.
    std::uint64_t inRanges = 0;
    for (std::uint64_t i = GetParam().at; i < GetParam().at + GetParam().count; ++i)
        inRanges += (i >= 5 && i < 35) || i >= 38;
    EXPECT_EQ(l.pieces.HeldBytes(), 8 + inRanges);
}

INSTANTIATE_TEST_SUITE_P(Rows, Patched,
                         ::testing::Values(TPatchRow{"InsideHeldBytes", 1, 3}, TPatchRow{"InsideARange", 15, 4},
                                           TPatchRow{"AtARangesStart", 5, 4}, TPatchRow{"AtARangesEnd", 31, 4},
                                           TPatchRow{"AcrossHeldAndRange", 3, 4},
                                           TPatchRow{"AcrossRangeAndHeld", 33, 4},
                                           TPatchRow{"AcrossTwoRanges", 56, 4}, TPatchRow{"TheLastBytes", 64, 4},
                                           TPatchRow{"OneByteInsideARange", 20, 1}),
                         testsupport::TRowName{});

TEST(ChunkBytes, RangesThatFollowOneAnotherInAFileBecomeOne) {
    TSourceFile source;
    TChunkBytes bytes;
    bytes.Refer(source.Fd(), 10, 5);
    bytes.Refer(source.Fd(), 15, 5);
    bytes.Refer(source.Fd(), 30, 5);
    ASSERT_EQ(bytes.Pieces().size(), 2u);
    TBytes expected = TSourceFile::Slice(10, 10);
    Append(expected, TSourceFile::Slice(30, 5));
    EXPECT_EQ(bytes.Whole(), expected);
}

TEST(ChunkBytes, CopyOfARangeTheFileNoLongerHoldsStopsCut) {
    TSourceFile source;
    TChunkBytes bytes;
    bytes.Refer(source.Fd(), 190, 20);
    TCopyOutcome outcome = CopyChunkBytes(bytes, [](const std::uint8_t*, std::size_t) { return true; });
    EXPECT_EQ(outcome.stop, TCopyStop::Cut);
}

TEST(ChunkBytes, CopyOfAnUnreadableRangeStopsWithItsError) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    TChunkBytes bytes;
    bytes.Refer(ends[0], 0, 10);  // a pipe cannot be read at an offset
    TCopyOutcome outcome = CopyChunkBytes(bytes, [](const std::uint8_t*, std::size_t) { return true; });
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(outcome.stop, TCopyStop::ReadFailed);
    EXPECT_EQ(outcome.error, ESPIPE);
}

TEST(ChunkBytes, SpoolGivesBackWhatWasAppended) {
    std::shared_ptr<TSpool> spool = TSpool::Open();
    ASSERT_NE(spool, nullptr);
    TBytes first = TSourceFile::Slice(0, 70), second = TSourceFile::Slice(70, 3);
    ASSERT_TRUE(spool->Append(first.data(), first.size()));
    ASSERT_TRUE(spool->Append(second.data(), second.size()));
    TChunkBytes bytes;
    bytes.Refer(spool->Fd(), 60, 13);
    bytes.KeepOpen(spool);
    spool = nullptr;  // the bytes keep it open
    EXPECT_EQ(bytes.Whole(), TSourceFile::Slice(60, 13));
}

}  // namespace
