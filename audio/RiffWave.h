// The RIFF/WAVE reading for files as other programs write them: chunks in
// any order before the data, odd sizes padded, the format chunk in its
// 16, 18 and 40-byte forms. The result is the canonical header the engine
// runs on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "WaveHeader.h"

constexpr std::uint16_t kExtensibleFormatTag = 0xFFFE;

enum class TRiffVerdict {
    Accepted,       // a WAVE file; the header may still hold an unhandled format
    NotWave,        // not RIFF/WAVE, no format chunk before the data, or cut inside a chunk header
    UnsizedStream,  // a stream whose data size does not say where the data ends
};

struct TRiffWave {
    // Canonical fields: formatTag 1 or 3 for PCM or float samples, the
    // file's own tag for any other encoding; dataSize the bytes to filter.
    WaveHeader header;
    std::uint64_t dataBytes = 0;
    // Bytes the data chunk announces that the file does not hold.
    std::uint64_t missingBytes = 0;
};

// Leaves the stream at the first data byte when Accepted.
TRiffVerdict ReadRiffWave(std::FILE* in, TRiffWave& wave);

// The format line of this reading: as DescribeWaveFormat for 1 and 2
// channels of PCM, "N-CHANNEL" above two and "FLOAT" for float samples.
std::string DescribeRiffFormat(const WaveHeader& header);
