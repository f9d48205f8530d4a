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
#include "RiffChunkWalk.h"

namespace {

constexpr std::size_t kPlainFormatBytes = 16;
constexpr std::size_t kExtensibleFormatBytes = 40;
constexpr std::size_t kDs64Bytes = 28;
// Past this a 64-bit size states nothing a disk holds, and block counts
// of it would overflow.
constexpr std::uint64_t kLargestDataBytes = std::uint64_t(1) << 62;
// What sox writes as the data size when it cannot seek back to fix it.
constexpr std::uint32_t kSoxStreamDataSize = 0x7FFFF000u;

bool TagIs(const std::uint8_t* tag, const char* expected) { return std::memcmp(tag, expected, 4) == 0; }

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

// Everything in a regular file from that offset to its end; false on a read error.
bool ReadTail(int fd, std::uint64_t from, std::vector<std::uint8_t>& tail) {
    std::uint8_t piece[4096];
    bool failed = false;
    for (std::size_t n = sizeof piece; n == sizeof piece && !failed;) {
        n = ReadFileAt(fd, from + tail.size(), piece, sizeof piece, failed);
        Append(tail, piece, n);
    }
    return !failed;
}

// Peaks and peak envelopes would be stale once filtered; the output states its own 64-bit sizes.
bool IsDropped(const TChunkHeader& chunk) { return chunk.Is("PEAK") || chunk.Is("levl") || chunk.Is("ds64"); }

// The chunks behind the data without those dropped; bytes that are not a
// sequence of whole chunks (stray bytes behind the last one, a chunk cut
// short) stay as they are. The last chunk may lack its pad byte.
std::vector<std::uint8_t> WithoutDropped(std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> kept;
    TChunkWalk walk(TMemorySource{tail.data(), tail.size()}, 0, tail.size());
    TChunkStep step;
    while ((step = walk.Next()) == TChunkStep::Chunk) {
        const TChunkHeader& chunk = walk.Header();
        if (chunk.BodyAt() + chunk.Size() > tail.size()) return tail;
        walk.Skip();
        std::uint64_t end = std::min<std::uint64_t>(walk.At(), tail.size());
        if (!IsDropped(chunk)) Append(kept, tail.data() + chunk.at, std::size_t(end - chunk.at));
    }
    return step == TChunkStep::End ? kept : tail;
}

// The sizes of the RIFF or RF64 header that the data chunk's size may defer to.
struct TStatedSizes {
    bool rf64 = false;
    std::uint64_t riffBytes = 0;  // behind the RIFF size field
    std::optional<std::uint64_t> ds64DataBytes;
};

void ReadDs64(const std::vector<std::uint8_t>& body, TStatedSizes& stated) {
    if (body.size() < kDs64Bytes) return;
    stated.riffBytes = Get64(body.data());
    stated.ds64DataBytes = Get64(body.data() + 8);
}

// A data size that does not say where the data ends: 0xFFFFFFFF, or 0
// (told apart from an empty data chunk by what follows it). In RF64 the
// ds64 size stands for the 32-bit one.
std::optional<std::uint64_t> DataSizeStated(std::uint32_t size, const TStatedSizes& sizes) {
    std::uint64_t stated = size;
    if (sizes.rf64 && size == kUnstatedSize) {
        if (!sizes.ds64DataBytes) return std::nullopt;
        stated = *sizes.ds64DataBytes;
        if (stated > kLargestDataBytes) return std::nullopt;
    } else if (size == kUnstatedSize) {
        return std::nullopt;
    }
    if (stated == 0) return std::nullopt;
    return stated;
}

// A data size of 0 is still an empty data chunk when the chunks behind it
// fill the file exactly to the end its RIFF size states.
bool EmptyDataThenChunks(int fd, std::uint64_t from, std::uint64_t end) {
    TChunkWalk walk(TFileSource{fd}, from, end);
    TChunkStep step;
    while ((step = walk.Next()) == TChunkStep::Chunk) walk.Skip();
    return step == TChunkStep::End && walk.At() == end && end > from;
}

TRiffOutcome PlaceData(std::FILE* in, std::optional<std::uint64_t> stated, std::optional<std::uint64_t> riffEnd,
                       TRiffWave& wave) {
    std::optional<std::uint64_t> left = BytesLeft(in);
    // sox's placeholder says nothing either, where the file does not hold it.
    if (stated == kSoxStreamDataSize && (!left || *left < *stated)) stated = std::nullopt;
    if (!stated && left && riffEnd && EmptyDataThenChunks(fileno(in), std::uint64_t(ftello(in)), *riffEnd)) stated = 0;
    if (!left) {
        wave.sizeUnstated = !stated;
        wave.tailInStream = stated.has_value();
        wave.dataBytes = stated.value_or(0);
    } else if (!stated) {
        wave.dataBytes = *left;
    } else if (*stated > *left) {
        wave.dataBytes = *left;
        wave.missingBytes = *stated - *left;
    } else {
        wave.dataBytes = *stated;
        std::uint64_t end = std::uint64_t(ftello(in)) + PaddedSize(*stated);
        std::vector<std::uint8_t> tail;
        if (PaddedSize(*stated) <= *left && !ReadTail(fileno(in), end, tail)) return {TRiffVerdict::Unreadable};
        wave.chunks.after = WithoutDropped(std::move(tail));
    }
    std::uint64_t shown = wave.sizeUnstated ? kUnstatedSize : wave.dataBytes;
    wave.header.dataSize = Saturated32(shown);
    // The RIFF size of the canonical file holding just this data.
    wave.header.riffSize = Saturated32(36u + shown);
    return {};
}

// Where the file ends by its RIFF size, when that is stated.
std::optional<std::uint64_t> RiffEnd(const TStatedSizes& sizes) {
    if (sizes.riffBytes == 0 || sizes.riffBytes == kUnstatedSize || sizes.riffBytes == UINT64_MAX) return std::nullopt;
    return sizes.riffBytes + 8;
}

bool IsRiffTag(const std::uint8_t* tag, bool& rf64) {
    rf64 = TagIs(tag, "RF64") || TagIs(tag, "BW64");
    return rf64 || TagIs(tag, "RIFF");
}

TRiffOutcome Refused(std::string reason) { return {TRiffVerdict::NotWave, std::move(reason)}; }

// "the "LIST" chunk", or "a chunk" when its tag is not printable.
std::string ChunkName(const TChunkHeader& chunk) {
    bool printable = std::all_of(chunk.bytes, chunk.bytes + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
    if (!printable) return "a chunk";
    return "the \"" + std::string(chunk.bytes, chunk.bytes + 4) + "\" chunk";
}

// What the chunks before the data say: the format, the ds64 sizes, and the
// chunks kept for the output.
struct TChunksBeforeData {
    TStatedSizes& sizes;
    WaveHeader format = CanonicalWaveHeader(16, 1, 0, 0);
    bool formatSeen = false;

    // Why the chunk refuses the file, or nothing.
    std::string Take(const TChunkHeader& chunk, const std::vector<std::uint8_t>& body, TRiffChunks& kept) {
        std::uint32_t size = chunk.Size();
        if (chunk.Is("fmt ")) {
            if (size < kPlainFormatBytes) return "format chunk of " + std::to_string(size) + " bytes";
            std::uint8_t fmt[kExtensibleFormatBytes] = {};
            std::memcpy(fmt, body.data(), std::min<std::size_t>(size, kExtensibleFormatBytes));
            ReadFormat(fmt, size, format);
            formatSeen = true;
        }
        if (chunk.Is("ds64") && sizes.rf64) ReadDs64(body, sizes);
        if (IsDropped(chunk)) return "";
        if (chunk.Is("fact") && size >= 4) kept.factCountAt = kept.before.size() + kChunkHeaderBytes;
        Append(kept.before, chunk.bytes, kChunkHeaderBytes);
        Append(kept.before, body.data(), body.size());
        return "";
    }

    TRiffOutcome TakeData(std::FILE* in, std::uint32_t size, TRiffWave& wave) const {
        if (!formatSeen) return Refused("data chunk before the format chunk");
        wave.header = format;
        // Only a size of 0 may still be an empty chunk.
        std::optional<std::uint64_t> riffEnd = size == 0 ? RiffEnd(sizes) : std::nullopt;
        return PlaceData(in, DataSizeStated(size, sizes), riffEnd, wave);
    }
};

}  // namespace

TRiffOutcome ReadRiffWave(std::FILE* in, TRiffWave& wave) {
    wave = {};
    std::uint8_t riff[12];
    TStatedSizes sizes;
    std::size_t got = std::fread(riff, 1, sizeof riff, in);
    if (got == 0) return Refused("empty input");
    if (got < sizeof riff) return Refused("cut inside the RIFF header");
    if (!IsRiffTag(riff, sizes.rf64) || !TagIs(riff + 8, "WAVE")) return Refused("not RIFF/WAVE or RF64");
    sizes.riffBytes = Get32(riff + 4);
    TChunksBeforeData before{sizes};
    TChunkWalk walk(TStreamSource{in}, sizeof riff);
    std::vector<std::uint8_t> body;
    for (;;) {
        TChunkStep step = walk.Next();
        if (step == TChunkStep::End) return Refused("no data chunk");
        if (step == TChunkStep::Stray) return Refused("cut inside a chunk header");
        const TChunkHeader& chunk = walk.Header();
        if (chunk.Is("data")) return before.TakeData(in, chunk.Size(), wave);
        if (!walk.ReadBody(body)) return Refused("cut inside " + ChunkName(chunk));
        if (std::string refusal = before.Take(chunk, body, wave.chunks); !refusal.empty()) return Refused(refusal);
    }
}

bool ReadStreamTail(std::FILE* in, std::uint64_t dataBytes, TRiffChunks& chunks) {
    if (PaddedSize(dataBytes) > dataBytes && std::fgetc(in) == EOF) return !std::ferror(in);
    std::uint8_t piece[4096];
    for (;;) {
        std::size_t n = std::fread(piece, 1, sizeof piece, in);
        Append(chunks.after, piece, n);
        if (n < sizeof piece) break;
    }
    chunks.after = WithoutDropped(std::move(chunks.after));
    return !std::ferror(in);
}

namespace {

void PutDs64(std::uint8_t* p, std::uint64_t riffBytes, std::uint64_t dataBytes, std::uint64_t frames) {
    std::memcpy(p, "ds64", 4);
    Put32(p + 4, std::uint32_t(kDs64Bytes));
    Put64(p + 8, riffBytes);
    Put64(p + 16, dataBytes);
    Put64(p + 24, frames);
    Put32(p + 32, 0);  // no table of other chunks' sizes
}

}  // namespace

std::vector<std::uint8_t> RiffOutputHead(const TRiffChunks& chunks, const TRiffOutputSizes& sizes) {
    const std::vector<std::uint8_t>& before = chunks.before;
    std::optional<std::uint64_t> data = sizes.dataBytes;
    std::uint64_t frames = data && sizes.frameBytes ? *data / sizes.frameBytes : UINT64_MAX;
    // Behind the RIFF size field, when every part is known.
    std::optional<std::uint64_t> riffBytes;
    if (data && sizes.afterBytes) riffBytes = 4 + before.size() + kChunkHeaderBytes + *data + *sizes.afterBytes;
    bool rf64 = sizes.rf64 || (data && *data >= kUnstatedSize) || (riffBytes && *riffBytes >= kUnstatedSize);
    std::size_t ds64 = rf64 ? kChunkHeaderBytes + kDs64Bytes : 0;

    std::vector<std::uint8_t> head(12 + ds64 + before.size() + kChunkHeaderBytes);
    std::uint8_t* p = head.data();
    std::memcpy(p, rf64 ? "RF64" : "RIFF", 4);
    Put32(p + 4, rf64 || !riffBytes ? kUnstatedSize : std::uint32_t(*riffBytes));
    std::memcpy(p + 8, "WAVE", 4);
    if (rf64) PutDs64(p + 12, riffBytes ? *riffBytes + ds64 : UINT64_MAX, data.value_or(UINT64_MAX), frames);
    p += 12 + ds64;
    if (!before.empty()) std::memcpy(p, before.data(), before.size());
    if (chunks.factCountAt) Put32(p + *chunks.factCountAt, Saturated32(frames));
    std::memcpy(p + before.size(), "data", 4);
    Put32(p + before.size() + 4, rf64 || !data ? kUnstatedSize : std::uint32_t(*data));
    return head;
}

bool IsRf64Head(const std::vector<std::uint8_t>& head) {
    return head.size() >= 4 && std::memcmp(head.data(), "RF64", 4) == 0;
}

std::string DescribeRiffFormat(const TRiffWave& wave) {
    const WaveHeader& h = wave.header;
    std::string line = std::to_string(h.bitsPerSample) + "-bit ";
    if (h.formatTag == kFloatFormatTag) line += "FLOAT ";
    if (h.channels == 1)
        line += "MONO";
    else if (h.channels == 2)
        line += "STEREO";
    else
        line += std::to_string(h.channels) + "-CHANNEL";
    line += " at " + std::to_string(h.sampleRate) + "Hz. (";
    line += wave.sizeUnstated ? std::string("size not stated") : std::to_string(wave.dataBytes) + " bytes";
    return line + ")";
}
