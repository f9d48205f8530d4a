#include "RiffWave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "LittleEndian.h"

namespace {

constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kPlainFormatBytes = 16;
constexpr std::size_t kExtensibleFormatBytes = 40;
constexpr std::uint32_t kUnstatedSize = 0xFFFFFFFFu;

bool TagIs(const std::uint8_t* tag, const char* expected) { return std::memcmp(tag, expected, 4) == 0; }

bool ReadExactly(std::FILE* in, std::uint8_t* bytes, std::size_t count) {
    return std::fread(bytes, 1, count, in) == count;
}

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE: the plain format tag in its
// first two bytes, then this fixed tail.
constexpr std::array<std::uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The plain tag an extensible format stands for, or its own tag when its
// sub-format or valid bits are not ones the engine can read as plain.
std::uint16_t ExtensibleTag(const std::uint8_t* fmt, std::uint32_t fmtSize, std::uint16_t bits) {
    if (fmtSize < kExtensibleFormatBytes) return kExtensibleFormatTag;
    std::uint16_t validBits = Get16(fmt + 18);
    const std::uint8_t* guid = fmt + 24;
    std::uint16_t subFormat = Get16(guid);
    if (std::memcmp(guid + 2, kGuidTail.data(), kGuidTail.size()) != 0) return kExtensibleFormatTag;
    if (subFormat != kPcmFormatTag && subFormat != kFloatFormatTag) return kExtensibleFormatTag;
    if (validBits != bits) return kExtensibleFormatTag;
    return subFormat;
}

void ReadFormat(const std::uint8_t* fmt, std::uint32_t fmtSize, WaveHeader& h) {
    DecodeFormatBody(fmt, h);
    if (h.formatTag == kExtensibleFormatTag) h.formatTag = ExtensibleTag(fmt, fmtSize, h.bitsPerSample);
}

// Bytes left in a regular file from where the stream stands; nothing for a pipe.
std::optional<std::uint64_t> BytesLeft(std::FILE* in) {
    struct stat info;
    if (fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    off_t at = ftello(in);
    if (at < 0) return std::nullopt;
    return std::uint64_t(std::max<off_t>(0, info.st_size - at));
}

void Append(std::vector<std::uint8_t>& to, const std::uint8_t* bytes, std::size_t count) {
    to.insert(to.end(), bytes, bytes + count);
}

// A chunk's body in pieces, so that a size no file holds takes no more
// memory than the bytes that are there.
bool ReadBody(std::FILE* in, std::uint64_t count, std::vector<std::uint8_t>& body) {
    constexpr std::uint64_t kPiece = 1 << 16;
    while (body.size() < count) {
        std::size_t at = body.size();
        body.resize(at + std::size_t(std::min(kPiece, count - at)));
        if (!ReadExactly(in, body.data() + at, body.size() - at)) return false;
    }
    return true;
}

// Everything in a regular file from that offset to its end.
std::vector<std::uint8_t> ReadTail(int fd, std::uint64_t from) {
    std::vector<std::uint8_t> tail;
    std::uint8_t piece[4096];
    for (;;) {
        ssize_t n = pread(fd, piece, sizeof piece, off_t(from + tail.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return tail;
        Append(tail, piece, std::size_t(n));
    }
}

TRiffVerdict PlaceData(std::FILE* in, std::uint32_t stated, TRiffWave& wave) {
    bool unstated = stated == 0 || stated == kUnstatedSize;
    std::optional<std::uint64_t> left = BytesLeft(in);
    if (left && !unstated && stated + std::uint64_t(stated & 1u) <= *left)
        wave.chunks.after = ReadTail(fileno(in), std::uint64_t(ftello(in)) + stated + (stated & 1u));
    if (!left) {
        if (unstated) return TRiffVerdict::UnsizedStream;
        wave.dataBytes = stated;
    } else if (unstated || stated > *left) {
        wave.dataBytes = *left;
        if (!unstated) wave.missingBytes = stated - *left;
    } else {
        wave.dataBytes = stated;
    }
    wave.header.dataSize = std::uint32_t(std::min<std::uint64_t>(wave.dataBytes, kUnstatedSize));
    wave.dataBytes = wave.header.dataSize;
    // The RIFF size of the canonical file holding just this data.
    wave.header.riffSize = std::uint32_t(std::min<std::uint64_t>(36u + wave.dataBytes, kUnstatedSize));
    return TRiffVerdict::Accepted;
}

}  // namespace

TRiffVerdict ReadRiffWave(std::FILE* in, TRiffWave& wave) {
    wave = {};
    std::uint8_t riff[12];
    if (!ReadExactly(in, riff, sizeof riff)) return TRiffVerdict::NotWave;
    if (!TagIs(riff, "RIFF") || !TagIs(riff + 8, "WAVE")) return TRiffVerdict::NotWave;
    WaveHeader canonical = CanonicalWaveHeader(16, 1, 0, 0);
    bool formatSeen = false;
    for (;;) {
        std::uint8_t chunk[kChunkHeaderBytes];
        if (!ReadExactly(in, chunk, sizeof chunk)) return TRiffVerdict::NotWave;
        std::uint32_t size = Get32(chunk + 4);
        if (TagIs(chunk, "data")) {
            if (!formatSeen) return TRiffVerdict::NotWave;
            wave.header = canonical;
            return PlaceData(in, size, wave);
        }
        std::vector<std::uint8_t> body;
        if (!ReadBody(in, std::uint64_t(size) + (size & 1u), body)) return TRiffVerdict::NotWave;
        if (TagIs(chunk, "fmt ")) {
            if (size < kPlainFormatBytes) return TRiffVerdict::NotWave;
            std::uint8_t fmt[kExtensibleFormatBytes] = {};
            std::memcpy(fmt, body.data(), std::min<std::size_t>(size, kExtensibleFormatBytes));
            ReadFormat(fmt, size, canonical);
            formatSeen = true;
        }
        if (TagIs(chunk, "PEAK")) continue;
        if (TagIs(chunk, "fact") && size >= 4) wave.chunks.factCountAt = wave.chunks.before.size() + kChunkHeaderBytes;
        Append(wave.chunks.before, chunk, sizeof chunk);
        Append(wave.chunks.before, body.data(), body.size());
    }
}

std::uint64_t RiffOutputBytes(const TRiffChunks& chunks, std::uint64_t dataBytes) {
    return 12 + chunks.before.size() + kChunkHeaderBytes + dataBytes + chunks.after.size();
}

std::vector<std::uint8_t> RiffOutputHead(const TRiffChunks& chunks, std::uint64_t dataBytes, std::uint32_t frames) {
    const std::vector<std::uint8_t>& before = chunks.before;
    std::vector<std::uint8_t> head(12 + before.size() + kChunkHeaderBytes);
    std::uint8_t* p = head.data();
    std::memcpy(p, "RIFF", 4);
    Put32(p + 4, std::uint32_t(RiffOutputBytes(chunks, dataBytes) - 8));
    std::memcpy(p + 8, "WAVE", 4);
    if (!before.empty()) std::memcpy(p + 12, before.data(), before.size());
    if (chunks.factCountAt) Put32(p + 12 + *chunks.factCountAt, frames);
    std::memcpy(p + 12 + before.size(), "data", 4);
    Put32(p + 16 + before.size(), std::uint32_t(dataBytes));
    return head;
}

std::string DescribeRiffFormat(const WaveHeader& h) {
    std::string line = std::to_string(h.bitsPerSample) + "-bit ";
    if (h.formatTag == kFloatFormatTag) line += "FLOAT ";
    if (h.channels == 1)
        line += "MONO";
    else if (h.channels == 2)
        line += "STEREO";
    else
        line += std::to_string(h.channels) + "-CHANNEL";
    line += " at " + std::to_string(h.sampleRate) + "Hz. (" + std::to_string(h.dataSize) + " bytes)";
    return line;
}
