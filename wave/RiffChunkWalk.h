// One walk of RIFF chunk headers, over bytes in memory, a regular file or a
// stream read in order. The pad byte behind an odd-sized body is applied
// here and nowhere else.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "LittleEndian.h"
#include "StreamRead.h"

constexpr std::size_t kChunkHeaderBytes = 8;

// A body of an odd size is followed by one pad byte.
constexpr std::uint64_t PaddedSize(std::uint64_t size) { return size + (size & 1u); }

struct TChunkHeader {
    std::uint8_t bytes[kChunkHeaderBytes] = {};
    std::uint64_t at = 0;  // where the header starts in its source

    bool Is(const char* tag) const { return std::memcmp(bytes, tag, 4) == 0; }
    std::uint32_t Size() const { return Get32(bytes + 4); }
    std::uint64_t BodyAt() const { return at + kChunkHeaderBytes; }
    // Where the next chunk starts: behind the body and its pad.
    std::uint64_t End() const { return BodyAt() + PaddedSize(Size()); }
};

// Chunk, or why there is none at the walk's place: nothing is left, or
// fewer bytes than a header (1 to 7 stray bytes, or a header cut short).
enum class TChunkStep { Chunk, End, Stray };

// Sources give the bytes at an offset, and say how many they gave.
struct TMemorySource {
    const std::uint8_t* bytes;
    std::size_t count;
    std::size_t Read(std::uint64_t at, std::uint8_t* to, std::size_t n) const {
        std::size_t given = at >= count ? 0 : std::min<std::size_t>(n, count - std::size_t(at));
        if (given) std::memcpy(to, bytes + at, given);
        return given;
    }
};

// Up to n bytes of a file at that offset: fewer only at the file's end, or
// on a read error, which sets failed (errno then says why).
inline std::size_t ReadFileAt(int fd, std::uint64_t at, std::uint8_t* to, std::size_t n, bool& failed) {
    std::size_t given = 0;
    while (given < n) {
        ssize_t got = pread(fd, to + given, n - given, off_t(at + given));
        if (got < 0 && errno == EINTR) continue;
        failed = got < 0;
        if (got <= 0) break;
        given += std::size_t(got);
    }
    return given;
}

// A read error sets *failed, when given; the walk sees the file end there.
struct TFileSource {
    int fd;
    bool* failed = nullptr;
    std::size_t Read(std::uint64_t at, std::uint8_t* to, std::size_t n) const {
        bool error = false;
        std::size_t got = ReadFileAt(fd, at, to, n, error);
        if (error && failed) *failed = true;
        return got;
    }
};

// In order only: the offsets asked for follow one another.
struct TStreamSource {
    std::FILE* in;
    std::size_t Read(std::uint64_t, std::uint8_t* to, std::size_t n) const { return ReadStream(in, to, n); }
};

template <class TSource>
class TChunkWalk {
public:
    // The chunks from `from` up to `limit` (for a stream, its end).
    TChunkWalk(TSource source, std::uint64_t from, std::uint64_t limit = UINT64_MAX)
        : source_(source), at_(from), limit_(limit) {}

    // Reads the header at the walk's place.
    TChunkStep Next() {
        if (at_ >= limit_) return TChunkStep::End;
        std::size_t want = std::size_t(std::min<std::uint64_t>(kChunkHeaderBytes, limit_ - at_));
        header_.at = at_;
        std::size_t got = source_.Read(at_, header_.bytes, want);
        at_ += got;
        if (got == kChunkHeaderBytes) return TChunkStep::Chunk;
        return got == 0 && want == kChunkHeaderBytes ? TChunkStep::End : TChunkStep::Stray;
    }

    const TChunkHeader& Header() const { return header_; }

    // Past the body and its pad, unread (not for a stream).
    void Skip() { at_ = header_.End(); }

    // The body and its pad, in pieces, so that a size no file holds takes no
    // more memory than the bytes that are there. False when cut short.
    bool ReadBody(std::vector<std::uint8_t>& body) {
        constexpr std::uint64_t kPiece = 1 << 16;
        std::uint64_t count = PaddedSize(header_.Size());
        body.clear();
        while (body.size() < count) {
            std::size_t from = body.size();
            body.resize(from + std::size_t(std::min(kPiece, count - from)));
            std::size_t got = source_.Read(at_, body.data() + from, body.size() - from);
            at_ += got;
            if (got != body.size() - from) return false;
        }
        return true;
    }

    // Where the walk stands: behind the last header or body it went past.
    std::uint64_t At() const { return at_; }

private:
    TSource source_;
    std::uint64_t at_;
    std::uint64_t limit_;
    TChunkHeader header_;
};
