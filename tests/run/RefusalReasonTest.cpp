// Every refusal of an input comes with its reason, and only a refusal does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ProcessingRun.h"
#include "WaveFiles.h"

namespace {

TEST(RefusalReason, IsGivenExactlyWhenTheSampleFormatIsRefused) {
    int refused = 0;
    for (unsigned tag : {0u, 1u, 2u, 3u, 6u, 7u, 0x55u, 0xFFFEu})
        for (unsigned bits : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 32u, 48u, 64u})
            for (unsigned channels : {0u, 1u, 2u, 3u, 6u, 32u, 33u})
                for (int alignDelta : {-1, 0, 1}) {
                    WaveHeader h = CanonicalWaveHeader(std::uint16_t(bits), std::uint16_t(channels), 8000, 0);
                    h.formatTag = std::uint16_t(tag);
                    h.blockAlign = std::uint16_t(int((bits + 7) / 8 * channels) + alignDelta);
                    std::vector<std::uint8_t> bytes = testsupport::HeaderBytes(h);  // an empty data chunk
                    std::FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
                    ASSERT_NE(in, nullptr);
                    TRiffWave wave;
                    std::string line, reason = "not set";
                    const char* warning = ReadInputHeader(in, false, wave, line, &reason);
                    std::fclose(in);
                    SCOPED_TRACE("format " + std::to_string(tag) + ", " + std::to_string(bits) + " bits, " +
                                 std::to_string(channels) + " channels, block align " + std::to_string(h.blockAlign));
                    EXPECT_TRUE(warning == nullptr || warning == kUnhandledFormatWarning) << warning;
                    EXPECT_EQ(reason.empty(), warning == nullptr) << reason;
                    refused += warning != nullptr;
                }
    EXPECT_GT(refused, 0);
}

}  // namespace
