// What the reading of an input found, fixed before the data phase starts:
// the data phase reads it and never changes it.
#pragma once

#include <cstdint>

#include "RiffWave.h"
#include "WaveHeader.h"

// Canonical: the 44-byte header alone, as the windowed program reads.
// Riff: the chunks of a RIFF/WAVE or RF64 file, kept around the output's data.
enum class TContainer { Canonical, Riff };

struct TWaveInput {
    TContainer container = TContainer::Canonical;
    // The canonical fields the output's head is built from.
    WaveHeader header;
    TSampleCoding coding = TSampleCoding::Unhandled;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    // Bits of padding below the valid bits of PCM in a wider container.
    std::uint16_t padBits = 0;
    // Bytes of a handled format's frame; 0 for any other.
    std::uint32_t frameBytes = 0;
    // The data the run covers, from its first byte: the header's size, or
    // what the file holds of it. Its blocks are counted from this size.
    std::uint64_t dataBytes = 0;
    // How far the data may be read; beyond, the input is read as silence.
    std::uint64_t readableBytes = UINT64_MAX;
    // A stream that did not say how long it is: the run goes to its end.
    bool sizeUnstated = false;
    // The chunks behind the data are read from the stream once the data is in.
    bool tailInStream = false;
    // Data bytes the header announced that the file did not hold.
    std::uint64_t missingBytes = 0;
    // The other chunks, kept in the output; none in the canonical reading.
    TRiffChunks chunks;

    // The run ends where the input's data ends, even before dataBytes.
    bool EndsWithInput() const { return container == TContainer::Riff; }
};

// The canonical reading's header, its data size as it says.
TWaveInput DescribeCanonicalInput(const WaveHeader& header);
// The chunk walk's findings.
TWaveInput DescribeRiffInput(TRiffWave wave);
