// Samples as values: each coding's read into a double and its write back,
// the integer codings held to their range by a rule of the design
// (truncated toward zero, or rounded to nearest) and every value that did
// not fit counted. The one home of how the handled codings are stored.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "SampleCoding.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "float samples are read in the host's layout");

namespace samplevalues {

template <int Bytes>
std::uint64_t LoadLittleEndian(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

template <int Bytes>
void StoreLittleEndian(std::uint64_t v, std::uint8_t* p) {
    for (int i = 0; i < Bytes; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A value outside Lo..Hi, counted with its share of the edge it is held at; NaN is silence.
template <std::int64_t Lo, std::int64_t Hi>
std::int64_t HeldAtEdge(double v, TFilterCounts& counts) {
    ++counts.clipped;
    if (std::isnan(v)) return 0;
    counts.NoteOver(std::fabs(v) / double(Hi));
    return v < 0.0 ? Lo : Hi;
}

// Truncated toward zero and held to Lo..Hi; NaN is silence.
struct TTruncated {
    template <std::int64_t Lo, std::int64_t Hi>
    static std::int64_t Held(double v, TFilterCounts& counts) {
        if (v > double(Lo) - 1.0 && v < double(Hi) + 1.0) return std::int64_t(v);
        return HeldAtEdge<Lo, Hi>(v, counts);
    }
};

// Rounded to the nearest integer (halves away from zero) and held to
// Lo..Hi; NaN is silence. Inside the range the fraction left by truncation
// is exact, so the comparison with one half rounds as std::round does,
// without its call.
struct TRounded {
    template <std::int64_t Lo, std::int64_t Hi>
    static std::int64_t Held(double v, TFilterCounts& counts) {
        if (v > double(Lo) - 1.0 && v < double(Hi) + 1.0) {
            std::int64_t i = std::int64_t(v);
            double fraction = v - double(i);
            i += (fraction >= 0.5) - (fraction <= -0.5);
            if (i >= Lo && i <= Hi) return i;
        }
        return HeldAtEdge<Lo, Hi>(v, counts);
    }
};

// Not finite (also a float overflowing its width) is written as 0 and
// counted; beyond full scale is kept and counted.
template <typename Float>
Float KeptFloat(Float v, TFilterCounts& counts) {
    if (!std::isfinite(v)) {
        ++counts.clipped;
        return Float(0);
    }
    if (std::fabs(v) > Float(1)) {
        ++counts.aboveFullScale;
        counts.NoteOver(double(std::fabs(v)));
    }
    return v;
}

template <typename Rule>
struct TUnsigned8 {
    static constexpr int kBytes = 1;
    static double Read(const std::uint8_t* p) { return double(int(p[0]) - 128); }
    static void Write(double v, std::uint8_t* p, TFilterCounts& c) {
        p[0] = std::uint8_t(Rule::template Held<-128, 127>(v, c) + 128);
    }
};

// Signed little-endian integers of Bytes bytes.
template <int Bytes, typename Rule>
struct TSigned {
    static constexpr int kBytes = Bytes;
    static constexpr int kUnusedBits = 64 - 8 * Bytes;
    static constexpr std::int64_t kHi = (std::int64_t(1) << (8 * Bytes - 1)) - 1, kLo = -kHi - 1;
    static double Read(const std::uint8_t* p) {
        // Up to the top of 64 bits and back: the sign bit is extended.
        return double(std::int64_t(LoadLittleEndian<Bytes>(p) << kUnusedBits) >> kUnusedBits);
    }
    static void Write(double v, std::uint8_t* p, TFilterCounts& c) {
        StoreLittleEndian<Bytes>(std::uint64_t(Rule::template Held<kLo, kHi>(v, c)), p);
    }
};

struct TFloat32 {
    static constexpr int kBytes = 4;
    static double Read(const std::uint8_t* p) {
        return std::bit_cast<float>(std::uint32_t(LoadLittleEndian<4>(p)));
    }
    static void Write(double v, std::uint8_t* p, TFilterCounts& c) {
        StoreLittleEndian<4>(std::bit_cast<std::uint32_t>(KeptFloat(float(v), c)), p);
    }
};

struct TFloat64 {
    static constexpr int kBytes = 8;
    static double Read(const std::uint8_t* p) { return std::bit_cast<double>(LoadLittleEndian<8>(p)); }
    static void Write(double v, std::uint8_t* p, TFilterCounts& c) {
        StoreLittleEndian<8>(std::bit_cast<std::uint64_t>(KeptFloat(v, c)), p);
    }
};

}  // namespace samplevalues
