// The bytes of the chunks an output keeps around its data, in pieces: a
// few held in memory, the rest ranges of the file they lie in (the input,
// or a spool of what a stream held), so that a chunk of any size costs
// only a small buffer while it is copied.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// Bytes a reading holds in memory at most; beyond, it keeps ranges.
inline constexpr std::uint64_t kHeldChunkBytes = std::uint64_t(16) << 20;
// The buffer that ranges and spooled bytes go through.
inline constexpr std::size_t kChunkPieceBytes = std::size_t(1) << 20;

// An unnamed temporary file that a stream's chunks are copied into, in
// $TMPDIR or /tmp; it is gone once closed.
class TSpool {
public:
    // Null, with errno saying why, when none can be made.
    static std::shared_ptr<TSpool> Open();
    explicit TSpool(int fd) : fd_(fd) {}
    ~TSpool();
    TSpool(const TSpool&) = delete;
    TSpool& operator=(const TSpool&) = delete;

    int Fd() const { return fd_; }
    std::uint64_t Size() const { return size_; }
    // False on a write error (errno says why).
    bool Append(const std::uint8_t* bytes, std::size_t count);

private:
    int fd_;
    std::uint64_t size_ = 0;
};

struct TChunkPiece {
    std::vector<std::uint8_t> held;  // the bytes, for a piece held
    int fd = -1;                     // otherwise the file they lie in, and where
    std::uint64_t at = 0, count = 0;

    bool Held() const { return fd < 0; }
    std::uint64_t Size() const { return Held() ? held.size() : count; }
    bool operator==(const TChunkPiece&) const = default;
};

class TChunkBytes {
public:
    TChunkBytes() = default;
    explicit TChunkBytes(const std::vector<std::uint8_t>& held) { Hold(held.data(), held.size()); }

    void Hold(const std::uint8_t* bytes, std::size_t count);
    void Refer(int fd, std::uint64_t at, std::uint64_t count);
    void Append(const TChunkBytes& more);
    // The spooled ranges stay readable while these bytes last.
    void KeepOpen(const std::shared_ptr<TSpool>& spool);
    // These bytes in place of those at `at`; a range there is split so
    // that they are held.
    void Patch(std::uint64_t at, const std::uint8_t* bytes, std::size_t count);

    std::uint64_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    std::uint64_t HeldBytes() const { return heldBytes_; }
    const std::vector<TChunkPiece>& Pieces() const { return pieces_; }
    // Every byte in memory, ranges read: for small chunks and tests only.
    // Empty when a range cannot be read whole.
    std::vector<std::uint8_t> Whole() const;

private:
    void SetByte(std::uint64_t at, std::uint8_t byte);

    std::vector<TChunkPiece> pieces_;
    std::uint64_t size_ = 0, heldBytes_ = 0;
    std::vector<std::shared_ptr<TSpool>> spools_;
};

// Why a copy of chunk bytes stopped short: a range that could not be read
// (error), a file that no longer holds a range (cut), or `put` said no.
enum class TCopyStop { Copied, ReadFailed, Cut, PutFailed };

struct TCopyOutcome {
    TCopyStop stop = TCopyStop::Copied;
    int error = 0;
};

// The bytes in order to put(bytes, count), which says whether it took
// them; ranges go through a buffer of kChunkPieceBytes.
TCopyOutcome CopyChunkBytes(const TChunkBytes& bytes, bool (*put)(void* to, const std::uint8_t*, std::size_t),
                            void* to);

template <class Put>
TCopyOutcome CopyChunkBytes(const TChunkBytes& bytes, Put put) {
    return CopyChunkBytes(
        bytes, [](void* to, const std::uint8_t* b, std::size_t n) { return (*static_cast<Put*>(to))(b, n); }, &put);
}
