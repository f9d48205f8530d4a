// A short file that declares 0xFFFFFFFF bytes of data: the run writes
// silence up to the declared length and not a byte more. The output goes
// into a pipe and is only counted, so the test needs no disk.
#include <gtest/gtest.h>

#include "RowNames.h"

#include "ReliabilityFixture.h"

namespace reliability {
namespace {

struct THugeCase {
    const char* name;
    std::uint16_t channels, bits;
};

void PrintTo(const THugeCase& c, std::ostream* os) { *os << c.name; }

class HugeDeclaredSize : public ::testing::TestWithParam<THugeCase> {};

TEST_P(HugeDeclaredSize, ShortFileIsFilledWithSilenceToTheDeclaredLengthOnly) {
    TScratchDir folder;
    WaveHeader header = CanonicalWaveHeader(GetParam().bits, GetParam().channels, 44100, 0xFFFFFFFFu);
    std::string input = folder.File("in.wav");
    WriteBytes(input, WaveFile(header, 5000));

    TChildOptions options;
    options.pipeOnFd3 = true;
    options.secondsAllowed = 600;
    auto result = RunTool({"-q", "--strict", input, "/dev/fd/3"}, options);

    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.status, 0) << result.err;
    WaveHeader expected = MakeOutputHeader(header);
    // 0xFFFFFFFF rounded up to whole blocks no longer fits the size field.
    std::uint64_t dataBytes = (std::uint64_t(0xFFFFFFFFu) / (256u * header.blockAlign) + 1) * 256u * header.blockAlign;
    EXPECT_EQ(result.pipedBytes, kWaveHeaderBytes + dataBytes);
    EXPECT_EQ(result.pipedHead, HeaderBytes(expected));
    EXPECT_EQ(std::uint64_t(OutputDataBytes(header)), dataBytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, HugeDeclaredSize,
                         ::testing::Values(THugeCase{"Mono8", 1, 8}, THugeCase{"Stereo8", 2, 8},
                                           THugeCase{"Mono16", 1, 16}, THugeCase{"Stereo16", 2, 16}),
                         testsupport::TRowName{});

TBytes Le(std::uint64_t value, int bytes) {
    TBytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
    return out;
}

// "RF64", a ds64 chunk of the 64-bit sizes, the 16-bit stereo format chunk,
// and the data chunk's header with its 32-bit size at 0xFFFFFFFF.
TBytes Rf64Head(std::uint64_t riffBytes, std::uint64_t dataBytes) {
    TBytes head = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'd', 's', '6', '4', 28, 0, 0, 0};
    for (const TBytes& part : {Le(riffBytes, 8), Le(dataBytes, 8), Le(dataBytes / 4, 8), Le(0, 4)})
        head.insert(head.end(), part.begin(), part.end());
    WaveHeader format = CanonicalWaveHeader(16, 2, 44100, 0);
    TBytes canonical = HeaderBytes(format);
    head.insert(head.end(), canonical.begin() + 12, canonical.begin() + 40);
    head.insert(head.end(), 4, 0xFF);
    return head;
}

// Data past what a 32-bit size states, in a sparse RF64 file: the output
// is RF64 too, its ds64 chunk counting every byte.
TEST(HugeRf64, OutputPastFourGigabytesIsRf64WithItsSizes) {
#ifdef TAVRELLE_SANITIZED
    GTEST_SKIP() << "filtering 4 GiB takes minutes under a sanitizer; HugeRf64.StreamStatingMore... covers the head";
#endif
    TScratchDir folder;
    constexpr std::uint64_t kDataBytes = (std::uint64_t(1) << 32) + (1 << 20);
    constexpr std::size_t kHeadBytes = 80;
    std::string input = folder.File("in.wav");
    WriteBytes(input, Rf64Head(kHeadBytes - 8 + kDataBytes, kDataBytes));
    std::filesystem::resize_file(input, kHeadBytes + kDataBytes);

    TChildOptions options;
    options.pipeOnFd3 = true;
    options.pipedHeadBytes = kHeadBytes;
    options.secondsAllowed = 600;
    auto result = RunTool({"-q", "--threads", "4", input, "/dev/fd/3"}, options);

    ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timedOut ? " (timed out)" : "");
    EXPECT_EQ(result.status, 0) << result.err;
    // 4 GiB + 1 MiB is a whole number of 1024-byte blocks: nothing is added.
    EXPECT_EQ(result.pipedBytes, kHeadBytes + kDataBytes);
    EXPECT_TRUE(result.pipedHead == Rf64Head(kHeadBytes - 8 + kDataBytes, kDataBytes));
}

// The same RF64 sizes stated by a stream that then holds only 3000 bytes:
// into a pipe the head says what the stream stated (its chunks behind the
// data not known: the RIFF size all ones); into a file, the sizes found.
TEST(HugeRf64, StreamStatingMoreThanFourGigabytesKeepsTheRf64Layout) {
    TScratchDir folder;
    constexpr std::uint64_t kDataBytes = (std::uint64_t(1) << 32) + (1 << 20);
    constexpr std::size_t kHeadBytes = 80;
    TBytes file = Rf64Head(kHeadBytes - 8 + kDataBytes, kDataBytes);
    file.resize(kHeadBytes + 3000, 0x11);
    std::string piped(file.begin(), file.end());

    TChildOptions options;
    options.pipeOnFd3 = true;
    options.pipedHeadBytes = kHeadBytes;
    options.input = piped;
    options.inputThroughPipe = true;
    auto intoPipe = RunTool({"-q", "--design=classic", "-", "/dev/fd/3"}, options);
    ASSERT_EQ(intoPipe.status, 0) << intoPipe.err;
    EXPECT_TRUE(intoPipe.pipedHead == Rf64Head(UINT64_MAX, kDataBytes));
    // 3000 bytes are 750 frames: 3 blocks of 256 frames of 4 bytes.
    EXPECT_EQ(intoPipe.pipedBytes, kHeadBytes + 3 * 1024);
    EXPECT_EQ(intoPipe.err, std::to_string(kDataBytes - 3000) +
                                " bytes of data were missing: the input ends before its data chunk does\n");

    TChildOptions fileOptions;
    fileOptions.input = piped;
    fileOptions.inputThroughPipe = true;
    auto intoFile = RunTool({"-q", "--design=classic", "-", folder.File("out.wav")}, fileOptions);
    ASSERT_EQ(intoFile.status, 0) << intoFile.err;
    TBytes out = ReadBytes(folder.File("out.wav"));
    ASSERT_EQ(out.size(), kHeadBytes + 3 * 1024);
    EXPECT_TRUE(TBytes(out.begin(), out.begin() + kHeadBytes) == Rf64Head(kHeadBytes - 8 + 3 * 1024, 3 * 1024));
}

// The precise design writes the stream's exact frames, in the same kept layout.
TEST(HugeRf64, PreciseStreamStatingMoreThanFourGigabytesKeepsTheRf64Layout) {
    TScratchDir folder;
    constexpr std::uint64_t kDataBytes = (std::uint64_t(1) << 32) + (1 << 20);
    constexpr std::size_t kHeadBytes = 80;
    TBytes file = Rf64Head(kHeadBytes - 8 + kDataBytes, kDataBytes);
    file.resize(kHeadBytes + 3000, 0x11);
    TChildOptions options;
    options.input = std::string(file.begin(), file.end());
    options.inputThroughPipe = true;
    auto result = RunTool({"-q", "--design=precise", "-", folder.File("out.wav")}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    TBytes out = ReadBytes(folder.File("out.wav"));
    ASSERT_EQ(out.size(), kHeadBytes + 3000);
    EXPECT_TRUE(TBytes(out.begin(), out.begin() + kHeadBytes) == Rf64Head(kHeadBytes - 8 + 3000, 3000));
}

}  // namespace
}  // namespace reliability
