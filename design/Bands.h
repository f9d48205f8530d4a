// The nine bands of the equalizer: where they sit and what a slider level
// means. Every other part takes these facts from here.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

constexpr int kBandCount = 9;

// Centre frequencies in Hz (62, not 62.5).
constexpr std::array<double, kBandCount> kBandCentres = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000};

// A slider level: 0 is the top (+12 dB), 50 flat, 100 the bottom (-12 dB).
constexpr std::int16_t kTopLevel = 0;
constexpr std::int16_t kFlatLevel = 50;
constexpr std::int16_t kBottomLevel = 100;
constexpr double kDecibelsPerLevel = 0.24;
constexpr double kMaxGain = 12.0;
static_assert((kFlatLevel - kTopLevel) * kDecibelsPerLevel == kMaxGain);
static_assert((kFlatLevel - kBottomLevel) * kDecibelsPerLevel == -kMaxGain);

using TBandLevels = std::array<std::int16_t, kBandCount>;

constexpr TBandLevels kFlatLevels = [] {
    TBandLevels levels{};
    levels.fill(kFlatLevel);
    return levels;
}();

// The gain in dB at a band's centre: the integer difference, then the scale.
constexpr double LevelToGain(std::int16_t level) { return (kFlatLevel - level) * kDecibelsPerLevel; }
// The centres in Hz for messages: "31, 62, ..., 4000" then beforeLast, "8000".
inline std::string BandCentreList(const char* beforeLast = ", ") {
    std::string list;
    for (int band = 0; band < kBandCount; ++band) {
        if (band > 0) list += band + 1 < kBandCount ? ", " : beforeLast;
        list += std::to_string(int(kBandCentres[std::size_t(band)]));
    }
    return list;
}

// The nearest level of a gain in -12..12 dB.
inline std::int16_t GainToLevel(double gain) { return std::int16_t(std::lround(kFlatLevel - gain / kDecibelsPerLevel)); }
