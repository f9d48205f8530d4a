#include "ChannelRun.h"

#include <map>
#include <memory>
#include <vector>

#include "ClassicRun.h"
#include "EngineSizes.h"
#include "FilterDesign.h"
#include "PreciseDesign.h"
#include "Preamp.h"
#include "PreciseRun.h"
#include "ResponseCurve.h"

namespace {

TProgressDraw DrawOn(TJobView& view) {
    return [&view](double progress) { view.DrawProgress(progress); };
}

// Each distinct setting designed once, its progress shown for the first.
template <typename TTaps, typename TDesign>
std::vector<TTaps> TapsOfEachChannel(const TJobRequest& request, unsigned channels, TDesign design) {
    std::map<TBandLevels, TTaps> designed;
    std::vector<TTaps> taps;
    for (unsigned c = 0; c < channels; ++c) {
        const TBandLevels& levels = LevelsOfChannel(request, c);
        auto found = designed.find(levels);
        if (found == designed.end()) found = designed.emplace(levels, design(levels, designed.empty())).first;
        taps.push_back(found->second);
    }
    return taps;
}

}  // namespace

bool SharesOneSetting(const TJobRequest& request) {
    for (const auto& [channel, levels] : request.channelLevels)
        if (levels != request.levels) return false;
    return true;
}

const TBandLevels& LevelsOfChannel(const TJobRequest& request, unsigned channel) {
    auto own = request.channelLevels.find(channel);
    return own == request.channelLevels.end() ? request.levels : own->second;
}

std::optional<std::string> ChannelBeyondInput(const TJobRequest& request, unsigned channels) {
    if (request.channelLevels.empty()) return std::nullopt;
    unsigned last = request.channelLevels.rbegin()->first;
    if (last < channels) return std::nullopt;
    return "channel " + std::to_string(last + 1) + " set, the file has " + std::to_string(channels);
}

TDataResult RunClassicChannels(const TWaveInput& input, const TDataStreams& streams, TJobView& view,
                               const TJobRequest& request, bool measuresPeak) {
    using TTaps = std::vector<double>;
    auto design = [&](const TBandLevels& levels, bool shown) {
        auto classic = std::make_unique<TClassicDesign>();
        BuildResponseCurve(classic->curve, input.sampleRate, levels);
        DesignFilter(classic->curve, classic->impulse, classic->taps, shown ? DrawOn(view) : TProgressDraw());
        return TTaps(classic->taps, classic->taps + kTapCount);
    };
    std::vector<TTaps> ofChannel = TapsOfEachChannel<TTaps>(request, input.channels, design);
    // Channel c's 64 taps from c * 64, as the kernels take them.
    std::vector<double> laid;
    for (const TTaps& taps : ofChannel) laid.insert(laid.end(), taps.begin(), taps.end());
    TEngineOptions options;
    options.threads = request.threads;
    options.gain = PreampFactor(request.preampDb);
    options.measuresPeak = measuresPeak;
    return ProcessChannelData(input, streams, laid.data(), options, DrawOn(view));
}

TDataResult RunPreciseChannels(const TWaveInput& input, const TDataStreams& streams, TJobView& view,
                               const TJobRequest& request) {
    using TTaps = std::vector<double>;
    auto design = [&](const TBandLevels& levels, bool) { return PreciseRunTaps(levels, input.sampleRate, request.phase); };
    std::vector<TTaps> ofChannel = TapsOfEachChannel<TTaps>(request, input.channels, design);
    view.DrawProgress(100 - kDataProgressPercent);
    TPreciseOptions options;
    options.threads = request.threads;
    options.gain = PreampFactor(request.preampDb);
    return ProcessPreciseChannels(input, streams, ofChannel, options, DrawOn(view));
}
