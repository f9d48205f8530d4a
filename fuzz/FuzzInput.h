// How a fuzzer input is read: nine band levels, then the WAVE file itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Bands.h"

constexpr std::size_t kLevelBytes = kBandCount;

inline std::int16_t LevelFromByte(std::uint8_t byte) { return std::int16_t(byte % 101); }
