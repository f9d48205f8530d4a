#include "ChunkBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "RiffChunkWalk.h"

namespace {

std::string SpoolFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A file system without unnamed files gets a named one, unlinked at once.
int OpenUnnamed(const std::string& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = folder + "/tavrelle-spool-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

}  // namespace

std::shared_ptr<TSpool> TSpool::Open() {
    int fd = OpenUnnamed(SpoolFolder());
    if (fd < 0) return nullptr;
    return std::make_shared<TSpool>(fd);
}

TSpool::~TSpool() { close(fd_); }

bool TSpool::Append(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = pwrite(fd_, bytes, count, off_t(size_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= std::size_t(n);
        size_ += std::uint64_t(n);
    }
    return true;
}

void TChunkBytes::Hold(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (pieces_.empty() || !pieces_.back().Held()) pieces_.emplace_back();
    pieces_.back().held.insert(pieces_.back().held.end(), bytes, bytes + count);
    size_ += count;
    heldBytes_ += count;
}

void TChunkBytes::Refer(int fd, std::uint64_t at, std::uint64_t count) {
    if (count == 0) return;
    size_ += count;
    if (!pieces_.empty()) {
        TChunkPiece& last = pieces_.back();
        if (last.fd == fd && last.at + last.count == at) {
            last.count += count;
            return;
        }
    }
    pieces_.push_back({{}, fd, at, count});
}

void TChunkBytes::Append(const TChunkBytes& more) {
    for (const TChunkPiece& piece : more.pieces_) {
        if (piece.Held()) Hold(piece.held.data(), piece.held.size());
        else Refer(piece.fd, piece.at, piece.count);
    }
    for (const auto& spool : more.spools_) KeepOpen(spool);
}

void TChunkBytes::KeepOpen(const std::shared_ptr<TSpool>& spool) {
    if (std::find(spools_.begin(), spools_.end(), spool) == spools_.end()) spools_.push_back(spool);
}

void TChunkBytes::Patch(std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) SetByte(at + i, bytes[i]);
}

// A byte inside a range splits it in three: the range before, the byte held, the range behind.
void TChunkBytes::SetByte(std::uint64_t at, std::uint8_t byte) {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < pieces_.size(); start += pieces_[i++].Size()) {
        TChunkPiece& piece = pieces_[i];
        if (at >= start + piece.Size()) continue;
        std::uint64_t into = at - start;
        if (piece.Held()) {
            piece.held[std::size_t(into)] = byte;
            return;
        }
        TChunkPiece before{{}, piece.fd, piece.at, into};
        TChunkPiece behind{{}, piece.fd, piece.at + into + 1, piece.count - into - 1};
        std::vector<TChunkPiece> split;
        if (before.count) split.push_back(before);
        split.push_back({{byte}, -1, 0, 0});
        if (behind.count) split.push_back(behind);
        pieces_.erase(pieces_.begin() + long(i));
        pieces_.insert(pieces_.begin() + long(i), split.begin(), split.end());
        heldBytes_ += 1;
        return;
    }
}

std::vector<std::uint8_t> TChunkBytes::Whole() const {
    std::vector<std::uint8_t> whole;
    TCopyOutcome outcome = CopyChunkBytes(*this, [&whole](const std::uint8_t* b, std::size_t n) {
        whole.insert(whole.end(), b, b + n);
        return true;
    });
    if (outcome.stop != TCopyStop::Copied) whole.clear();
    return whole;
}

TCopyOutcome CopyChunkBytes(const TChunkBytes& bytes, bool (*put)(void* to, const std::uint8_t*, std::size_t),
                            void* to) {
    std::vector<std::uint8_t> buffer;
    for (const TChunkPiece& piece : bytes.Pieces()) {
        if (piece.Held()) {
            if (!put(to, piece.held.data(), piece.held.size())) return {TCopyStop::PutFailed, errno};
            continue;
        }
        buffer.resize(kChunkPieceBytes);
        for (std::uint64_t done = 0; done < piece.count;) {
            std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), piece.count - done));
            bool failed = false;
            std::size_t got = ReadFileAt(piece.fd, piece.at + done, buffer.data(), want, failed);
            if (failed) return {TCopyStop::ReadFailed, errno};
            if (got < want) return {TCopyStop::Cut, 0};
            if (!put(to, buffer.data(), got)) return {TCopyStop::PutFailed, errno};
            done += got;
        }
    }
    return {};
}
