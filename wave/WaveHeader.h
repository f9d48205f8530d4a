// The canonical 44-byte RIFF/WAVE header: the program's only file format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "SampleCoding.h"

constexpr std::size_t kWaveHeaderBytes = 44;
// WAVE_FORMAT_EXTENSIBLE: the encoding is in the format chunk's sub-format.
constexpr std::uint16_t kExtensibleFormatTag = 0xFFFE;

// A 32-bit size that states nothing: the streaming convention for "to the
// end of the file", and what a size too large for the field is held at.
constexpr std::uint32_t kUnstatedSize = 0xFFFFFFFFu;

// A size as a 32-bit field states it: held at kUnstatedSize.
constexpr std::uint32_t Saturated32(std::uint64_t value) {
    return value >= kUnstatedSize ? kUnstatedSize : std::uint32_t(value);
}

struct WaveHeader {
    char riffTag[4] = {};
    std::uint32_t riffSize = 0;
    char waveTag[4] = {};
    char fmtTag[4] = {};
    std::uint32_t fmtSize = 0;
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    char dataTag[4] = {};
    std::uint32_t dataSize = 0;
};

// Little-endian byte image, independent of the host's layout and byte order.
WaveHeader DecodeWaveHeader(const std::uint8_t (&bytes)[kWaveHeaderBytes]);
// The first 16 bytes of a format chunk's body: the encoding, channels,
// rates, frame size and sample width.
void DecodeFormatBody(const std::uint8_t* body, WaveHeader& header);
void EncodeWaveHeader(const WaveHeader& header, std::uint8_t (&bytes)[kWaveHeaderBytes]);

// One read of 44 bytes. False when the stream held fewer; the header then
// keeps its cleared fields beyond what was read.
bool ReadWaveHeader(std::FILE* in, WaveHeader& header);
// One write of 44 bytes; false when the stream did not take them all.
bool WriteWaveHeader(std::FILE* out, const WaveHeader& header);

// The canonical PCM header for a format: riffSize 36 + dataSize, blockAlign
// and byteRate as the format makes them.
WaveHeader CanonicalWaveHeader(std::uint16_t bitsPerSample, std::uint16_t channels, std::uint32_t sampleRate,
                               std::uint32_t dataSize);

bool IsValidWaveHeader(const WaveHeader& header);
// Why the strict reading refuses a header, short and lower case ("format
// chunk of 18 bytes, not 16"); empty for a valid one.
std::string CanonicalHeaderFault(const WaveHeader& header);
// Why it refuses an input shorter than the header.
constexpr const char* kCutHeaderFault = "shorter than the 44-byte header";
std::string DescribeWaveFormat(const WaveHeader& header);

// How the header's samples are stored, or Unhandled for a format the engine does
// not filter: the one home of which formats are handled.
TSampleCoding SampleCodingOf(const WaveHeader& header);
// Why a header's samples are not handled, short and lower case ("12-bit
// PCM", "ADPCM (format 2)"); empty when their coding is handled and the
// frame size says what it holds.
std::string UnhandledFormatReason(const WaveHeader& header);
// Bytes per written frame for a handled format, 0 for any other.
std::uint32_t FrameBytes(const WaveHeader& header);
// Blocks of 256 frames the engine runs: ceil(dataSize / (256 * blockAlign)),
// or the same of a data size too large for the header's field.
std::uint64_t BlockCount(const WaveHeader& header);
std::uint64_t BlockCount(const WaveHeader& header, std::uint64_t dataBytes);
// Exact byte count of sample data written behind the output header.
std::uint64_t OutputDataBytes(const WaveHeader& header);
std::uint64_t OutputDataBytes(const WaveHeader& header, std::uint64_t dataBytes);
// The same count as the header announces it (held at kUnstatedSize).
std::uint32_t OutputDataSize(const WaveHeader& header);
WaveHeader MakeOutputHeader(const WaveHeader& in);
