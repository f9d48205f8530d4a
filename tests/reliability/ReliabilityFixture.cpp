#include "ReliabilityFixture.h"

#include <memory>

namespace reliability {

TBytes WaveFile(const WaveHeader& header, std::size_t dataBytes) {
    TBytes data;
    // Loud and varied, so a filter that misbehaves shows in the samples.
    for (std::size_t i = 0; i < dataBytes; ++i) data.push_back(std::uint8_t((i * 7919u) >> 3 ^ i));
    return testsupport::WaveBytes(header, data);
}

bool RunOnce(const std::string& input, const std::string& output, TRecordingView& view, std::int16_t level) {
    TJobRequest request;
    request.inputPath = input;
    request.outputPath = output;
    for (auto& l : request.levels) l = level;
    return RunJob(view, request).written;
}

}  // namespace reliability
