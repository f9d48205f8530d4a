#include "WaveInput.h"

#include <utility>

namespace {

TWaveInput Described(TContainer container, const WaveHeader& header, std::uint64_t dataBytes) {
    TWaveInput input;
    input.container = container;
    input.header = header;
    input.coding = SampleCodingOf(header);
    input.channels = header.channels;
    input.sampleRate = header.sampleRate;
    input.frameBytes = FrameBytes(header);
    input.dataBytes = dataBytes;
    return input;
}

}  // namespace

TWaveInput DescribeCanonicalInput(const WaveHeader& header) {
    return Described(TContainer::Canonical, header, header.dataSize);
}

TWaveInput DescribeRiffInput(TRiffWave wave) {
    TWaveInput input = Described(TContainer::Riff, wave.header, wave.dataBytes);
    input.readableBytes = wave.sizeUnstated ? UINT64_MAX : wave.dataBytes;
    input.sizeUnstated = wave.sizeUnstated;
    input.padBits = wave.padBits;
    input.tailInStream = wave.tailInStream;
    input.missingBytes = wave.missingBytes;
    input.chunks = std::move(wave.chunks);
    return input;
}
