#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "WaveHeader.h"


namespace {

WaveHeader Stereo16(std::uint32_t dataSize) { return CanonicalWaveHeader(16, 2, 44100, dataSize); }

}  // namespace

TEST(WaveHeaderBytes, AreLittleEndianAtTheirOffsets) {
    WaveHeader h = CanonicalWaveHeader(16, 2, 0x0001AC44, 0x11223344);
    auto b = testsupport::HeaderBytes(h);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 12, "fmt ", 4));
    EXPECT_EQ(0, std::memcmp(b.data() + 36, "data", 4));
    EXPECT_EQ(b[16], 16);  // fmtSize
    EXPECT_EQ(b[22], 2);   // channels
    EXPECT_EQ(b[24], 0x44);
    EXPECT_EQ(b[25], 0xAC);
    EXPECT_EQ(b[26], 0x01);
    EXPECT_EQ(b[32], 4);  // blockAlign
    EXPECT_EQ(b[34], 16);
    EXPECT_EQ(b[40], 0x44);
    EXPECT_EQ(b[43], 0x11);

    std::uint8_t raw[kWaveHeaderBytes];
    std::memcpy(raw, b.data(), 44);
    WaveHeader back = DecodeWaveHeader(raw);
    EXPECT_EQ(testsupport::HeaderBytes(back), b);
}

TEST(WaveHeaderRead, ReportsAShortInput) {
    auto bytes = testsupport::HeaderBytes(Stereo16(100));
    for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(40), std::size_t(43), std::size_t(44)}) {
        std::FILE* f = std::tmpfile();
        std::fwrite(bytes.data(), 1, length, f);
        std::rewind(f);
        WaveHeader h;
        EXPECT_EQ(ReadWaveHeader(f, h), length == 44) << length;
        std::fclose(f);
    }
}

// One write of the 44 bytes, read back as they were; a stream with room
// for fewer says so.
TEST(WaveHeaderWrite, WritesTheBytesOrSaysItCouldNot) {
    WaveHeader h = Stereo16(100);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WriteWaveHeader(f, h));
    std::rewind(f);
    WaveHeader back;
    EXPECT_TRUE(ReadWaveHeader(f, back));
    std::fclose(f);
    EXPECT_EQ(testsupport::HeaderBytes(back), testsupport::HeaderBytes(h));

    char room[40];
    std::FILE* small = fmemopen(room, sizeof room, "wb");
    ASSERT_NE(small, nullptr);
    std::setvbuf(small, nullptr, _IONBF, 0);  // each write reaches the buffer's end at once
    EXPECT_FALSE(WriteWaveHeader(small, h));
    std::fclose(small);
}

struct HeaderCheckCase {
    const char* name;
    void (*spoil)(WaveHeader&);
    bool accepted;
};

class HeaderCheck : public testing::TestWithParam<HeaderCheckCase> {};

TEST_P(HeaderCheck, AcceptsOnlyTheCanonicalPcmLayout) {
    WaveHeader h = Stereo16(1764000);
    GetParam().spoil(h);
    EXPECT_EQ(IsValidWaveHeader(h), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderCheck,
    testing::Values(
        HeaderCheckCase{"Canonical", [](WaveHeader&) {}, true},
        HeaderCheckCase{"LowerCaseRiff", [](WaveHeader& h) { std::memcpy(h.riffTag, "riff", 4); }, false},
        HeaderCheckCase{"BigEndianRifx", [](WaveHeader& h) { std::memcpy(h.riffTag, "RIFX", 4); }, false},
        HeaderCheckCase{"LowerCaseWave", [](WaveHeader& h) { std::memcpy(h.waveTag, "wave", 4); }, false},
        HeaderCheckCase{"FmtWithoutSpace", [](WaveHeader& h) { std::memcpy(h.fmtTag, "fmt\0", 4); }, false},
        HeaderCheckCase{"ExtendedFormatChunk", [](WaveHeader& h) { h.fmtSize = 18; }, false},
        HeaderCheckCase{"FloatSamples", [](WaveHeader& h) { h.formatTag = 3; }, false},
        HeaderCheckCase{"Extensible", [](WaveHeader& h) { h.formatTag = 0xFFFE; }, false},
        HeaderCheckCase{"ListChunkBeforeData", [](WaveHeader& h) { std::memcpy(h.dataTag, "LIST", 4); }, false},
        HeaderCheckCase{"FactChunkBeforeData", [](WaveHeader& h) { std::memcpy(h.dataTag, "fact", 4); }, false},
        HeaderCheckCase{"RiffSizeDisagreesWithFile", [](WaveHeader& h) { h.riffSize = 7; }, true},
        HeaderCheckCase{"NoChannels", [](WaveHeader& h) { h.channels = 0; }, true},
        HeaderCheckCase{"TwentyFourBits", [](WaveHeader& h) { h.bitsPerSample = 24; }, true},
        HeaderCheckCase{"ZeroBlockAlignWithData", [](WaveHeader& h) { h.blockAlign = 0; }, false},
        HeaderCheckCase{"ZeroBlockAlignWithoutData",
                        [](WaveHeader& h) {
                            h.blockAlign = 0;
                            h.dataSize = 0;
                        },
                        true}),
    testsupport::TRowName{});

struct FormatLineCase {
    std::uint16_t bits, channels;
    std::uint32_t rate, dataSize;
    const char* line;
};

class FormatLine : public testing::TestWithParam<FormatLineCase> {};

TEST_P(FormatLine, ReadsAsTheStatusLineShowsIt) {
    const auto& c = GetParam();
    WaveHeader h = CanonicalWaveHeader(c.bits, c.channels, c.rate, c.dataSize);
    EXPECT_EQ(DescribeWaveFormat(h), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatLine,
    testing::Values(FormatLineCase{16, 2, 44100, 1764000, "16-bit STEREO at 44100Hz. (1764000 bytes)"},
                    FormatLineCase{8, 1, 11025, 300, "8-bit MONO at 11025Hz. (300 bytes)"},
                    FormatLineCase{16, 0, 0, 0, "16-bit STEREO at 0Hz. (0 bytes)"},
                    FormatLineCase{8, 3, 8000, 12, "8-bit STEREO at 8000Hz. (12 bytes)"}));

TEST(FormatLine, LongestLineHas52Characters) {
    WaveHeader h = CanonicalWaveHeader(65535, 65535, 4294967295u, 4294967295u);
    EXPECT_EQ(DescribeWaveFormat(h), "65535-bit STEREO at 4294967295Hz. (4294967295 bytes)");
    EXPECT_EQ(DescribeWaveFormat(h).size(), 52u);
}

struct OutputSizeCase {
    const char* name;
    std::uint16_t bits, channels;
    std::uint32_t dataSize;
    std::uint64_t blocks;
    std::uint32_t outDataSize;
    std::int64_t riffGrowth;
    std::uint16_t formatTag = 1;
};

class OutputSize : public testing::TestWithParam<OutputSizeCase> {};

TEST_P(OutputSize, RoundsUpToWholeBlocks) {
    const auto& c = GetParam();
    WaveHeader in = CanonicalWaveHeader(c.bits, c.channels, 44100, c.dataSize);
    in.formatTag = c.formatTag;
    EXPECT_EQ(BlockCount(in), c.blocks);
    EXPECT_EQ(OutputDataSize(in), c.outDataSize);
    WaveHeader out = MakeOutputHeader(in);
    EXPECT_EQ(out.dataSize, c.outDataSize);
    EXPECT_EQ(std::int64_t(out.riffSize) - std::int64_t(in.riffSize), c.riffGrowth);
    auto inBytes = testsupport::HeaderBytes(in), outBytes = testsupport::HeaderBytes(out);
    EXPECT_TRUE(std::equal(inBytes.begin() + 8, inBytes.begin() + 40, outBytes.begin() + 8));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputSize,
                         testing::Values(OutputSizeCase{"Stereo16Long", 16, 2, 1764000, 1723, 1764352, 352},
                                         OutputSizeCase{"Mono16Partial", 16, 1, 1000, 2, 1024, 24},
                                         OutputSizeCase{"Mono8Whole", 8, 1, 512, 2, 512, 0},
                                         OutputSizeCase{"Mono8Partial", 8, 1, 300, 2, 512, 212},
                                         OutputSizeCase{"Empty", 16, 2, 0, 0, 0, 0},
                                         OutputSizeCase{"Stereo8", 8, 2, 513, 2, 1024, 511},
                                         OutputSizeCase{"Stereo24", 24, 2, 6000, 4, 6144, 144},
                                         OutputSizeCase{"SixChannels32Bit", 32, 6, 10000, 2, 12288, 2288},
                                         OutputSizeCase{"ThirtyTwoChannels8Bit", 8, 32, 9000, 2, 16384, 7384},
                                         OutputSizeCase{"StereoFloat32", 32, 2, 3000, 2, 4096, 1096, 3},
                                         OutputSizeCase{"MonoFloat64", 64, 1, 2048, 1, 2048, 0, 3},
                                         OutputSizeCase{"Unhandled12BitWritesNoData", 12, 2, 6000, 8, 0, -6000},
                                         OutputSizeCase{"UnhandledThirtyThreeChannelsWritesNoData", 16, 33, 6000, 1,
                                                        0, -6000},
                                         OutputSizeCase{"UnhandledFloat16WritesNoData", 16, 2, 3000, 3, 0, -3000, 3},
                                         OutputSizeCase{"UnhandledFormatTagTwoWritesNoData", 16, 2, 1024, 1, 0,
                                                        -1024, 2}),
                         testsupport::TRowName{});

TEST(OutputSize, CountsBlocksWithoutWrappingNearFourGigabytes) {
    WaveHeader in = CanonicalWaveHeader(16, 2, 44100, 0xFFFFFFFFu);
    EXPECT_EQ(BlockCount(in), 4194304u);
    EXPECT_EQ(OutputDataBytes(in), std::uint64_t(1) << 32);
    // The true size does not fit the field: it says "as long as the file".
    WaveHeader out = MakeOutputHeader(in);
    EXPECT_EQ(out.dataSize, 0xFFFFFFFFu);
    EXPECT_EQ(out.riffSize, 0xFFFFFFFFu);

    WaveHeader fits = CanonicalWaveHeader(8, 1, 8000, 0xFFFFFF00u);
    EXPECT_EQ(BlockCount(fits), 0xFFFFFFu);
    EXPECT_EQ(MakeOutputHeader(fits).dataSize, 0xFFFFFF00u);
}

TEST(OutputSize, OddBlockAlignSetsTheStepButNotTheFrame) {
    WaveHeader in = CanonicalWaveHeader(16, 2, 44100, 3000);
    in.blockAlign = 3;  // inconsistent: the input steps 768 bytes a block
    EXPECT_EQ(BlockCount(in), 4u);
    EXPECT_EQ(OutputDataSize(in), 4u * 256 * 4);
}

struct UnhandledReasonCase {
    const char* name;
    std::uint16_t formatTag, bits, channels;
    int blockAlign;  // -1: what the format's frame takes
    const char* reason;
};

class UnhandledReason : public testing::TestWithParam<UnhandledReasonCase> {};

// The reason a refusal names: the encoding, else the channels, else the frame.
TEST_P(UnhandledReason, NamesWhatTheEngineDoesNotFilter) {
    const auto& c = GetParam();
    WaveHeader h = CanonicalWaveHeader(c.bits, c.channels, 8000, 100);
    h.formatTag = c.formatTag;
    if (c.blockAlign >= 0) h.blockAlign = std::uint16_t(c.blockAlign);
    EXPECT_EQ(UnhandledFormatReason(h), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnhandledReason,
    testing::Values(UnhandledReasonCase{"Pcm16Stereo", 1, 16, 2, -1, ""},
                    UnhandledReasonCase{"Float64ThirtyTwoChannels", 3, 64, 32, -1, ""},
                    UnhandledReasonCase{"TwelveBitPcm", 1, 12, 2, -1, "12-bit PCM"},
                    UnhandledReasonCase{"SixtyFourBitPcm", 1, 64, 1, -1, "64-bit PCM"},
                    UnhandledReasonCase{"SixteenBitFloat", 3, 16, 2, -1, "16-bit float"},
                    UnhandledReasonCase{"Extensible", 0xFFFE, 16, 2, -1,
                                        "extensible format that is not plain PCM or float"},
                    UnhandledReasonCase{"Adpcm", 2, 4, 1, 256, "ADPCM (format 2)"},
                    UnhandledReasonCase{"ALaw", 6, 8, 1, -1, "A-law (format 6)"},
                    UnhandledReasonCase{"MuLaw", 7, 8, 1, -1, "mu-law (format 7)"},
                    UnhandledReasonCase{"ImaAdpcm", 0x11, 4, 1, 256, "IMA ADPCM (format 17)"},
                    UnhandledReasonCase{"Gsm", 0x31, 0, 1, 65, "GSM 6.10 (format 49)"},
                    UnhandledReasonCase{"Mpeg", 0x50, 0, 2, 1, "MPEG (format 80)"},
                    UnhandledReasonCase{"Mp3", 0x55, 0, 2, 1, "MP3 (format 85)"},
                    UnhandledReasonCase{"FormatZero", 0, 16, 2, -1, "format 0"},
                    UnhandledReasonCase{"UnknownFormat", 0x1234, 16, 1, -1, "format 4660"},
                    UnhandledReasonCase{"NoChannels", 1, 16, 0, -1, "no channels"},
                    UnhandledReasonCase{"ThirtyThreeChannels", 1, 8, 33, -1, "33 channels, more than 32"},
                    // Thirty-two channels are handled: only their frame is wrong here.
                    UnhandledReasonCase{"ThirtyTwoChannelsWrongFrame", 1, 8, 32, 31, "block align 31, not 32"},
                    UnhandledReasonCase{"Stereo24WrongFrame", 1, 24, 2, 8, "block align 8, not 6"},
                    UnhandledReasonCase{"Stereo16WrongFrame", 1, 16, 2, 3, "block align 3, not 4"}),
    testsupport::TRowName{});

// A RIFF size that disagrees with the file is not corrected: the output's
// grows or shrinks by what the data did, so the disagreement is kept.
TEST(OutputSize, RiffSizeThatDisagreesKeepsItsDifference) {
    WaveHeader in = CanonicalWaveHeader(16, 1, 8000, 1000);  // 1000 bytes become 2 blocks of 512
    in.riffSize = 5000;
    EXPECT_EQ(MakeOutputHeader(in).riffSize, 5000u + 24u);
    in.riffSize = 7;
    EXPECT_EQ(MakeOutputHeader(in).riffSize, 7u + 24u);
}

// Without a frame size there is no step: no blocks, nothing written, and no
// division by it.
TEST(OutputSize, NoFrameSizeCountsNoBlocks) {
    WaveHeader in = CanonicalWaveHeader(16, 2, 44100, 1000);
    in.blockAlign = 0;
    EXPECT_EQ(BlockCount(in), 0u);
    EXPECT_EQ(BlockCount(in, std::uint64_t(1) << 40), 0u);
    EXPECT_EQ(OutputDataBytes(in), 0u);
    EXPECT_EQ(MakeOutputHeader(in).dataSize, 0u);
}
