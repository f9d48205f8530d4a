// State the program keeps from start to exit: the nine band levels and the
// two chosen file names.
#pragma once

#include <cstdint>
#include <string>

constexpr int kBandCount = 9;
constexpr std::int16_t kFlatLevel = 50;

using TBandLevels = std::int16_t[kBandCount];

extern TBandLevels BandLevels;
extern std::string InputPath;
extern std::string OutputPath;
