// The classic design's part of the data phase: 256-frame blocks through
// the 64-tap kernels, each block reaching the 63 frames before it.
#include "ClassicRun.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BlockEngine.h"
#include "DataPhase.h"
#include "EngineSizes.h"

namespace {

// Small enough that a chunk's input and output stay in the core's cache.
constexpr std::size_t kChunkInputBytes = 64 * 1024;
// Chunks in flight per filtering thread: enough that one slow thread does
// not hold up the others.
constexpr unsigned kChunksPerThread = 4;

// 8 and 16-bit mono and stereo take their own kernels; every other format,
// and any whose peak is measured, the kernel of any coding. A set this
// processor lacks leaves the portable kernels.
class TBlockFlow : public TChunkFlow {
public:
    TBlockFlow(const TWaveInput& input, const double* taps, TKernelIsa isa, TChannelTaps channelTaps,
               bool measuresPeak)
        : taps_(taps), channels_(input.channels), historyBytes_(std::size_t(kHistoryFrames) * input.frameBytes) {
        if (!IsKernelIsaAvailable(isa)) isa = TKernelIsa::Portable;
        TSampleFormat format = measuresPeak ? TSampleFormat::Unhandled : FormatOf(input.coding, input.channels);
        if (format != TSampleFormat::Unhandled)
            filter_ = SelectBlockFilter(format, isa, channelTaps);
        else
            sampleFilter_ = SelectCodedBlockFilter(input.coding, isa, channelTaps);
    }

    void Flow(TFlowSpace*, TDataChunk& chunk) const override {
        const std::uint8_t* in = chunk.in.data() + historyBytes_;
        std::size_t blocks = std::size_t(chunk.frames / kBlockFrames);
        if (filter_) {
            chunk.counts = {filter_(taps_, in, chunk.out.data(), blocks), 0};
            return;
        }
        chunk.counts = sampleFilter_(taps_, in, chunk.out.data(), blocks, channels_);
    }

private:
    const double* taps_;
    unsigned channels_;
    std::size_t historyBytes_;
    TBlockFilter filter_ = nullptr;
    TSampleBlockFilter sampleFilter_ = nullptr;
};

// The taps with the run's gain in them; the designed ones at a gain of 1.
const double* TapsWithGain(const double* taps, std::size_t count, double gain, std::vector<double>& scaled) {
    if (gain == 1.0) return taps;
    scaled.assign(taps, taps + count);
    for (double& tap : scaled) tap = tap * gain;
    return scaled.data();
}

// The canonical output header states the input's data in whole blocks.
WaveHeader BlockHead(const WaveHeader& input, std::optional<std::uint64_t>) { return MakeOutputHeader(input); }

bool AllFinite(const double* taps) {
    return std::all_of(taps, taps + kTapCount, [](double t) { return std::isfinite(t); });
}

// Silence through taps that are not all finite is NaN: held at 0 and counted.
unsigned SilenceClippedChannels(const TWaveInput& input, const double* taps, TChannelTaps channelTaps) {
    if (channelTaps == TChannelTaps::Shared) return AllFinite(taps) ? 0 : input.channels;
    unsigned clipped = 0;
    for (unsigned c = 0; c < input.channels; ++c) clipped += AllFinite(taps + std::size_t(c) * kTapCount) ? 0 : 1;
    return clipped;
}

TDataResult RunBlocks(const TWaveInput& input, const TDataStreams& streams, const double* taps,
                      TChannelTaps channelTaps, const TEngineOptions& options, const TProgressDraw& draw) {
    std::vector<double> scaled;
    std::size_t count = channelTaps == TChannelTaps::Own ? std::size_t(input.channels) * kTapCount : kTapCount;
    taps = TapsWithGain(taps, count, options.gain, scaled);
    TBlockFlow flow(input, taps, options.isa, channelTaps, options.measuresPeak);
    TDataPlan plan;
    if (input.coding != TSampleCoding::Unhandled) plan.flow = &flow;
    plan.historyFrames = kHistoryFrames;
    plan.stepFrames = kBlockFrames;
    std::size_t blockBytes = std::size_t(kBlockFrames) * input.frameBytes;
    std::uint64_t chunkBlocks = options.chunkBlocks;
    if (chunkBlocks == 0 && blockBytes > 0) chunkBlocks = std::max<std::size_t>(1, kChunkInputBytes / blockBytes);
    plan.chunkSteps = std::size_t(std::max<std::uint64_t>(1, chunkBlocks));
    plan.length = TOutputLength::WholeSteps;
    if (!input.sizeUnstated) plan.statedFrames = BlockCount(input.header, input.dataBytes) * kBlockFrames;
    plan.progress = TDataProgress::PerStep;
    // A stream of unknown length has no share to give out.
    plan.stepShare = input.sizeUnstated ? 0.0 : ProgressPerBlock(input.header, input.dataBytes);
    plan.endsWithInput = input.EndsWithInput();
    plan.threads = std::clamp(options.threads, 1u, kMaxEngineThreads);
    plan.chunksPerThread = kChunksPerThread;
    plan.silenceClippedChannels = SilenceClippedChannels(input, taps, channelTaps);
    plan.canonicalHead = BlockHead;
    return RunDataPhase(input, streams, plan, draw);
}

}  // namespace

TDataResult ProcessData(const TWaveInput& input, const TDataStreams& streams, const double* taps,
                        const TEngineOptions& options, const TProgressDraw& draw) {
    return RunBlocks(input, streams, taps, TChannelTaps::Shared, options, draw);
}

TDataResult ProcessChannelData(const TWaveInput& input, const TDataStreams& streams, const double* channelTaps,
                               const TEngineOptions& options, const TProgressDraw& draw) {
    return RunBlocks(input, streams, channelTaps, TChannelTaps::Own, options, draw);
}
