// The precise design's part of the data phase: chunks of whole convolution
// hops, each with the filter's reach of input on each side, through the FFT
// convolver. The hops sit at the same frames whatever the chunking, so
// every output sample is the same sum for any thread count.
#include "PreciseRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "DataPhase.h"
#include "EngineSizes.h"
#include "FftConvolver.h"
#include "RiffChunkWalk.h"
#include "SampleKernel.h"
#include "SampleValues.h"

namespace {

constexpr std::size_t kChunkInputBytes = 256 * 1024;
// Workspaces and chunks in flight of all threads together.
constexpr std::size_t kMemoryBudget = 40u << 20;
constexpr unsigned kChunksPerThread = 2;
// Frames wider than this (many channels, wide samples) take a transform of
// half the size: a chunk's input and output are then half as large.
constexpr std::size_t kWideFrameBytes = 16;
constexpr std::size_t kWideSizePerFilter = 2;
constexpr std::size_t kWideSmallestSize = 1024;

std::size_t WideTransformSize(std::size_t taps) {
    std::size_t n = kWideSmallestSize;
    while (n < kWideSizePerFilter * taps) n *= 2;
    return n;
}

using samplevalues::TFloat32;
using samplevalues::TFloat64;
// The precise design rounds to nearest.
using TUnsigned8 = samplevalues::TUnsigned8<samplevalues::TRounded>;
template <int Bytes>
using TSigned = samplevalues::TSigned<Bytes, samplevalues::TRounded>;

using TChunk = TDataChunk;

// One channel of every hop of a chunk through the convolver.
struct TThreadSpace;
using TChunkFilter = void (*)(const TFftConvolver&, TThreadSpace&, TChunk&, unsigned channels);

// The integer codings whose rounded values fit 32 bits: their range, and
// what is added to a value to store it.
template <typename Coding>
struct TNarrowInteger {
    static constexpr bool kIs = false;
};
template <>
struct TNarrowInteger<TUnsigned8> {
    static constexpr bool kIs = true;
    static constexpr std::int32_t kLo = -128, kHi = 127, kStoredZero = 128;
};
template <int Bytes>
    requires(Bytes <= 3)
struct TNarrowInteger<TSigned<Bytes>> {
    static constexpr bool kIs = true;
    static constexpr std::int32_t kLo = std::int32_t(TSigned<Bytes>::kLo), kHi = std::int32_t(TSigned<Bytes>::kHi),
                                  kStoredZero = 0;
};

// Halves away from zero, as the rounding rule does, for values below 2^51
// in size: the size's nearest (ties to even) by adding and taking away
// 1.5 * 2^52, a tie moved up, the sign put back. Any value too large for it
// comes out as large, with its sign, or as NaN.
inline double RoundedHalfAway(double value) {
    constexpr double kNearestInteger = 6755399441055744.0;
    double size = std::fabs(value);
    double nearest = (size + kNearestInteger) - kNearestInteger;
    double up = size - nearest == 0.5 ? 1.0 : 0.0;
    return std::copysign(nearest + up, value);
}

// Replaces each value by prepared(value), which also says (1 or 0) whether
// the value is left to the coding's Write; true when none is. The count is
// kept in lane sums, so the compiler vectorises the loop.
template <typename Prepared>
bool PrepareEach(double* __restrict values, std::size_t count, Prepared prepared) {
    constexpr std::size_t kLanes = 4;
    double outside[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (std::size_t lane = 0; lane < kLanes; ++lane) outside[lane] += prepared(values[i + lane]);
    for (; i < count; ++i) outside[0] += prepared(values[i]);
    return outside[0] + outside[1] + outside[2] + outside[3] == 0.0;
}

template <typename Coding>
constexpr bool kIsFloat = std::is_same_v<Coding, TFloat32> || std::is_same_v<Coding, TFloat64>;
// Codings whose values in range are stored without the coding's Write.
template <typename Coding>
constexpr bool kStoresPlain = TNarrowInteger<Coding>::kIs || kIsFloat<Coding>;

// Makes a hop of one channel's outputs ready to store: integers rounded.
// True when every value is stored as it is, neither held nor counted.
template <typename Coding>
bool Prepare(double* filtered, std::size_t count) {
    if constexpr (TNarrowInteger<Coding>::kIs) {
        return PrepareEach(filtered, count, [](double& value) {
            value = RoundedHalfAway(value);
            return ((value >= TNarrowInteger<Coding>::kLo) & (value <= TNarrowInteger<Coding>::kHi)) ? 0.0 : 1.0;
        });
    } else if constexpr (kIsFloat<Coding>) {
        using TFloat = std::conditional_t<std::is_same_v<Coding, TFloat32>, float, double>;
        // Not finite (NaN too) fails the comparison.
        return PrepareEach(filtered, count,
                           [](double& value) { return std::fabs(TFloat(value)) <= TFloat(1) ? 0.0 : 1.0; });
    }
    return false;
}

// A prepared value that stores as it is.
template <typename Coding>
void StorePlain(double value, std::uint8_t* at) {
    if constexpr (std::is_same_v<Coding, TFloat32>) {
        float v = float(value);
        std::memcpy(at, &v, 4);
    } else if constexpr (std::is_same_v<Coding, TFloat64>) {
        std::memcpy(at, &value, 8);
    } else {
        std::int32_t v = std::int32_t(value) + TNarrowInteger<Coding>::kStoredZero;
        if constexpr (Coding::kBytes == 1) *at = std::uint8_t(v);
        if constexpr (Coding::kBytes == 2) {
            std::int16_t narrow = std::int16_t(v);
            std::memcpy(at, &narrow, 2);
        }
        if constexpr (Coding::kBytes == 3) samplevalues::StoreLittleEndian<3>(std::uint64_t(v), at);
    }
}

// Prepared hops of every channel into the chunk's frames, each frame written once.
template <typename Coding, unsigned Channels>
void InterleaveFixed(double* const* outputs, std::size_t count, std::uint8_t* __restrict out) {
    const double* __restrict first = outputs[0];
    const double* __restrict second = Channels > 1 ? outputs[1] : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        StorePlain<Coding>(first[i], out + i * Channels * Coding::kBytes);
        if constexpr (Channels > 1) StorePlain<Coding>(second[i], out + (i * Channels + 1) * Coding::kBytes);
    }
}

template <typename Coding>
void Interleave(double* const* outputs, std::size_t count, unsigned channels, std::uint8_t* out) {
    if (channels == 1) return InterleaveFixed<Coding, 1>(outputs, count, out);
    if (channels == 2) return InterleaveFixed<Coding, 2>(outputs, count, out);
    const std::size_t step = channels * Coding::kBytes;
    for (std::size_t i = 0; i < count; ++i)
        for (unsigned c = 0; c < channels; ++c) StorePlain<Coding>(outputs[c][i], out + i * step + c * Coding::kBytes);
}

// A prepared hop of one channel into the chunk, a value outside the range
// (or NaN) held and counted by the coding as the value itself would be.
template <typename Coding>
void WriteOutputs(const double* prepared, std::size_t count, std::uint8_t* out, std::size_t step, TFilterCounts& counts) {
    if constexpr (TNarrowInteger<Coding>::kIs) {
        using TRange = TNarrowInteger<Coding>;
        for (std::size_t i = 0; i < count; ++i) {
            double rounded = prepared[i];
            if (rounded >= TRange::kLo && rounded <= TRange::kHi)
                StorePlain<Coding>(rounded, out + i * step);
            else
                Coding::Write(rounded, out + i * step, counts);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) Coding::Write(prepared[i], out + i * step, counts);
}

// A sample's value as Coding::Read gives it, by one load of the host's
// (little-endian) layout, which the compiler can vectorise.
template <typename Coding>
double SampleAt(const std::uint8_t* p) {
    if constexpr (Coding::kBytes == 3) {
        return Coding::Read(p);
    } else {
        using TStored = std::conditional_t<
            std::is_same_v<Coding, TFloat32>, float,
            std::conditional_t<std::is_same_v<Coding, TFloat64>, double,
                               std::conditional_t<Coding::kBytes == 1, std::uint8_t,
                                                  std::conditional_t<Coding::kBytes == 2, std::int16_t, std::int32_t>>>>;
        TStored v;
        std::memcpy(&v, p, sizeof v);
        if constexpr (Coding::kBytes == 1) return double(int(v) - 128);
        return double(v);
    }
}

// Every channel of a segment's frames into a segment of its own, each frame read once.
template <typename Coding, unsigned Channels>
void DeinterleaveFixed(const std::uint8_t* __restrict in, std::size_t frames, double* const* segments) {
    double* __restrict first = segments[0];
    double* __restrict second = Channels > 1 ? segments[1] : nullptr;
    for (std::size_t i = 0; i < frames; ++i) {
        first[i] = SampleAt<Coding>(in + i * Channels * Coding::kBytes);
        if constexpr (Channels > 1) second[i] = SampleAt<Coding>(in + (i * Channels + 1) * Coding::kBytes);
    }
}

template <typename Coding>
void Deinterleave(const std::uint8_t* in, std::size_t frames, unsigned channels, double* const* segments) {
    if (channels == 1) return DeinterleaveFixed<Coding, 1>(in, frames, segments);
    if (channels == 2) return DeinterleaveFixed<Coding, 2>(in, frames, segments);
    const std::size_t step = channels * Coding::kBytes;
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) segments[c][i] = SampleAt<Coding>(in + i * step + c * Coding::kBytes);
}

// A thread's transform workspace and one segment for each channel, filtered in place.
struct TThreadSpace : TFlowSpace {
    TFftConvolver::TWorkspace ws;
    std::vector<TFftConvolver::TSegment> segments;
    std::vector<double*> segmentStarts;
    std::vector<double*> outputStarts;  // each segment's filtered hop

    TThreadSpace(const TFftConvolver& conv, unsigned channels) : ws(conv.NewWorkspace()), outputStarts(channels) {
        for (unsigned c = 0; c < channels; ++c) {
            segments.push_back(conv.NewSegment());
            segmentStarts.push_back(segments.back().get());
        }
    }
};

template <typename Coding>
void FilterChunk(const TFftConvolver& conv, TThreadSpace& space, TChunk& chunk, unsigned channels) {
    const std::size_t hop = conv.Hop(), segment = conv.SegmentSize(), step = channels * Coding::kBytes;
    chunk.counts = {};
    for (std::size_t first = 0; first < chunk.frames; first += hop) {
        std::size_t outputs = std::min<std::size_t>(hop, std::size_t(chunk.frames - first));
        Deinterleave<Coding>(chunk.in.data() + first * step, segment, channels, space.segmentStarts.data());
        bool plain = true;
        for (unsigned c = 0; c < channels; ++c) {
            conv.Filter(space.segmentStarts[c], space.ws);
            space.outputStarts[c] = space.segmentStarts[c] + conv.OutputOffset();
            plain &= Prepare<Coding>(space.outputStarts[c], outputs);
        }
        std::uint8_t* out = chunk.out.data() + first * step;
        if constexpr (kStoresPlain<Coding>) {
            if (plain) {
                Interleave<Coding>(space.outputStarts.data(), outputs, channels, out);
                continue;
            }
        }
        for (unsigned c = 0; c < channels; ++c)
            WriteOutputs<Coding>(space.outputStarts[c], outputs, out + c * Coding::kBytes, step, chunk.counts);
    }
}

#if defined(__x86_64__)
// The same loops in AVX2, everything they call built into them. No FMA:
// the arithmetic is the baseline's, lane for lane.
template <typename Coding>
__attribute__((target("avx2"), flatten)) void FilterChunkAvx2(const TFftConvolver& conv, TThreadSpace& space,
                                                               TChunk& chunk, unsigned channels) {
    FilterChunk<Coding>(conv, space, chunk, channels);
}
#endif

template <typename Coding>
TChunkFilter ChunkFilterFor(TKernelIsa isa) {
#if defined(__x86_64__)
    if (isa >= TKernelIsa::Avx2 && IsKernelIsaAvailable(TKernelIsa::Avx2)) return FilterChunkAvx2<Coding>;
#endif
    (void)isa;
    return FilterChunk<Coding>;
}

TChunkFilter ChunkFilterOf(TSampleCoding coding, TKernelIsa isa) {
    switch (coding) {
        case TSampleCoding::Unsigned8: return ChunkFilterFor<TUnsigned8>(isa);
        case TSampleCoding::Signed16: return ChunkFilterFor<TSigned<2>>(isa);
        case TSampleCoding::Signed24: return ChunkFilterFor<TSigned<3>>(isa);
        case TSampleCoding::Signed32: return ChunkFilterFor<TSigned<4>>(isa);
        case TSampleCoding::Float32: return ChunkFilterFor<TFloat32>(isa);
        case TSampleCoding::Float64: return ChunkFilterFor<TFloat64>(isa);
        case TSampleCoding::Unhandled: break;
    }
    return nullptr;
}

// Channels with filters of their own: each channel's hops sit at multiples
// of its own hop from the data's first frame, as in a run of that channel
// alone, so a hop may start before the chunk or end after it: it is filtered
// whole from the chunk's wider history and lookahead, and only its outputs
// inside the chunk are written.
// The channels are filtered one after another: one workspace and segment
// for each distinct convolver, shared by the channels that take it.
struct TChannelSpace : TFlowSpace {
    std::vector<TFftConvolver::TWorkspace> ws;
    std::vector<TFftConvolver::TSegment> segments;
    std::vector<std::size_t> slotOf;  // each channel's workspace and segment

    explicit TChannelSpace(const std::vector<const TFftConvolver*>& convs) {
        for (std::size_t c = 0; c < convs.size(); ++c) {
            std::size_t same = std::size_t(std::find(convs.begin(), convs.begin() + std::ptrdiff_t(c), convs[c]) -
                                           convs.begin());
            if (same < c) {
                slotOf.push_back(slotOf[same]);
                continue;
            }
            slotOf.push_back(ws.size());
            ws.push_back(convs[c]->NewWorkspace());
            segments.push_back(convs[c]->NewSegment());
        }
    }
};

// What a channel's convolvers need around a chunk: each reaches a hop and its reach before and behind.
std::size_t ChannelReach(const std::vector<const TFftConvolver*>& convs) {
    std::size_t reach = 0;
    for (const TFftConvolver* conv : convs) reach = std::max(reach, conv->Hop() + conv->Reach());
    return reach;
}

template <typename Coding>
void DeinterleaveChannel(const std::uint8_t* in, std::size_t frames, std::size_t step, double* segment) {
    for (std::size_t i = 0; i < frames; ++i) segment[i] = SampleAt<Coding>(in + i * step);
}

// One channel of a chunk; the chunk's input starts `reach` frames before its first frame.
template <typename Coding>
void FilterChannelOfChunk(const TFftConvolver& conv, TChannelSpace& space, unsigned c, TChunk& chunk,
                          unsigned channels, std::size_t reach) {
    const std::size_t hop = conv.Hop(), step = channels * Coding::kBytes;
    const std::uint64_t first = chunk.firstFrame, end = first + chunk.frames;
    const std::size_t slot = space.slotOf[c];
    double* segment = space.segments[slot].get();
    for (std::uint64_t start = first / hop * hop; start < end; start += hop) {
        // The hop's segment from conv.Reach() frames before it, within the chunk's input.
        std::size_t from = std::size_t(start + reach - conv.Reach() - first);
        DeinterleaveChannel<Coding>(chunk.in.data() + from * step + c * Coding::kBytes, conv.SegmentSize(), step,
                                    segment);
        conv.Filter(segment, space.ws[slot]);
        std::uint64_t kept = std::max(start, first), last = std::min<std::uint64_t>(start + hop, end);
        double* outputs = segment + conv.OutputOffset() + (kept - start);
        std::size_t count = std::size_t(last - kept);
        Prepare<Coding>(outputs, count);
        WriteOutputs<Coding>(outputs, count, chunk.out.data() + (kept - first) * step + c * Coding::kBytes, step,
                             chunk.counts);
    }
}

template <typename Coding>
void FilterChannelChunk(const std::vector<const TFftConvolver*>& convs, TChannelSpace& space, TChunk& chunk,
                        std::size_t reach) {
    chunk.counts = {};
    const unsigned channels = unsigned(convs.size());
    for (unsigned c = 0; c < channels; ++c) FilterChannelOfChunk<Coding>(*convs[c], space, c, chunk, channels, reach);
}

using TChannelChunkFilter = void (*)(const std::vector<const TFftConvolver*>&, TChannelSpace&, TChunk&, std::size_t);

#if defined(__x86_64__)
template <typename Coding>
__attribute__((target("avx2"), flatten)) void FilterChannelChunkAvx2(const std::vector<const TFftConvolver*>& convs,
                                                                      TChannelSpace& space, TChunk& chunk,
                                                                      std::size_t reach) {
    FilterChannelChunk<Coding>(convs, space, chunk, reach);
}
#endif

template <typename Coding>
TChannelChunkFilter ChannelChunkFilterFor(TKernelIsa isa) {
#if defined(__x86_64__)
    if (isa >= TKernelIsa::Avx2 && IsKernelIsaAvailable(TKernelIsa::Avx2)) return FilterChannelChunkAvx2<Coding>;
#endif
    (void)isa;
    return FilterChannelChunk<Coding>;
}

TChannelChunkFilter ChannelChunkFilterOf(TSampleCoding coding, TKernelIsa isa) {
    switch (coding) {
        case TSampleCoding::Unsigned8: return ChannelChunkFilterFor<TUnsigned8>(isa);
        case TSampleCoding::Signed16: return ChannelChunkFilterFor<TSigned<2>>(isa);
        case TSampleCoding::Signed24: return ChannelChunkFilterFor<TSigned<3>>(isa);
        case TSampleCoding::Signed32: return ChannelChunkFilterFor<TSigned<4>>(isa);
        case TSampleCoding::Float32: return ChannelChunkFilterFor<TFloat32>(isa);
        case TSampleCoding::Float64: return ChannelChunkFilterFor<TFloat64>(isa);
        case TSampleCoding::Unhandled: break;
    }
    return nullptr;
}

class TChannelFftFlow : public TChunkFlow {
public:
    TChannelFftFlow(const std::vector<const TFftConvolver*>& convs, TChannelChunkFilter filter)
        : convs_(convs), filter_(filter), reach_(ChannelReach(convs)) {}

    std::size_t Reach() const { return reach_; }
    std::unique_ptr<TFlowSpace> NewSpace() const override { return std::make_unique<TChannelSpace>(convs_); }
    void Flow(TFlowSpace* space, TDataChunk& chunk) const override {
        filter_(convs_, static_cast<TChannelSpace&>(*space), chunk, reach_);
    }

private:
    const std::vector<const TFftConvolver*>& convs_;
    TChannelChunkFilter filter_;
    std::size_t reach_;
};

// Each hop of a chunk through the convolver, every channel, the reach of
// input on each side of it.
class TFftFlow : public TChunkFlow {
public:
    TFftFlow(const TFftConvolver& conv, TChunkFilter filter, unsigned channels)
        : conv_(conv), filter_(filter), channels_(channels) {}

    std::unique_ptr<TFlowSpace> NewSpace() const override { return std::make_unique<TThreadSpace>(conv_, channels_); }
    void Flow(TFlowSpace* space, TDataChunk& chunk) const override {
        filter_(conv_, static_cast<TThreadSpace&>(*space), chunk, channels_);
    }

private:
    const TFftConvolver& conv_;
    TChunkFilter filter_;
    unsigned channels_;
};

TFftConvolver ConvolverFor(const TWaveInput& input, const std::vector<double>& taps, TKernelIsa isa) {
    if (input.frameBytes > kWideFrameBytes) return TFftConvolver(taps, WideTransformSize(taps.size()), isa);
    return TFftConvolver(taps, isa);
}

std::unique_ptr<TFftConvolver> NewConvolverFor(const TWaveInput& input, const std::vector<double>& taps,
                                               TKernelIsa isa) {
    if (input.frameBytes > kWideFrameBytes)
        return std::make_unique<TFftConvolver>(taps, WideTransformSize(taps.size()), isa);
    return std::make_unique<TFftConvolver>(taps, isa);
}

// The taps with the run's gain in them, so that the spectrum carries it.
std::vector<double> TapsWithGain(std::vector<double> taps, double gain) {
    if (gain != 1.0)
        for (double& tap : taps) tap = tap * gain;
    return taps;
}

// The canonical output header states the data written, its pad byte in the RIFF size.
WaveHeader ExactHead(const WaveHeader& input, std::optional<std::uint64_t> dataBytes) {
    WaveHeader out = input;
    std::uint64_t data = dataBytes.value_or(kUnstatedSize);
    out.dataSize = Saturated32(data);
    out.riffSize = Saturated32(36 + PaddedSize(data));
    return out;
}

// The plan of both flows: steps of `hop` frames, `reach` frames on each side
// of a chunk, a thread's workspaces of workspaceBytes.
TDataPlan PlanOf(const TWaveInput& input, const TChunkFlow& flow, std::size_t hop, std::size_t reach,
                 std::size_t workspaceBytes, const TPreciseOptions& options) {
    const std::size_t frameBytes = input.frameBytes;
    TDataPlan plan;
    plan.flow = &flow;
    plan.historyFrames = reach;
    plan.lookaheadFrames = reach;
    plan.stepFrames = hop;
    std::size_t hopBytes = std::max<std::size_t>(1, hop * frameBytes);
    plan.chunkSteps = options.chunkHops ? options.chunkHops : std::max<std::size_t>(1, kChunkInputBytes / hopBytes);
    plan.length = TOutputLength::WholeFrames;
    if (!input.sizeUnstated) plan.statedFrames = input.dataBytes / frameBytes;
    plan.progress = TDataProgress::ShareOfBytes;
    plan.stopsAtDataEnd = true;
    plan.endsWithInput = true;
    // A thread's workspaces and its chunks in flight.
    std::size_t chunkBytes = (plan.chunkSteps * hop * 2 + hop + 2 * reach) * frameBytes;
    std::size_t fitting = kMemoryBudget / (workspaceBytes + kChunksPerThread * chunkBytes);
    plan.threads = unsigned(std::clamp<std::size_t>(fitting, 1, std::max(1u, options.threads)));
    plan.chunksPerThread = kChunksPerThread;
    plan.canonicalHead = ExactHead;
    return plan;
}

// An input of no whole frame filters nothing: its run plans no transform,
// and the one tap of a convolver without one does as well as the filter's.
bool HoldsNoFrame(const TWaveInput& input) { return !input.sizeUnstated && input.dataBytes < input.frameBytes; }

std::vector<double> TapsToRun(const TWaveInput& input, const std::vector<double>& taps, double gain) {
    if (HoldsNoFrame(input)) return {1.0};
    return TapsWithGain(taps, gain);
}

TDataResult NothingFiltered(const TWaveInput& input) {
    TDataResult nothing;
    nothing.missingBytes = input.missingBytes;
    return nothing;
}

}  // namespace

TDataResult ProcessPrecise(const TWaveInput& input, const TDataStreams& streams, const std::vector<double>& taps,
                           const TPreciseOptions& options, const TProgressDraw& draw) {
    TChunkFilter filter = ChunkFilterOf(input.coding, options.isa);
    if (!filter) return NothingFiltered(input);
    TFftConvolver conv = ConvolverFor(input, TapsToRun(input, taps, options.gain), options.isa);
    TFftFlow flow(conv, filter, input.channels);
    // A thread's spectrum and its segment for each channel.
    std::size_t workspaceBytes = conv.SegmentSize() * sizeof(double) * (1 + input.channels);
    TDataPlan plan = PlanOf(input, flow, conv.Hop(), conv.Reach(), workspaceBytes, options);
    return RunDataPhase(input, streams, plan, draw);
}

TDataResult ProcessPreciseChannels(const TWaveInput& input, const TDataStreams& streams,
                                   const std::vector<std::vector<double>>& channelTaps, const TPreciseOptions& options,
                                   const TProgressDraw& draw) {
    TChannelChunkFilter filter = ChannelChunkFilterOf(input.coding, options.isa);
    if (!filter || channelTaps.size() != input.channels) return NothingFiltered(input);
    // One convolver for each distinct filter, shared by the channels that take it.
    std::vector<std::unique_ptr<TFftConvolver>> distinct;
    std::vector<const TFftConvolver*> convs;
    for (unsigned c = 0; c < input.channels; ++c) {
        auto same = std::find(channelTaps.begin(), channelTaps.begin() + c, channelTaps[c]);
        if (same != channelTaps.begin() + c) {
            convs.push_back(convs[std::size_t(same - channelTaps.begin())]);
            continue;
        }
        distinct.push_back(NewConvolverFor(input, TapsToRun(input, channelTaps[c], options.gain), options.isa));
        convs.push_back(distinct.back().get());
    }
    TChannelFftFlow flow(convs, filter);
    // A thread's spectrum and segment for each distinct convolver.
    std::size_t hop = 0, workspaceBytes = 0;
    for (const auto& conv : distinct) {
        hop = std::max(hop, conv->Hop());
        workspaceBytes += conv->SegmentSize() * sizeof(double) * 2;
    }
    TDataPlan plan = PlanOf(input, flow, hop, flow.Reach(), workspaceBytes, options);
    return RunDataPhase(input, streams, plan, draw);
}
