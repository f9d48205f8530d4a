#include "ContainerGuess.h"

#include <cstring>

namespace {

bool StartsWith(const std::uint8_t* bytes, std::size_t count, std::size_t at, const char* magic,
                std::size_t length) {
    return count >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

// The first 16 bytes of a Sony Wave64 file: the "riff" GUID.
constexpr char kWave64Guid[] = "riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\x00\x00";

// An MPEG audio frame starts with 11 set bits, a layer other than 0 and a
// bit rate index other than 15.
bool IsMpegFrame(const std::uint8_t* bytes, std::size_t count) {
    return count >= 3 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x06) != 0 &&
           (bytes[2] & 0xF0) != 0xF0;
}

}  // namespace

std::string GuessContainer(const std::uint8_t* bytes, std::size_t count) {
    if (StartsWith(bytes, count, 0, "fLaC", 4)) return "FLAC audio?";
    if (StartsWith(bytes, count, 0, "FORM", 4) && StartsWith(bytes, count, 8, "AIFC", 4)) return "AIFF-C audio?";
    if (StartsWith(bytes, count, 0, "FORM", 4) && StartsWith(bytes, count, 8, "AIFF", 4)) return "AIFF audio?";
    if (StartsWith(bytes, count, 0, "OggS", 4)) return "Ogg audio?";
    if (StartsWith(bytes, count, 0, "ID3", 3) || IsMpegFrame(bytes, count)) return "MP3 audio?";
    if (StartsWith(bytes, count, 0, "caff", 4)) return "CAF audio?";
    if (StartsWith(bytes, count, 0, kWave64Guid, 16)) return "Wave64 audio?";
    return "";
}
