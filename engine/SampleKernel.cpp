#include "SampleKernel.h"

#include <cmath>
#include <cstring>

#include "EngineSizes.h"
#include "SampleValues.h"

namespace {

// Independent sums in flight, enough to hide the latency of the adds.
constexpr std::size_t kGroup = 8;
static_assert(kBlockFrames % kGroup == 0);

using samplevalues::TFloat32;
using samplevalues::TFloat64;
// The classic design truncates toward zero.
using TUnsigned8 = samplevalues::TUnsigned8<samplevalues::TTruncated>;
template <int Bytes>
using TSigned = samplevalues::TSigned<Bytes, samplevalues::TTruncated>;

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

// The same, each channel through its own taps (channel c's from taps + c * 64):
// a group's values find their channels' taps once, before the tap loop.
template <typename Coding>
void FilterOneBlockOwnTaps(const double* line, const double* taps, std::size_t channels, std::uint8_t* out,
                           TFilterCounts& counts) {
    const std::size_t values = kBlockFrames * channels, history = kHistoryFrames * channels;
    for (std::size_t p = 0; p < values; p += kGroup) {
        const double* tapsOf[kGroup];
        for (std::size_t g = 0; g < kGroup; ++g) tapsOf[g] = taps + (p + g) % channels * kTapCount;
        double sum[kGroup] = {};
        for (int k = 0; k < kTapCount; ++k) {
            const double* newest = line + history + p - channels * std::size_t(k);
            for (std::size_t g = 0; g < kGroup; ++g) sum[g] = sum[g] + newest[g] * tapsOf[g][k];
        }
        for (std::size_t g = 0; g < kGroup; ++g) Coding::Write(sum[g], out + (p + g) * Coding::kBytes, counts);
    }
}

template <typename Coding, bool OwnTaps>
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
        if constexpr (OwnTaps)
            FilterOneBlockOwnTaps<Coding>(line, taps, channels, out + b * blockBytes, counts);
        else
            FilterOneBlock<Coding>(line, taps, channels, out + b * blockBytes, counts);
        std::memmove(line, line + values, history * sizeof line[0]);
    }
    return counts;
}

template <bool OwnTaps>
TSampleBlockFilter SampleBlockFilterOf(TSampleCoding coding) {
    switch (coding) {
        case TSampleCoding::Unsigned8: return FilterBlocks<TUnsigned8, OwnTaps>;
        case TSampleCoding::Signed16: return FilterBlocks<TSigned<2>, OwnTaps>;
        case TSampleCoding::Signed24: return FilterBlocks<TSigned<3>, OwnTaps>;
        case TSampleCoding::Signed32: return FilterBlocks<TSigned<4>, OwnTaps>;
        case TSampleCoding::Float32: return FilterBlocks<TFloat32, OwnTaps>;
        case TSampleCoding::Float64: return FilterBlocks<TFloat64, OwnTaps>;
        case TSampleCoding::Unhandled: break;
    }
    return nullptr;
}

}  // namespace

TSampleBlockFilter SelectSampleBlockFilter(TSampleCoding coding, TChannelTaps taps) {
    return taps == TChannelTaps::Own ? SampleBlockFilterOf<true>(coding) : SampleBlockFilterOf<false>(coding);
}
