#include "BlockEngine.h"

#include <cstdint>

#include "EngineSizes.h"

TSampleFormat FormatOf(const WaveHeader& h) { return FormatOf(SampleCodingOf(h), h.channels); }

TSampleFormat FormatOf(TSampleCoding coding, unsigned channels) {
    bool mono = channels == 1, stereo = channels == 2;
    if (coding == TSampleCoding::Unsigned8 && mono) return TSampleFormat::Mono8;
    if (coding == TSampleCoding::Unsigned8 && stereo) return TSampleFormat::Stereo8;
    if (coding == TSampleCoding::Signed16 && mono) return TSampleFormat::Mono16;
    if (coding == TSampleCoding::Signed16 && stereo) return TSampleFormat::Stereo16;
    return TSampleFormat::Unhandled;
}

double ProgressPerBlock(const WaveHeader& h) { return ProgressPerBlock(h, h.dataSize); }

double ProgressPerBlock(const WaveHeader& h, std::uint64_t dataBytes) {
    // 20480 = 80 % x 256 frames: each full block takes its byte share of 80 %.
    constexpr std::uint64_t kShareScale = std::uint64_t(kDataProgressPercent) * kBlockFrames;
    static_assert(kShareScale == 20480);
    std::uint64_t numerator = std::uint64_t(h.bitsPerSample) * kShareScale * h.channels;
    // 8 x dataBytes, exact in a double for any size a disk holds.
    return double(numerator) / (8.0 * double(dataBytes));
}

bool IsHandledFormat(const WaveHeader& h) {
    // The engine reads 8- and 16-bit mono and stereo by their width alone,
    // but a run takes only a header whose frame size says what it holds.
    return SampleCodingOf(h) != TSampleCoding::Unhandled && h.blockAlign == FrameBytes(h);
}
