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

}  // namespace
}  // namespace reliability
