// One block at a time: 256 frames read, filtered through the 64 taps and
// written in the input's sample format. The data phase itself runs in
// larger chunks (DataPipeline.cpp) with the same results.
#include <cstring>

#include "BlockEngine.h"

// Only 8 or 16 bits with one or two channels map to a format; 24-bit or six-channel input gives
// Unhandled, on which ReadBlock and WriteBlock return at once.
TSampleFormat FormatOf(const WaveHeader& h) {
    bool mono = h.channels == 1, stereo = h.channels == 2;
    if (h.bitsPerSample == 8 && mono) return TSampleFormat::Mono8;
    if (h.bitsPerSample == 8 && stereo) return TSampleFormat::Stereo8;
    if (h.bitsPerSample == 16 && mono) return TSampleFormat::Mono16;
    if (h.bitsPerSample == 16 && stereo) return TSampleFormat::Stereo16;
    return TSampleFormat::Unhandled;
}

// A block holds 256 * bits * channels / 8 bytes and the whole data phase is worth 80, hence 256 *
// 80 = 20480. For 16-bit stereo with 1,024,000 data bytes this gives 655360 / 8192000 = 0.08, and
// the 1000 blocks add up to 80.
double ProgressPerBlock(const WaveHeader& h) {
    std::uint64_t numerator = std::uint64_t(h.bitsPerSample) * 20480u * h.channels;
    std::uint64_t denominator = 8u * std::uint64_t(h.dataSize);
    return double(numerator) / double(denominator);
}

namespace {

bool IsStereo(TSampleFormat f) { return f == TSampleFormat::Stereo8 || f == TSampleFormat::Stereo16; }
bool IsEightBit(TSampleFormat f) { return f == TSampleFormat::Mono8 || f == TSampleFormat::Stereo8; }

// New frames go behind the history, so the filter can index backwards across the block's start.
std::int16_t* BlockInput(std::int16_t (&line)[kLineFrames]) { return line + kHistoryFrames; }

// Truncated toward zero, then held to the sample range; NaN is silence.
// Counts every value that did not fit, without a branch.
inline int Saturate(double v, double lo, double hi, std::uint64_t& clipped) {
    // The limits are one wider because truncation brings the values between back into range: 127.9
    // becomes 127 and is not counted, while 128.0 is held to 127 and is. NaN fails both
    // comparisons, so it counts too.
    bool fits = v > lo - 1.0 && v < hi + 1.0;
    clipped += !fits;
    // Converting NaN to int is undefined, so it has to leave before the cast.
    if (!(v == v)) return 0;
    double held = v < lo ? lo : (v > hi ? hi : v);
    return int(held);
}

// The stored byte is unsigned with its midpoint at 128: -128 becomes 0, 0 becomes 128 and 127
// becomes 255.
inline std::uint8_t ToByte8(double v, std::uint64_t& clipped) {
    return std::uint8_t(Saturate(v, -128.0, 127.0, clipped) + 128);
}

// Low byte first, whatever the machine's byte order: -2 is 0xFFFE and is stored as FE, FF.
inline void PutSample16(std::uint8_t* p, double v, std::uint64_t& clipped) {
    auto bits = std::uint16_t(std::int16_t(Saturate(v, -32768.0, 32767.0, clipped)));
    p[0] = std::uint8_t(bits);
    p[1] = std::uint8_t(bits >> 8);
}

inline std::int16_t GetSample16(const std::uint8_t* p) { return std::int16_t(p[0] | (p[1] << 8)); }

// Output i sums taps[k] times the frame k places earlier; for i = 0, k = 63 reaches the oldest
// history frame. The products are added in rising k, since another order could round differently.
void FilterChannel(const std::int16_t (&line)[kLineFrames], const double* taps, double* out) {
    for (int i = 0; i < kBlockFrames; ++i) {
        const std::int16_t* current = line + kHistoryFrames + i;
        double sum = 0.0;
        for (int k = 0; k < kTapCount; ++k) sum = sum + current[-k] * taps[k];
        out[i] = sum;
    }
}

// Moves the block's last 63 frames to the front as the next block's history. It has to follow
// FilterChannel, which still needs the old ones.
void KeepHistory(std::int16_t (&line)[kLineFrames]) {
    std::memmove(line, line + kBlockFrames, kHistoryFrames * sizeof line[0]);
}

}  // namespace

void ReadBlock(TEqualizerJob& job) {
    TSampleFormat format = FormatOf(job.inHeader);
    if (format == TSampleFormat::Unhandled) return;
    std::size_t want = std::size_t(kBlockFrames) * FrameBytes(job.inHeader);
    std::size_t got = std::fread(job.raw, 1, want, job.inFile);
    // Whatever the file does not supply is silence.
    std::memset(job.raw + got, IsEightBit(format) ? 0x80 : 0x00, want - got);

    std::int16_t* left = BlockInput(job.delayLeft);
    std::int16_t* right = BlockInput(job.delayRight);
    const std::uint8_t* raw = job.raw;
    switch (format) {
        case TSampleFormat::Mono8:
            for (int i = 0; i < kBlockFrames; ++i) left[i] = std::int16_t(raw[i] - 128);
            break;
        case TSampleFormat::Stereo8:
            for (int i = 0; i < kBlockFrames; ++i) {
                left[i] = std::int16_t(raw[2 * i] - 128);
                right[i] = std::int16_t(raw[2 * i + 1] - 128);
            }
            break;
        case TSampleFormat::Mono16:
            for (int i = 0; i < kBlockFrames; ++i) left[i] = GetSample16(raw + 2 * i);
            break;
        case TSampleFormat::Stereo16:
            for (int i = 0; i < kBlockFrames; ++i) {
                left[i] = GetSample16(raw + 4 * i);
                right[i] = GetSample16(raw + 4 * i + 2);
            }
            break;
        case TSampleFormat::Unhandled:
            break;
    }
}

void FilterBlock(TEqualizerJob& job) {
    TSampleFormat format = FormatOf(job.inHeader);
    // Other formats are neither read nor written: their filtering shows nowhere.
    if (format != TSampleFormat::Unhandled) {
        FilterChannel(job.delayLeft, job.taps, job.outLeft);
        KeepHistory(job.delayLeft);
        if (IsStereo(format)) {
            FilterChannel(job.delayRight, job.taps, job.outRight);
            KeepHistory(job.delayRight);
        }
    }
    // Outside the format check, so progress moves on for Unhandled input as well.
    job.progress = job.progress + ProgressPerBlock(job.inHeader);
    if (job.view) job.view->DrawProgress(job.progress);
}

void WriteBlock(TEqualizerJob& job) {
    TSampleFormat format = FormatOf(job.inHeader);
    if (format == TSampleFormat::Unhandled) return;
    // Reuses the buffer ReadBlock filled; its samples were already copied into the delay lines.
    std::uint8_t* raw = job.raw;
    std::uint64_t& clipped = job.clippedSamples;
    switch (format) {
        case TSampleFormat::Mono8:
            for (int i = 0; i < kBlockFrames; ++i) raw[i] = ToByte8(job.outLeft[i], clipped);
            break;
        case TSampleFormat::Stereo8:
            for (int i = 0; i < kBlockFrames; ++i) {
                raw[2 * i] = ToByte8(job.outLeft[i], clipped);
                raw[2 * i + 1] = ToByte8(job.outRight[i], clipped);
            }
            break;
        case TSampleFormat::Mono16:
            for (int i = 0; i < kBlockFrames; ++i) PutSample16(raw + 2 * i, job.outLeft[i], clipped);
            break;
        case TSampleFormat::Stereo16:
            for (int i = 0; i < kBlockFrames; ++i) {
                PutSample16(raw + 4 * i, job.outLeft[i], clipped);
                PutSample16(raw + 4 * i + 2, job.outRight[i], clipped);
            }
            break;
        case TSampleFormat::Unhandled:
            break;
    }
    // A whole block is written even when the input ended inside it.
    std::size_t bytes = std::size_t(kBlockFrames) * FrameBytes(job.inHeader);
    if (std::fwrite(raw, 1, bytes, job.outFile) != bytes) job.writeFailed = true;
}
