/*
 * Builds a WAVE file in memory as an encoded header with the data straight after it, then saves it
 * in one write. The header's fields are not checked against the data, so a test can make the two
 * disagree.
 */
#include "WaveFiles.h"

#include <algorithm>

namespace testsupport {

TBytes HeaderBytes(const WaveHeader& header) {
    std::uint8_t bytes[kWaveHeaderBytes];
    EncodeWaveHeader(header, bytes);
    return {bytes, bytes + kWaveHeaderBytes};
}

TBytes WaveBytes(const WaveHeader& header, const TBytes& data) {
    TBytes bytes = HeaderBytes(header);
    bytes.resize(kWaveHeaderBytes + data.size());
    std::copy(data.begin(), data.end(), bytes.begin() + kWaveHeaderBytes);
    return bytes;
}

void WriteWave(const std::string& path, const WaveHeader& header, const TBytes& data) {
    WriteBytes(path, WaveBytes(header, data));
}

TBytes Samples16(const std::vector<std::int16_t>& samples) {
    TBytes bytes;
    for (std::int16_t s : samples) {
        auto bits = std::uint16_t(s);
        // The low byte goes first: 258 is 0x0102 and is stored as 02, then 01.
        bytes.push_back(std::uint8_t(bits));
        bytes.push_back(std::uint8_t(bits >> 8));
    }
    return bytes;
}

}  // namespace testsupport
