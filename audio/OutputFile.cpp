#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kStreamBuffer = 1 << 20;

// Names of the outputs being written, kept where a signal handler can reach
// them without allocating or locking. A slot is claimed before its name is
// written and shown to the handler only once the name is complete, so runs
// on several threads never write one slot at once.
enum TSlotState : int { kSlotFree, kSlotFilling, kSlotReady };
struct TUnfinishedSlot {
    std::atomic<int> state{kSlotFree};
    char path[PATH_MAX];
};
constexpr int kUnfinishedSlots = 256;
TUnfinishedSlot unfinished[kUnfinishedSlots];

int RememberUnfinished(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kUnfinishedSlots; ++i) {
        TUnfinishedSlot& slot = unfinished[i];
        int expected = kSlotFree;
        if (!slot.state.compare_exchange_strong(expected, kSlotFilling)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kSlotReady);
        return i;
    }
    return -1;
}

std::string DirectoryOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file dialog that was cancelled leaves its pattern ("*.wav") as the name:
// that names no file to create.
bool IsPattern(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Read once, while the program is still single-threaded: reading the mask
// means setting it, and two runs doing that at once could leave it at 0.
const mode_t kCreationMask = [] {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

mode_t NewFileMode() { return 0666 & ~kCreationMask; }

std::FILE* Buffered(std::FILE* stream) {
    if (stream) std::setvbuf(stream, nullptr, _IOFBF, kStreamBuffer);
    return stream;
}

}  // namespace

TInputFile& TInputFile::operator=(TInputFile&& other) noexcept {
    if (this != &other) {
        if (stream_) std::fclose(stream_);
        stream_ = other.stream_;
        other.stream_ = nullptr;
    }
    return *this;
}

TInputFile::~TInputFile() {
    if (stream_) std::fclose(stream_);
}

// A plain blocking open: a FIFO's reader waits here for its writer, as any
// reader of a pipe does.
TInputFile OpenInputFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return {};
    }
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return TInputFile(Buffered(stream));
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::unique_ptr<TOutputFile> TOutputFile::Open(const std::string& path) {
    if (path.empty() || IsPattern(BaseNameOf(path))) return nullptr;
    std::unique_ptr<TOutputFile> output(new TOutputFile);
    bool opened = false;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return nullptr;
        opened = output->OpenBeside(path, NewFileMode());
    } else if (S_ISDIR(info.st_mode)) {
        return nullptr;
    } else if (!S_ISREG(info.st_mode)) {
        opened = output->OpenInPlace(path);
    } else if (access(path.c_str(), W_OK) == 0) {
        opened = output->OpenBeside(ResolvedPath(path), info.st_mode & 07777);
    }
    return opened ? std::move(output) : nullptr;
}

// Devices and FIFOs are written in place: there is nothing to rename over.
bool TOutputFile::OpenInPlace(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    finalPath_ = path;
    stream_ = Buffered(fdopen(fd, "wb"));
    if (!stream_) close(fd);
    return stream_ != nullptr;
}

bool TOutputFile::OpenBeside(const std::string& target, unsigned mode) {
    std::string pattern = DirectoryOf(target) + "/." + BaseNameOf(target) + ".tavrelle-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fchmod(fd, mode_t(mode));
    stream_ = Buffered(fdopen(fd, "wb"));
    if (!stream_) {
        close(fd);
        unlink(name.data());
        return false;
    }
    finalPath_ = target;
    tempPath_ = name.data();
    unfinishedSlot_ = RememberUnfinished(tempPath_);
    return true;
}

bool TOutputFile::Commit() {
    std::FILE* stream = std::exchange(stream_, nullptr);
    if (!stream) return false;
    bool written = std::fflush(stream) == 0 && !std::ferror(stream);
    written = std::fclose(stream) == 0 && written;
    if (tempPath_.empty()) return written;
    bool placed = written && rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
    if (!placed) unlink(tempPath_.c_str());
    ForgetUnfinished();
    tempPath_.clear();
    return placed;
}

TOutputFile::~TOutputFile() { Discard(); }

// Closes the stream and removes what the run wrote.
void TOutputFile::Discard() {
    if (!stream_) return;
    std::fclose(std::exchange(stream_, nullptr));
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        ForgetUnfinished();
    }
    tempPath_.clear();
}

// Only the run that claimed a slot frees it: reading other runs' names here
// would race with a new run filling a slot just freed.
void TOutputFile::ForgetUnfinished() {
    if (unfinishedSlot_ >= 0) unfinished[unfinishedSlot_].state.store(kSlotFree);
    unfinishedSlot_ = -1;
}

void RemoveUnfinishedOutputs() {
    for (auto& slot : unfinished)
        if (slot.state.load() == kSlotReady) unlink(slot.path);
}

TInputFile ReadDescriptor(int fd) {
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return {};
    struct stat info;
    std::FILE* stream = fstat(own, &info) == 0 && !S_ISDIR(info.st_mode) ? fdopen(own, "rb") : nullptr;
    if (!stream) close(own);
    return TInputFile(Buffered(stream));
}

std::unique_ptr<TOutputFile> TOutputFile::OnDescriptor(int fd) {
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    std::FILE* stream = fdopen(own, "wb");
    if (!stream) {
        close(own);
        return nullptr;
    }
    return std::make_unique<TOutputFile>(Buffered(stream));
}

namespace {

bool SameRegular(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool IsSameRegularFile(int fd, const std::string& path) {
    struct stat first, second;
    return fstat(fd, &first) == 0 && stat(path.c_str(), &second) == 0 && SameRegular(first, second);
}

bool IsSameRegularFile(int first, int second) {
    struct stat a, b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && SameRegular(a, b);
}
