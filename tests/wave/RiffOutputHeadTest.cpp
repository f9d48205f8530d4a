// The output head's sizes at the edges of what 32 bits state: 0xFFFFFFFF
// itself means "to the end of the file", so a size that needs it is RF64.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "RiffWave.h"
#include "RowNames.h"

namespace {

std::uint32_t Get32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint64_t Get64At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint64_t(Get32At(b, at)) | std::uint64_t(Get32At(b, at + 4)) << 32;
}

struct THeadRow {
    const char* name;
    std::optional<std::uint64_t> dataBytes, afterBytes;
    bool rf64;
    std::uint32_t riffField, dataField, factField;
    std::uint64_t ds64Riff = 0, ds64Data = 0, ds64Frames = 0;
    bool writtenAsRf64 = false;  // a head stated again in the layout it was first written in
};

// The chunks before the data: a 16-byte format chunk and a fact chunk, 36 bytes.
TRiffChunks FmtAndFact() {
    std::vector<std::uint8_t> before(36, 0);
    std::memcpy(before.data(), "fmt ", 4);
    before[4] = 16;
    std::memcpy(before.data() + 24, "fact", 4);
    before[28] = 4;
    TRiffChunks chunks;
    chunks.before = TChunkBytes(before);
    chunks.factCountAt = 32;
    return chunks;
}

// 4 + 36 + 8 = 48 bytes of the RIFF size are not data; frames of 4 bytes.
const std::vector<THeadRow> kRows = {
    {"SmallFile", 4096, 14, false, 48 + 4096 + 14, 4096, 1024},
    {"RiffSizeJustBelowTheMarker", 0xFFFFFFFEu - 48 - 14, 14, false, 0xFFFFFFFEu, 0xFFFFFFFEu - 48 - 14,
     (0xFFFFFFFEu - 48 - 14) / 4},
    {"RiffSizeAtTheMarkerIsRf64", 0xFFFFFFFFu - 48, 0, true, 0xFFFFFFFFu, 0xFFFFFFFFu, (0xFFFFFFFFu - 48) / 4,
     std::uint64_t(0xFFFFFFFFu) + 36, 0xFFFFFFFFu - 48, (0xFFFFFFFFu - 48) / 4},
    {"ChunksAfterPushPast4GiB", 0xFFFF0000u, 0x10000, true, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x3FFFC000u,
     std::uint64_t(0xFFFF0000u) + 48 + 0x10000 + 36, 0xFFFF0000u, 0x3FFFC000u},
    // 5 GiB of 4-byte frames: 5 x 2^28 frames, which the fact chunk's 32 bits still hold.
    {"DataPast4GiB", (std::uint64_t(5) << 30), 0, true, 0xFFFFFFFFu, 0xFFFFFFFFu, 5u << 28,
     48 + (std::uint64_t(5) << 30) + 36, std::uint64_t(5) << 30, std::uint64_t(5) << 28},
    {"LengthNotKnown", std::nullopt, std::nullopt, false, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"ChunksAfterNotKnown", 4096, std::nullopt, false, 0xFFFFFFFFu, 4096, 1024},
    {"DataPast4GiBChunksAfterNotKnown", std::uint64_t(5) << 30, std::nullopt, true, 0xFFFFFFFFu, 0xFFFFFFFFu,
     5u << 28, UINT64_MAX, std::uint64_t(5) << 30, std::uint64_t(5) << 28},
    {"SmallFileWrittenAsRf64StaysRf64", 4096, 14, true, 0xFFFFFFFFu, 0xFFFFFFFFu, 1024, 48 + 4096 + 14 + 36, 4096,
     1024, true},
};

class RiffOutputHeadSizes : public ::testing::TestWithParam<THeadRow> {};

TEST_P(RiffOutputHeadSizes, StateWhatIsKnownAndPassTo64BitsWhere32DoNot) {
    const THeadRow& row = GetParam();
    TChunkBytes pieces = RiffOutputHead(FmtAndFact(), {row.dataBytes, row.afterBytes, 4, row.writtenAsRf64});
    EXPECT_EQ(IsRf64Head(pieces), row.rf64);
    std::vector<std::uint8_t> head = pieces.Whole();
    std::size_t ds64 = row.rf64 ? 36 : 0;
    ASSERT_EQ(head.size(), 12 + ds64 + 36 + 8);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), row.rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(Get32At(head, 4), row.riffField);
    EXPECT_EQ(std::string(head.begin() + 8, head.begin() + 12), "WAVE");
    EXPECT_EQ(Get32At(head, 12 + ds64 + 32), row.factField);
    EXPECT_EQ(std::string(head.begin() + long(12 + ds64 + 36), head.begin() + long(12 + ds64 + 40)), "data");
    EXPECT_EQ(Get32At(head, 12 + ds64 + 40), row.dataField);
    if (!row.rf64) return;
    EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "ds64");
    EXPECT_EQ(Get32At(head, 16), 28u);
    EXPECT_EQ(Get64At(head, 20), row.ds64Riff);
    EXPECT_EQ(Get64At(head, 28), row.ds64Data);
    EXPECT_EQ(Get64At(head, 36), row.ds64Frames);
    EXPECT_EQ(Get32At(head, 44), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, RiffOutputHeadSizes, ::testing::ValuesIn(kRows), testsupport::TRowName{});

}  // namespace
