// The RIFF/WAVE reading for files as other programs write them: chunks in
// any order before the data, odd sizes padded, the format chunk in its
// 16, 18 and 40-byte forms. The result is the canonical header the engine
// runs on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "WaveHeader.h"

constexpr std::uint16_t kExtensibleFormatTag = 0xFFFE;

enum class TRiffVerdict {
    Accepted,       // a WAVE file; the header may still hold an unhandled format
    NotWave,        // not RIFF/WAVE, no format chunk before the data, or cut inside a chunk header
    UnsizedStream,  // a stream whose data size does not say where the data ends
};

// The file's other chunks, byte for byte as they lie, to write around the
// output's data: "PEAK" left out (the filtered peaks differ), "fact" kept
// with its frame count at factCountAt.
struct TRiffChunks {
    std::vector<std::uint8_t> before;  // from the first chunk after "WAVE" to "data"
    std::vector<std::uint8_t> after;   // behind the data chunk, for a regular file
    std::optional<std::size_t> factCountAt;

    // None in the canonical reading, whose output has the canonical header.
    bool Kept() const { return !before.empty(); }
};

struct TRiffWave {
    // Canonical fields: formatTag 1 or 3 for PCM or float samples, the
    // file's own tag for any other encoding; dataSize the bytes to filter.
    WaveHeader header;
    std::uint64_t dataBytes = 0;
    // Bytes the data chunk announces that the file does not hold.
    std::uint64_t missingBytes = 0;
    TRiffChunks chunks;
};

// The output's RIFF layout around dataBytes of filtered data: the "RIFF"
// header, the chunks before, "data", and its size; the chunks after follow
// the data. Bytes of the whole file, to refuse what a RIFF size cannot state.
std::vector<std::uint8_t> RiffOutputHead(const TRiffChunks& chunks, std::uint64_t dataBytes, std::uint32_t frames);
std::uint64_t RiffOutputBytes(const TRiffChunks& chunks, std::uint64_t dataBytes);

// Leaves the stream at the first data byte when Accepted.
TRiffVerdict ReadRiffWave(std::FILE* in, TRiffWave& wave);

// The format line of this reading: as DescribeWaveFormat for 1 and 2
// channels of PCM, "N-CHANNEL" above two and "FLOAT" for float samples.
std::string DescribeRiffFormat(const WaveHeader& header);
