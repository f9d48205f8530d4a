#include "SampleKernel.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "EngineSizes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "float samples are read in the host's layout");

namespace {

// Independent sums in flight, enough to hide the latency of the adds.
constexpr std::size_t kGroup = 8;
static_assert(kBlockFrames % kGroup == 0);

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

// Truncated toward zero and held to Lo..Hi; NaN is silence. Every value
// that did not fit is counted.
template <std::int64_t Lo, std::int64_t Hi>
std::int64_t HeldInteger(double v, TFilterCounts& counts) {
    if (v > double(Lo) - 1.0 && v < double(Hi) + 1.0) return std::int64_t(v);
    ++counts.clipped;
    if (std::isnan(v)) return 0;
    return v < 0.0 ? Lo : Hi;
}

// Not finite (also a float overflowing its width) is written as 0 and
// counted; beyond full scale is kept and counted.
template <typename Float>
Float KeptFloat(Float v, TFilterCounts& counts) {
    if (!std::isfinite(v)) {
        ++counts.clipped;
        return Float(0);
    }
    if (std::fabs(v) > Float(1)) ++counts.aboveFullScale;
    return v;
}

struct TUnsigned8 {
    static constexpr int kBytes = 1;
    static double Read(const std::uint8_t* p) { return double(int(p[0]) - 128); }
    static void Write(double v, std::uint8_t* p, TFilterCounts& c) {
        p[0] = std::uint8_t(HeldInteger<-128, 127>(v, c) + 128);
    }
};

// Signed little-endian integers of Bytes bytes.
template <int Bytes>
struct TSigned {
    static constexpr int kBytes = Bytes;
    static constexpr int kUnusedBits = 64 - 8 * Bytes;
    static constexpr std::int64_t kHi = (std::int64_t(1) << (8 * Bytes - 1)) - 1, kLo = -kHi - 1;
    static double Read(const std::uint8_t* p) {
        // Up to the top of 64 bits and back: the sign bit is extended.
        return double(std::int64_t(LoadLittleEndian<Bytes>(p) << kUnusedBits) >> kUnusedBits);
    }
    static void Write(double v, std::uint8_t* p, TFilterCounts& c) {
        StoreLittleEndian<Bytes>(std::uint64_t(HeldInteger<kLo, kHi>(v, c)), p);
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

template <typename Coding>
void ConvertSamples(const std::uint8_t* in, std::size_t count, double* line) {
    for (std::size_t i = 0; i < count; ++i) line[i] = Coding::Read(in + i * Coding::kBytes);
}

// line: kHistoryFrames * channels values of history, then the block's values.
// Each output is 0.0 plus tap k's product for k = 0, 1, ..., 63.
template <typename Coding>
void FilterOneBlock(const double* line, const double* taps, std::size_t channels, std::uint8_t* out,
                    TFilterCounts& counts) {
    const std::size_t values = kBlockFrames * channels, history = kHistoryFrames * channels;
    for (std::size_t p = 0; p < values; p += kGroup) {
        double sum[kGroup] = {};
        for (int k = 0; k < kTapCount; ++k) {
            const double* newest = line + history + p - channels * std::size_t(k);
            const double tap = taps[k];
            for (std::size_t g = 0; g < kGroup; ++g) sum[g] = sum[g] + newest[g] * tap;
        }
        for (std::size_t g = 0; g < kGroup; ++g) Coding::Write(sum[g], out + (p + g) * Coding::kBytes, counts);
    }
}

template <typename Coding>
TFilterCounts FilterBlocks(const double* taps, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks,
                           unsigned channels) {
    TFilterCounts counts;
    if (channels == 0 || channels > kMaxChannels) return counts;
    const std::size_t values = std::size_t(kBlockFrames) * channels, history = std::size_t(kHistoryFrames) * channels;
    const std::size_t blockBytes = values * Coding::kBytes;
    double line[(kHistoryFrames + kBlockFrames) * kMaxChannels];
    ConvertSamples<Coding>(in - history * Coding::kBytes, history, line);
    for (std::size_t b = 0; b < blocks; ++b) {
        ConvertSamples<Coding>(in + b * blockBytes, values, line + history);
        FilterOneBlock<Coding>(line, taps, channels, out + b * blockBytes, counts);
        std::memmove(line, line + values, history * sizeof line[0]);
    }
    return counts;
}

}  // namespace

TSampleBlockFilter SelectSampleBlockFilter(TSampleCoding coding) {
    switch (coding) {
        case TSampleCoding::Unsigned8: return FilterBlocks<TUnsigned8>;
        case TSampleCoding::Signed16: return FilterBlocks<TSigned<2>>;
        case TSampleCoding::Signed24: return FilterBlocks<TSigned<3>>;
        case TSampleCoding::Signed32: return FilterBlocks<TSigned<4>>;
        case TSampleCoding::Float32: return FilterBlocks<TFloat32>;
        case TSampleCoding::Float64: return FilterBlocks<TFloat64>;
        case TSampleCoding::Unhandled: break;
    }
    return nullptr;
}
