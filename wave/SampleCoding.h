// How the samples of a handled format are stored. Plain types only: the
// kernels include this too.
#pragma once

#include <cstdint>

// Unsigned 8-bit (128 is silence), signed little-endian 16, 24 and 32-bit
// integers, little-endian IEEE floats of 32 and 64 bits.
enum class TSampleCoding { Unhandled, Unsigned8, Signed16, Signed24, Signed32, Float32, Float64 };

constexpr unsigned kMaxChannels = 32;

constexpr std::uint16_t kPcmFormatTag = 1;
constexpr std::uint16_t kFloatFormatTag = 3;

constexpr std::uint32_t SampleBytes(TSampleCoding coding) {
    switch (coding) {
        case TSampleCoding::Unsigned8: return 1;
        case TSampleCoding::Signed16: return 2;
        case TSampleCoding::Signed24: return 3;
        case TSampleCoding::Signed32:
        case TSampleCoding::Float32: return 4;
        case TSampleCoding::Float64: return 8;
        case TSampleCoding::Unhandled: break;
    }
    return 0;
}

// The byte that every byte of a silent frame holds.
constexpr std::uint8_t SilenceByte(TSampleCoding coding) { return coding == TSampleCoding::Unsigned8 ? 0x80 : 0x00; }

// What storing filtered values had to do to them: held at the edge of an
// integer range, or not finite and written as 0; float samples beyond
// -1..1, written as they are.
struct TFilterCounts {
    std::uint64_t clipped = 0;
    std::uint64_t aboveFullScale = 0;
    // The largest size of a finite value held or beyond full scale, as a
    // share of full scale (the range's upper edge, or 1 for float); 0 when
    // none was.
    double peakOver = 0.0;

    void NoteOver(double share) {
        if (share > peakOver && share < 1e300) peakOver = share;
    }
};
