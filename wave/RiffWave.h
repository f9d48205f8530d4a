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

#include "ChunkBytes.h"
#include "WaveHeader.h"

enum class TRiffVerdict {
    Accepted,  // a WAVE file; the header may still hold an unhandled format
    NotWave,   // not RIFF/WAVE or RF64, no format chunk before the data, or cut inside a chunk
    Unreadable,  // the chunks behind the data could not be read (errno says why)
};

// A reading's verdict and, for NotWave, why: short and lower case, e.g.
// "no data chunk" or "format chunk of 14 bytes".
struct TRiffOutcome {
    TRiffVerdict verdict = TRiffVerdict::Accepted;
    std::string reason = {};
};

// The file's other chunks, byte for byte as they lie, to write around the
// output's data: "PEAK" and "levl" left out (the filtered peaks differ)
// and "ds64" too (the output states its own sizes), "fact" kept with its
// frame count at factCountAt. Up to kHeldChunkBytes of each are held;
// beyond, they are ranges of a regular input, or of a spool of a stream.
struct TRiffChunks {
    TChunkBytes before;  // from the first chunk after "WAVE" to "data"
    TChunkBytes after;   // behind the data chunk
    std::optional<std::uint64_t> factCountAt;

    // None in the canonical reading, whose output has the canonical header.
    bool Kept() const { return !before.Empty(); }
};

// What a reading keeps of the chunks: all of them for a run; none for a
// report of the header, which then reads only what it needs.
enum class TChunkKeeping { Keep, Skip };

struct TRiffWave {
    // Canonical fields: formatTag 1 or 3 for PCM or float samples, the
    // file's own tag for any other encoding; dataSize the bytes to filter,
    // held at 0xFFFFFFFF.
    WaveHeader header;
    // The bytes to filter; for a stream, what it says it holds.
    std::uint64_t dataBytes = 0;
    // A stream that does not say how much data it holds: the data runs to its end.
    bool sizeUnstated = false;
    // PCM whose valid bits lie above this many bits of padding: the header
    // then states the container's width (see ValidBits.h); 0 for all else.
    std::uint16_t padBits = 0;
    // Bytes the data chunk announces that a regular file does not hold.
    std::uint64_t missingBytes = 0;
    // The chunks behind the data are still to be read: the input is a stream.
    bool tailInStream = false;
    TRiffChunks chunks;
};

// The sizes an output head states; a size not known yet is written as
// 0xFFFFFFFF, the streaming convention for "to the end of the file".
struct TRiffOutputSizes {
    std::optional<std::uint64_t> dataBytes;
    std::optional<std::uint64_t> afterBytes;
    std::uint32_t frameBytes = 0;
    // RF64 whatever the sizes: a head written as RF64 keeps its layout.
    bool rf64 = false;
};

// The output's layout around its filtered data: the "RIFF" header, the
// chunks before, "data" and its size; the chunks after follow the data.
// Past what 32-bit sizes state, "RF64" with a "ds64" chunk of the 64-bit sizes.
// Its pieces follow the chunks' own, so two heads of the same layout differ
// only in held pieces.
TChunkBytes RiffOutputHead(const TRiffChunks& chunks, const TRiffOutputSizes& sizes);

// Whether a head written by RiffOutputHead is RF64: stated again, it keeps that layout.
bool IsRf64Head(const TChunkBytes& head);

// Leaves the stream at the first data byte when Accepted.
TRiffOutcome ReadRiffWave(std::FILE* in, TRiffWave& wave, TChunkKeeping keeping = TChunkKeeping::Keep);

// Reads the chunks behind a stream's data once the data has been read:
// the pad byte behind data of that size, then everything to the stream's
// end, spooled past kHeldChunkBytes. False on a read error, or when no
// spool can be written (errno says why).
bool ReadStreamTail(std::FILE* in, std::uint64_t dataBytes, TRiffChunks& chunks);

// The format line of this reading: as DescribeWaveFormat for 1 and 2
// channels of PCM, "N-CHANNEL" above two and "FLOAT" for float samples,
// with the 64-bit data size.
std::string DescribeRiffFormat(const TRiffWave& wave);
