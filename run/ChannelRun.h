// Runs whose channels do not all take the same levels: each channel filtered
// through the taps of its own setting, in either design.
#pragma once

#include <optional>
#include <string>

#include "DataResult.h"
#include "JobView.h"
#include "ProcessingRun.h"
#include "WaveInput.h"

// Every channel takes request.levels: no entry of channelLevels, or each
// the same as levels. Such a run is the one-filter run, byte for byte.
bool SharesOneSetting(const TJobRequest& request);
// The levels channel c (from 0) takes.
const TBandLevels& LevelsOfChannel(const TJobRequest& request, unsigned channel);

// Why a run refuses an input with fewer channels than the levels name:
// "channel 3 set, the file has 2" (channels counted from 1), or nothing.
std::optional<std::string> ChannelBeyondInput(const TJobRequest& request, unsigned channels);

// The designs' data phases with each channel's own taps (the classic one
// measuring the peak for headroom when asked); the designs take
// the run's first 20 %, shown as each is done.
TDataResult RunClassicChannels(const TWaveInput& input, const TDataStreams& streams, TJobView& view,
                               const TJobRequest& request, bool measuresPeak);
TDataResult RunPreciseChannels(const TWaveInput& input, const TDataStreams& streams, TJobView& view,
                               const TJobRequest& request);
