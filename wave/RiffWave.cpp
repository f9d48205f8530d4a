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
#include "StreamRead.h"
#include "TrailingList.h"

namespace {

constexpr std::size_t kPlainFormatBytes = 16;
constexpr std::size_t kExtensibleFormatBytes = 40;
constexpr std::size_t kDs64Bytes = 28;
// Past this a 64-bit size states nothing a disk holds, and block counts
// of it would overflow.
constexpr std::uint64_t kLargestDataBytes = std::uint64_t(1) << 62;
// What sox and GStreamer's wavenc write as the data size when they cannot
// seek back to fix it.
constexpr std::uint32_t kSoxStreamDataSize = 0x7FFFF000u;
constexpr std::uint32_t kGstreamerStreamDataSize = 0x7FFF0000u;

bool IsPlaceholder(std::optional<std::uint64_t> stated) {
    return stated == kSoxStreamDataSize || stated == kGstreamerStreamDataSize;
}

bool TagIs(const std::uint8_t* tag, const char* expected) { return std::memcmp(tag, expected, 4) == 0; }

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE: the plain format tag in its
// first two bytes, then this fixed tail.
constexpr std::array<std::uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Signed PCM containers that may hold fewer valid bits above zero padding.
bool IsPaddableContainer(std::uint16_t bits) { return bits == 16 || bits == 24 || bits == 32; }

// The plain tag an extensible format stands for, or its own tag when its
// sub-format or valid bits are not ones the engine can read as plain:
// PCM may have fewer valid bits than its container (validBits says how many).
std::uint16_t ExtensibleTag(const std::uint8_t* fmt, std::uint32_t fmtSize, std::uint16_t bits,
                            std::uint16_t& validBits) {
    if (fmtSize < kExtensibleFormatBytes) return kExtensibleFormatTag;
    validBits = Get16(fmt + 18);
    const std::uint8_t* guid = fmt + 24;
    std::uint16_t subFormat = Get16(guid);
    if (std::memcmp(guid + 2, kGuidTail.data(), kGuidTail.size()) != 0) return kExtensibleFormatTag;
    if (subFormat != kPcmFormatTag && subFormat != kFloatFormatTag) return kExtensibleFormatTag;
    bool padded = subFormat == kPcmFormatTag && IsPaddableContainer(bits) && validBits > 1 && validBits < bits;
    if (validBits != bits && !padded) return kExtensibleFormatTag;
    return subFormat;
}

// The format, and the padding below PCM's valid bits: a plain format chunk
// states a width that is not whole bytes (20) with the container's frame
// (3 bytes a sample); an extensible one, valid bits below its width. The
// header then states the container's width, which the engine reads.
std::uint16_t ReadFormat(const std::uint8_t* fmt, std::uint32_t fmtSize, WaveHeader& h) {
    DecodeFormatBody(fmt, h);
    std::uint16_t validBits = h.bitsPerSample;
    std::uint16_t container = std::uint16_t((h.bitsPerSample + 7) / 8 * 8);
    if (h.formatTag == kExtensibleFormatTag) {
        h.formatTag = ExtensibleTag(fmt, fmtSize, h.bitsPerSample, validBits);
        container = h.bitsPerSample;
    }
    bool padded = h.formatTag == kPcmFormatTag && validBits < container && IsPaddableContainer(container) &&
                  h.blockAlign == container / 8 * h.channels;
    if (!padded) return 0;
    h.bitsPerSample = container;
    return std::uint16_t(container - validBits);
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

// The chunks behind the data, from `from` to `end` of the source, without
// those dropped: keep(at, count) is told each run of kept bytes. Bytes that
// are not a sequence of whole chunks (stray bytes behind the last one, a
// chunk cut short) stay as they are. The last chunk may lack its pad byte.
template <class TSource, class TKeep>
void KeepWithoutDropped(TSource source, std::uint64_t from, std::uint64_t end, TKeep keep) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    TChunkWalk walk(source, from, end);
    TChunkStep step;
    while ((step = walk.Next()) == TChunkStep::Chunk) {
        const TChunkHeader& chunk = walk.Header();
        if (chunk.BodyAt() + chunk.Size() > end) return keep(from, end - from);
        walk.Skip();
        std::uint64_t stop = std::min(walk.At(), end);
        if (IsDropped(chunk)) continue;
        if (!kept.empty() && kept.back().first + kept.back().second == chunk.at)
            kept.back().second += stop - chunk.at;
        else
            kept.emplace_back(chunk.at, stop - chunk.at);
    }
    if (step != TChunkStep::End) return keep(from, end - from);
    for (auto [at, count] : kept) keep(at, count);
}

void HoldWithoutDropped(const std::vector<std::uint8_t>& tail, TChunkBytes& to) {
    KeepWithoutDropped(TMemorySource{tail.data(), tail.size()}, 0, tail.size(),
                       [&](std::uint64_t at, std::uint64_t count) { to.Hold(tail.data() + at, std::size_t(count)); });
}

// The file's ranges from `from` to `end`, without the chunks dropped; false on a read error.
bool ReferWithoutDropped(int fd, std::uint64_t from, std::uint64_t end, TChunkBytes& to) {
    bool failed = false;
    KeepWithoutDropped(TFileSource{fd, &failed}, from, end,
                       [&](std::uint64_t at, std::uint64_t count) { to.Refer(fd, at, count); });
    return !failed;
}

// The chunks behind a regular file's data: held when they are few, ranges
// of the file when they are more. False on a read error.
bool KeepFileTail(int fd, std::uint64_t from, std::uint64_t end, TChunkBytes& to) {
    if (end - from > kHeldChunkBytes) return ReferWithoutDropped(fd, from, end, to);
    std::vector<std::uint8_t> tail;
    if (!ReadTail(fd, from, tail)) return false;
    HoldWithoutDropped(tail, to);
    return true;
}

// The sizes of the RIFF or RF64 header that the data chunk's size may defer to.
struct TStatedSizes {
    bool rf64 = false;
    std::uint64_t riffBytes = 0;  // behind the RIFF size field
    std::optional<std::uint64_t> ds64DataBytes;
};

void ReadDs64(const std::uint8_t* body, std::size_t count, TStatedSizes& stated) {
    if (count < kDs64Bytes) return;
    stated.riffBytes = Get64(body);
    stated.ds64DataBytes = Get64(body + 8);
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

// The size of the INFO list that a regular file's data of unstated size
// ends with (see TrailingList.h); 0 when it ends otherwise or cannot be read.
std::uint64_t FileTrailingList(int fd, std::uint64_t at, std::uint64_t dataBytes, std::uint32_t frameBytes) {
    std::uint8_t end[kTrailingListWindow];
    std::size_t count = std::size_t(std::min<std::uint64_t>(dataBytes, sizeof end));
    bool failed = false;
    if (ReadFileAt(fd, at + dataBytes - count, end, count, failed) != count) return 0;
    return TrailingListBytes(end, count, dataBytes, frameBytes);
}

TRiffOutcome PlaceData(std::FILE* in, std::optional<std::uint64_t> stated, std::optional<std::uint64_t> riffEnd,
                       TChunkKeeping keeping, TRiffWave& wave) {
    std::optional<std::uint64_t> left = BytesLeft(in);
    // A placeholder says nothing either, where the file does not hold it.
    if (IsPlaceholder(stated) && (!left || *left < *stated)) stated = std::nullopt;
    if (!stated && left && riffEnd && EmptyDataThenChunks(fileno(in), std::uint64_t(ftello(in)), *riffEnd)) stated = 0;
    if (!left) {
        wave.sizeUnstated = !stated;
        wave.tailInStream = stated.has_value();
        wave.dataBytes = stated.value_or(0);
    } else if (!stated) {
        std::uint64_t at = std::uint64_t(ftello(in));
        wave.dataBytes = *left - FileTrailingList(fileno(in), at, *left, wave.header.blockAlign);
        if (keeping == TChunkKeeping::Keep && wave.dataBytes < *left &&
            !KeepFileTail(fileno(in), at + wave.dataBytes, at + *left, wave.chunks.after))
            return {TRiffVerdict::Unreadable};
    } else if (*stated > *left) {
        wave.dataBytes = *left;
        wave.missingBytes = *stated - *left;
    } else {
        wave.dataBytes = *stated;
        std::uint64_t at = std::uint64_t(ftello(in));
        bool tailKept = keeping == TChunkKeeping::Keep && PaddedSize(*stated) <= *left;
        if (tailKept && !KeepFileTail(fileno(in), at + PaddedSize(*stated), at + *left, wave.chunks.after))
            return {TRiffVerdict::Unreadable};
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

// What the chunks before the data say: the format and the ds64 sizes.
struct TChunksBeforeData {
    TStatedSizes& sizes;
    WaveHeader format = CanonicalWaveHeader(16, 1, 0, 0);
    std::uint16_t padBits = 0;
    bool formatSeen = false;

    // Why the chunk refuses the file, or nothing: `body` holds its first
    // `count` bytes, all of them or at least kExtensibleFormatBytes.
    std::string Take(const TChunkHeader& chunk, const std::uint8_t* body, std::size_t count) {
        std::uint32_t size = chunk.Size();
        if (chunk.Is("fmt ")) {
            if (size < kPlainFormatBytes) return "format chunk of " + std::to_string(size) + " bytes";
            std::uint8_t fmt[kExtensibleFormatBytes] = {};
            std::memcpy(fmt, body, std::min<std::size_t>(size, kExtensibleFormatBytes));
            padBits = ReadFormat(fmt, size, format);
            formatSeen = true;
        }
        if (chunk.Is("ds64") && sizes.rf64) ReadDs64(body, count, sizes);
        return "";
    }

    TRiffOutcome TakeData(std::FILE* in, std::uint32_t size, TChunkKeeping keeping, TRiffWave& wave) const {
        if (!formatSeen) return Refused("data chunk before the format chunk");
        wave.header = format;
        wave.padBits = padBits;
        // Only a size of 0 may still be an empty chunk.
        std::optional<std::uint64_t> riffEnd = size == 0 ? RiffEnd(sizes) : std::nullopt;
        return PlaceData(in, DataSizeStated(size, sizes), riffEnd, keeping, wave);
    }
};

// Where the chunks before the data are read from: a regular file, whose
// large chunks are passed over and kept as its ranges, or a stream, whose
// large chunks are copied to a spool.
struct TChunksSource {
    std::FILE* in;
    TChunkKeeping keeping;
    int fd = -1;             // a regular file's; -1 for a stream
    std::uint64_t base = 0;  // where the RIFF header lies in the file
    std::uint64_t fileBytes = 0;
    std::shared_ptr<TSpool> spool = nullptr;

    TChunksSource(std::FILE* stream, TChunkKeeping keep) : in(stream), keeping(keep) {
        struct stat info;
        off_t at = ftello(in);
        if (fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode) || at < 0) return;
        fd = fileno(in);
        base = std::uint64_t(at);
        fileBytes = std::uint64_t(info.st_size);
    }

    // False when no spool can be written (errno says why).
    bool Spool(const std::uint8_t* bytes, std::size_t count, TChunkBytes& to) {
        if (!spool && !(spool = TSpool::Open())) return false;
        std::uint64_t at = spool->Size();
        if (!spool->Append(bytes, count)) return false;
        to.Refer(spool->Fd(), at, count);
        to.KeepOpen(spool);
        return true;
    }
};

TRiffOutcome CutInside(const TChunkHeader& chunk) { return Refused("cut inside " + ChunkName(chunk)); }

void NoteFactCount(const TChunkHeader& chunk, TRiffChunks& kept) {
    if (chunk.Is("fact") && chunk.Size() >= 4) kept.factCountAt = kept.before.Size() + kChunkHeaderBytes;
}

// A chunk the output keeps whole in memory, as long as what is held stays within the bound.
TRiffOutcome HoldChunk(TChunkWalk<TStreamSource>& walk, TChunksBeforeData& before, TRiffChunks& kept) {
    const TChunkHeader& chunk = walk.Header();
    std::vector<std::uint8_t> body;
    if (!walk.ReadBody(body)) return CutInside(chunk);
    if (std::string refusal = before.Take(chunk, body.data(), body.size()); !refusal.empty()) return Refused(refusal);
    NoteFactCount(chunk, kept);
    kept.before.Hold(chunk.bytes, kChunkHeaderBytes);
    kept.before.Hold(body.data(), body.size());
    return {};
}

// The rest of a stream's chunk body behind its first bytes: into the spool when kept.
TRiffOutcome PassStreamBody(TChunksSource& source, const TChunkHeader& chunk, std::uint64_t rest, bool keeps,
                            TRiffChunks& kept) {
    std::vector<std::uint8_t> piece(std::size_t(std::min<std::uint64_t>(rest, kChunkPieceBytes)));
    for (std::uint64_t done = 0; done < rest;) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(piece.size(), rest - done));
        if (ReadStream(source.in, piece.data(), want) != want) return CutInside(chunk);
        if (keeps && !source.Spool(piece.data(), want, kept.before)) return {TRiffVerdict::Unreadable};
        done += want;
    }
    return {};
}

// A chunk read no further than the reading needs: a regular file's body
// passed over (a range of the file, when kept), a stream's copied to the spool.
TRiffOutcome PassChunk(TChunksSource& source, TChunkWalk<TStreamSource>& walk, TChunksBeforeData& before,
                       bool keeps, TRiffChunks& kept) {
    const TChunkHeader& chunk = walk.Header();
    std::uint64_t padded = PaddedSize(chunk.Size());
    std::uint8_t first[kExtensibleFormatBytes];
    std::size_t count = std::size_t(std::min<std::uint64_t>(padded, sizeof first));
    if (ReadStream(source.in, first, count) != count) return CutInside(chunk);
    if (std::string refusal = before.Take(chunk, first, count); !refusal.empty()) return Refused(refusal);
    walk.Skip();
    if (keeps) NoteFactCount(chunk, kept);
    if (source.fd >= 0) {
        if (source.base + chunk.End() > source.fileBytes) return CutInside(chunk);
        if (fseeko(source.in, off_t(source.base + chunk.End()), SEEK_SET) != 0) return {TRiffVerdict::Unreadable};
        if (keeps) kept.before.Refer(source.fd, source.base + chunk.at, kChunkHeaderBytes + padded);
        return {};
    }
    if (keeps && !(source.Spool(chunk.bytes, kChunkHeaderBytes, kept.before) && source.Spool(first, count, kept.before)))
        return {TRiffVerdict::Unreadable};
    return PassStreamBody(source, chunk, padded - count, keeps, kept);
}

TRiffOutcome TakeChunk(TChunksSource& source, TChunkWalk<TStreamSource>& walk, TChunksBeforeData& before,
                       TRiffChunks& kept) {
    const TChunkHeader& chunk = walk.Header();
    bool keeps = source.keeping == TChunkKeeping::Keep && !IsDropped(chunk);
    std::uint64_t bytes = kChunkHeaderBytes + PaddedSize(chunk.Size());
    if (keeps && kept.before.HeldBytes() + bytes <= kHeldChunkBytes) return HoldChunk(walk, before, kept);
    return PassChunk(source, walk, before, keeps, kept);
}

}  // namespace

TRiffOutcome ReadRiffWave(std::FILE* in, TRiffWave& wave, TChunkKeeping keeping) {
    wave = {};
    std::uint8_t riff[12];
    TStatedSizes sizes;
    TChunksSource source(in, keeping);
    std::size_t got = ReadStream(in, riff, sizeof riff);
    if (got == 0) return Refused("empty input");
    if (got < sizeof riff) return Refused("cut inside the RIFF header");
    if (!IsRiffTag(riff, sizes.rf64) || !TagIs(riff + 8, "WAVE")) return Refused("not RIFF/WAVE or RF64");
    sizes.riffBytes = Get32(riff + 4);
    TChunksBeforeData before{sizes};
    TChunkWalk walk(TStreamSource{in}, sizeof riff);
    for (;;) {
        TChunkStep step = walk.Next();
        if (step == TChunkStep::End) return Refused("no data chunk");
        if (step == TChunkStep::Stray) return Refused("cut inside a chunk header");
        const TChunkHeader& chunk = walk.Header();
        if (chunk.Is("data")) return before.TakeData(in, chunk.Size(), keeping, wave);
        if (TRiffOutcome outcome = TakeChunk(source, walk, before, wave.chunks);
            outcome.verdict != TRiffVerdict::Accepted)
            return outcome;
    }
}

bool ReadStreamTail(std::FILE* in, std::uint64_t dataBytes, TRiffChunks& chunks) {
    chunks.after = {};
    if (PaddedSize(dataBytes) > dataBytes && ReadStreamByte(in) == EOF) return !std::ferror(in);
    std::vector<std::uint8_t> tail;
    std::shared_ptr<TSpool> spool;
    std::vector<std::uint8_t> piece(kChunkPieceBytes);
    for (std::size_t n = piece.size(); n == piece.size();) {
        n = ReadStream(in, piece.data(), piece.size());
        if (!spool && tail.size() + n > kHeldChunkBytes) {
            if (!(spool = TSpool::Open()) || !spool->Append(tail.data(), tail.size())) return false;
            std::vector<std::uint8_t>().swap(tail);
        }
        if (spool && !spool->Append(piece.data(), n)) return false;
        if (!spool) Append(tail, piece.data(), n);
    }
    if (std::ferror(in)) return false;
    if (!spool) {
        HoldWithoutDropped(tail, chunks.after);
        return true;
    }
    chunks.after.KeepOpen(spool);
    return ReferWithoutDropped(spool->Fd(), 0, spool->Size(), chunks.after);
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

TChunkBytes RiffOutputHead(const TRiffChunks& chunks, const TRiffOutputSizes& sizes) {
    const TChunkBytes& before = chunks.before;
    std::optional<std::uint64_t> data = sizes.dataBytes;
    std::uint64_t frames = data && sizes.frameBytes ? *data / sizes.frameBytes : UINT64_MAX;
    // Behind the RIFF size field, when every part is known.
    std::optional<std::uint64_t> riffBytes;
    if (data && sizes.afterBytes) riffBytes = 4 + before.Size() + kChunkHeaderBytes + *data + *sizes.afterBytes;
    bool rf64 = sizes.rf64 || (data && *data >= kUnstatedSize) || (riffBytes && *riffBytes >= kUnstatedSize);
    std::size_t ds64 = rf64 ? kChunkHeaderBytes + kDs64Bytes : 0;

    std::uint8_t start[12 + kChunkHeaderBytes + kDs64Bytes];
    std::memcpy(start, rf64 ? "RF64" : "RIFF", 4);
    Put32(start + 4, rf64 || !riffBytes ? kUnstatedSize : std::uint32_t(*riffBytes));
    std::memcpy(start + 8, "WAVE", 4);
    if (rf64) PutDs64(start + 12, riffBytes ? *riffBytes + ds64 : UINT64_MAX, data.value_or(UINT64_MAX), frames);
    TChunkBytes head;
    head.Hold(start, 12 + ds64);
    head.Append(before);
    if (chunks.factCountAt) {
        std::uint8_t count[4];
        Put32(count, Saturated32(frames));
        head.Patch(12 + ds64 + *chunks.factCountAt, count, sizeof count);
    }
    std::uint8_t dataHeader[kChunkHeaderBytes];
    std::memcpy(dataHeader, "data", 4);
    Put32(dataHeader + 4, rf64 || !data ? kUnstatedSize : std::uint32_t(*data));
    head.Hold(dataHeader, sizeof dataHeader);
    return head;
}

bool IsRf64Head(const TChunkBytes& head) {
    const std::vector<TChunkPiece>& pieces = head.Pieces();
    if (pieces.empty() || !pieces[0].Held() || pieces[0].held.size() < 4) return false;
    return std::memcmp(pieces[0].held.data(), "RF64", 4) == 0;
}

std::string DescribeRiffFormat(const TRiffWave& wave) {
    const WaveHeader& h = wave.header;
    std::string line = std::to_string(h.bitsPerSample - wave.padBits) + "-bit ";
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
