#include "ImpulseResponse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TextFile.h"
#include "LittleEndian.h"

namespace {

// A float WAVE as its format asks: an 18-byte format chunk (cbSize 0) and a
// fact chunk with the frame count, which some readers warn without.
constexpr std::uint16_t kIeeeFloatTag = 3;
constexpr std::uint32_t kFloatFormatBytes = 18;
constexpr std::size_t kFloatHeadBytes = 58;
constexpr std::uint16_t kFloatBits = 32;
constexpr unsigned kLeastNamedChannels = 2;

unsigned ResponseChannels(const TImpulseSettings& settings) {
    if (settings.channelLevels.empty()) return 1;
    return std::max(kLeastNamedChannels, settings.channelLevels.rbegin()->first + 1);
}

const TBandLevels& LevelsOf(const TImpulseSettings& settings, unsigned channel) {
    auto own = settings.channelLevels.find(channel);
    return own == settings.channelLevels.end() ? settings.levels : own->second;
}

// A symmetric response padded on both sides keeps its centre in the middle;
// a minimum-phase one is padded behind.
void PadTo(std::vector<double>& response, std::size_t length, TFilterPhase phase) {
    std::size_t missing = length - response.size();
    if (phase == TFilterPhase::Linear) response.insert(response.begin(), missing / 2, 0.0);
    response.resize(length, 0.0);
}

}  // namespace

TImpulseResponse ComputeImpulseResponse(const TImpulseSettings& settings, std::uint32_t sampleRate) {
    TImpulseResponse response;
    response.sampleRate = sampleRate;
    std::size_t longest = 0;
    for (unsigned c = 0; c < ResponseChannels(settings); ++c) {
        response.channels.push_back(PreciseImpulseResponse(LevelsOf(settings, c), sampleRate, settings.phase));
        longest = std::max(longest, response.channels.back().size());
    }
    const double gain = std::pow(10.0, settings.preampDb / 20.0);
    for (auto& channel : response.channels) {
        PadTo(channel, longest, settings.phase);
        if (settings.preampDb != 0.0)
            for (double& tap : channel) tap *= gain;
    }
    response.latency = settings.phase == TFilterPhase::Linear ? longest / 2 : 0;
    return response;
}

std::string ImpulseResponseWave(const TImpulseResponse& response) {
    const std::size_t channels = response.channels.size(), frames = response.channels.front().size();
    const std::uint32_t frameBytes = std::uint32_t(channels * sizeof(float));
    const std::uint32_t dataBytes = std::uint32_t(frames) * frameBytes;
    std::uint8_t head[kFloatHeadBytes] = {};
    std::memcpy(head, "RIFF", 4);
    Put32(head + 4, kFloatHeadBytes - 8 + dataBytes);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    Put32(head + 16, kFloatFormatBytes);
    Put16(head + 20, kIeeeFloatTag);
    Put16(head + 22, std::uint16_t(channels));
    Put32(head + 24, response.sampleRate);
    Put32(head + 28, response.sampleRate * frameBytes);
    Put16(head + 32, std::uint16_t(frameBytes));
    Put16(head + 34, kFloatBits);  // then a cbSize of 0
    std::memcpy(head + 38, "fact", 4);
    Put32(head + 42, 4);
    Put32(head + 46, std::uint32_t(frames));
    std::memcpy(head + 50, "data", 4);
    Put32(head + 54, dataBytes);
    std::string bytes(reinterpret_cast<const char*>(head), kFloatHeadBytes);
    for (std::size_t i = 0; i < frames; ++i)
        for (const auto& channel : response.channels) {
            float sample = float(channel[i]);
            std::uint32_t bits;
            std::memcpy(&bits, &sample, sizeof bits);
            std::uint8_t stored[4];
            Put32(stored, bits);
            bytes.append(reinterpret_cast<const char*>(stored), sizeof stored);
        }
    return bytes;
}

bool SaveImpulseResponse(const std::string& path, const TImpulseResponse& response, std::string& reason) {
    return WriteTextFile(path, ImpulseResponseWave(response), reason);
}

std::string ImpulseResponseLine(const TImpulseResponse& response) {
    const std::size_t channels = response.channels.size(), frames = response.channels.front().size();
    char text[200];
    std::snprintf(text, sizeof text, "impulse response: %zu channel%s of %zu samples at %u Hz, latency %zu samples (%.1f ms)",
                  channels, channels == 1 ? "" : "s", frames, unsigned(response.sampleRate), response.latency,
                  1000.0 * double(response.latency) / response.sampleRate);
    return text;
}
