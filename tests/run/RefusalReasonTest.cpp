// Every refusal of an input comes with its reason, and only a refusal does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Files.h"
#include "ProcessingRun.h"
#include "RecordingView.h"
#include "ScratchDir.h"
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

// The result keeps what ended the run: the warning and the reason the view
// was shown, and none once the output is written.
TEST(RefusalReason, TheRunsResultHoldsTheWarningAndReasonTheViewShowed) {
    struct TRow {
        const char* name;
        testsupport::TBytes input;
        const char* warning;
        const char* why;
        // What the reading found: a header read as WAVE, even one then refused.
        bool inputKnown;
    };
    WaveHeader twelveBit = CanonicalWaveHeader(12, 1, 8000, 4);
    const std::vector<TRow> rows = {
        {"written", testsupport::WaveBytes(CanonicalWaveHeader(16, 1, 8000, 4), {1, 0, 2, 0}), nullptr, "", true},
        {"no data chunk", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, kInputNotWaveWarning, "no data chunk", false},
        {"12-bit", testsupport::WaveBytes(twelveBit, {1, 0, 2, 0}), kUnhandledFormatWarning, "12-bit PCM", true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TScratchDir dir;
        testsupport::WriteBytes(dir.File("in.wav"), row.input);
        TJobRequest request;
        request.inputPath = dir.File("in.wav");
        request.outputPath = dir.File("out.wav");
        request.strictReading = false;
        testsupport::TRecordingView view;
        TRunResult result = RunJob(view, request);
        EXPECT_EQ(result.written, row.warning == nullptr);
        EXPECT_EQ(result.warning, row.warning);
        std::string reason = row.warning ? std::string(row.why) + ": " + request.inputPath : "";
        EXPECT_EQ(result.reason, reason);
        ASSERT_EQ(result.input.has_value(), row.inputKnown);
        if (row.inputKnown) {
            EXPECT_EQ(result.input->sampleRate, 8000u);
        }
        if (row.warning) {
            EXPECT_EQ(view.reasons, std::vector<std::string>{reason});
        }
    }
}

}  // namespace
