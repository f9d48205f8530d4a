// The precise filter's impulse response as a 32-bit float WAVE file, for
// the convolvers of live audio (PipeWire's filter-chain, EasyEffects,
// Equalizer APO).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Bands.h"
#include "MinimumPhase.h"

// What the response is made of: the settings of a run.
struct TImpulseSettings {
    TBandLevels levels = kFlatLevels;
    std::map<unsigned, TBandLevels> channelLevels = {};
    double preampDb = 0.0;
    TFilterPhase phase = TFilterPhase::Linear;
};

struct TImpulseResponse {
    std::uint32_t sampleRate = 0;
    // One response for every channel when no channel has levels of its own;
    // else one per channel, up to the last one named and at least two, each
    // channel not named taking the levels. All of one length.
    std::vector<std::vector<double>> channels;
    // Samples by which a convolver's output lags the tool's: half the
    // longest symmetric response, 0 for minimum phase.
    std::size_t latency = 0;
};

TImpulseResponse ComputeImpulseResponse(const TImpulseSettings& settings, std::uint32_t sampleRate);
// The file's bytes: RIFF/WAVE, format 3 (IEEE float), a fact chunk, the samples.
std::string ImpulseResponseWave(const TImpulseResponse& response);
// Written beside the name and renamed over it, as a run's output; "-" is standard output.
bool SaveImpulseResponse(const std::string& path, const TImpulseResponse& response, std::string& reason);
// "impulse response: 2 channels of 4411 samples at 44100 Hz, latency 2205 samples (50.0 ms)".
std::string ImpulseResponseLine(const TImpulseResponse& response);
