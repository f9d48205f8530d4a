// A run after a valid one must not take anything of it: a file shorter
// than its header is refused whatever ran before.
#include <gtest/gtest.h>

#include "ReliabilityFixture.h"

namespace reliability {
namespace {

TEST(JobReuse, ShortInputAfterAValidRunIsStillRefused) {
    TScratchDir folder;
    WriteBytes(folder.File("valid.wav"), WaveFile(CanonicalWaveHeader(16, 1, 8000, 600), 600));
    TJobRequest request;
    request.inputPath = folder.File("valid.wav");
    request.outputPath = folder.File("first.wav");
    TRecordingView first;
    ASSERT_TRUE(RunJob(first, request).written);

    for (std::size_t length : {0, 10, 43}) {
        SCOPED_TRACE(length);
        TBytes cut = ReadBytes(folder.File("valid.wav"));
        cut.resize(length);
        WriteBytes(folder.File("short.wav"), cut);
        request.inputPath = folder.File("short.wav");
        request.outputPath = folder.File("second.wav");
        TRecordingView second;
        EXPECT_FALSE(RunJob(second, request).written);
        EXPECT_EQ(second.Warnings(), std::vector<std::string>{kInputNotWaveWarning});
        EXPECT_FALSE(fs::exists(folder.File("second.wav")));
    }
}

}  // namespace
}  // namespace reliability
