// WAVE files built byte by byte around the program's own header encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Files.h"
#include "WaveHeader.h"

namespace testsupport {

TBytes HeaderBytes(const WaveHeader& header);
// The header followed by the given data bytes, whatever the header declares.
TBytes WaveBytes(const WaveHeader& header, const TBytes& data);
void WriteWave(const std::string& path, const WaveHeader& header, const TBytes& data);
// Little-endian 16-bit samples.
TBytes Samples16(const std::vector<std::int16_t>& samples);

}  // namespace testsupport
