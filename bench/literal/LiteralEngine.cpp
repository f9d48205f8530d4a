#include "LiteralEngine.h"

#include <cmath>
#include <cstring>

namespace {

bool IsHandled(const WaveHeader& h) {
    return (h.bitsPerSample == 8 || h.bitsPerSample == 16) && (h.channels == 1 || h.channels == 2);
}

void SilenceFill(TLiteralEngine& e) {
    std::memset(e.raw8, 0x80, sizeof e.raw8);
    std::memset(e.raw16, 0, sizeof e.raw16);
    std::memset(e.inLeft, 0, sizeof e.inLeft);
}

// A short read leaves the rest of the block as it was: the designed engine
// does not look at the count.
void ReadInto(void* block, std::size_t frameBytes, std::FILE* in) {
    if (std::fread(block, frameBytes, 256, in) < 256) return;
}

void ReadBlock(TLiteralEngine& e, std::FILE* in, const WaveHeader& h) {
    if (!IsHandled(h)) return;
    if (h.bitsPerSample == 8 && h.channels == 1) {
        ReadInto(e.raw8, 1, in);
        for (int i = 0; i < 256; ++i) e.inLeft[i] = std::int16_t(e.raw8[i] - 128);
    } else if (h.bitsPerSample == 8) {
        ReadInto(e.raw8, 2, in);
        for (int i = 0; i < 256; ++i) {
            e.inLeft[i] = std::int16_t(e.raw8[2 * i] - 128);
            e.inRight[i] = std::int16_t(e.raw8[2 * i + 1] - 128);
        }
    } else if (h.channels == 1) {
        ReadInto(e.inLeft, 2, in);  // little-endian host, like the file
    } else {
        ReadInto(e.raw16, 4, in);
        for (int i = 0; i < 256; ++i) {
            e.inLeft[i] = e.raw16[2 * i];
            e.inRight[i] = e.raw16[2 * i + 1];
        }
    }
}

void FilterBlock(TLiteralEngine& e, const WaveHeader& h, const double* taps, const double* rightTaps, TJobView* view) {
    for (int i = 0; i < 256; ++i) {
        if (h.channels == 1) {
            for (int k = 254; k >= 0; --k) e.delayLeft[k + 1] = e.delayLeft[k];
            e.delayLeft[0] = e.inLeft[i];
            double sum = 0.0;
            for (int k = 0; k < 64; ++k) sum = sum + e.delayLeft[k] * taps[k];
            e.outLeft[i] = sum;
        } else {
            for (int k = 254; k >= 0; --k) {
                e.delayLeft[k + 1] = e.delayLeft[k];
                e.delayRight[k + 1] = e.delayRight[k];
            }
            e.delayLeft[0] = e.inLeft[i];
            e.delayRight[0] = e.inRight[i];
            e.outLeft[i] = 0.0;
            e.outRight[i] = 0.0;
            for (int k = 0; k < 64; ++k) {
                e.outLeft[i] = e.outLeft[i] + e.delayLeft[k] * taps[k];
                e.outRight[i] = e.outRight[i] + e.delayRight[k] * rightTaps[k];
            }
        }
    }
    double numerator = double(std::uint64_t(h.bitsPerSample) * 20480u * h.channels);
    e.progress = e.progress + numerator / double(8u * std::uint64_t(h.dataSize));
    if (view) view->DrawProgress(e.progress);
}

// T(v) held to lo..hi; NaN becomes 0. Every held value is counted.
long Mend(double v, long lo, long hi, std::uint64_t& clipped) {
    if (std::isnan(v)) {
        ++clipped;
        return 0;
    }
    double t = std::trunc(v);
    if (t < double(lo)) {
        ++clipped;
        return lo;
    }
    if (t > double(hi)) {
        ++clipped;
        return hi;
    }
    return long(t);
}

std::uint8_t Byte8(double v, std::uint64_t& clipped) { return std::uint8_t(Mend(v, -128, 127, clipped) + 128); }
std::int16_t Sample16(double v, std::uint64_t& clipped) { return std::int16_t(Mend(v, -32768, 32767, clipped)); }

void WriteBlock(TLiteralEngine& e, std::FILE* out, const WaveHeader& h) {
    if (!IsHandled(h)) return;
    std::uint64_t& c = e.clipped;
    if (h.bitsPerSample == 8 && h.channels == 1) {
        for (int i = 0; i < 256; ++i) e.raw8[i] = Byte8(e.outLeft[i], c);
        std::fwrite(e.raw8, 1, 256, out);
    } else if (h.bitsPerSample == 8) {
        for (int i = 0; i < 256; ++i) {
            e.raw8[2 * i] = Byte8(e.outLeft[i], c);
            e.raw8[2 * i + 1] = Byte8(e.outRight[i], c);
        }
        std::fwrite(e.raw8, 2, 256, out);
    } else if (h.channels == 1) {
        for (int i = 0; i < 256; ++i) e.raw16[i] = Sample16(e.outLeft[i], c);
        std::fwrite(e.raw16, 2, 256, out);
    } else {
        for (int i = 0; i < 256; ++i) {
            e.raw16[2 * i] = Sample16(e.outLeft[i], c);
            e.raw16[2 * i + 1] = Sample16(e.outRight[i], c);
        }
        std::fwrite(e.raw16, 4, 256, out);
    }
}

}  // namespace

void LiteralProcessData(TLiteralEngine& e, std::FILE* in, std::FILE* out, const WaveHeader& inHeader,
                        const double* taps, TJobView* view, const double* rightTaps) {
    if (!rightTaps) rightTaps = taps;
    std::memset(e.delayLeft, 0, sizeof e.delayLeft);
    std::memset(e.delayRight, 0, sizeof e.delayRight);
    WriteWaveHeader(out, MakeOutputHeader(inHeader));

    std::uint64_t dataSize = inHeader.dataSize;
    std::uint64_t step = 256u * std::uint64_t(inHeader.blockAlign);
    if (step == 0) return;  // refused by the header check; guarded so the loop ends
    for (std::uint64_t counter = 0; dataSize > counter; counter += step) {
        SilenceFill(e);
        ReadBlock(e, in, inHeader);
        FilterBlock(e, inHeader, taps, rightTaps, view);
        WriteBlock(e, out, inHeader);
    }
}
