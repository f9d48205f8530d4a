#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kStreamBuffer = 1 << 20;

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

// Closes without losing the errno of the failure that led here.
void CloseKeepingErrno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

bool Fail(int error) {
    errno = error;
    return false;
}

// N when the path names descriptor N of this process: "/dev/fd/N",
// "/proc/self/fd/N", "/proc/thread-self/fd/N", "/proc/PID/fd/N" or
// "/proc/PID/task/TID/fd/N"; -1 otherwise.
int DescriptorNamed(const std::string& path) {
    std::string rest;
    if (path.starts_with("/dev/fd/")) {
        rest = path.substr(8);
    } else if (path.starts_with("/proc/") && (path.starts_with("/proc/self/") || path.starts_with("/proc/thread-self/") ||
                                              path.starts_with("/proc/" + std::to_string(getpid()) + "/"))) {
        rest = path.substr(path.find('/', 6) + 1);
        if (rest.starts_with("task/")) {
            auto slash = rest.find('/', 5);
            if (slash == std::string::npos) return -1;
            rest = rest.substr(slash + 1);
        }
        if (!rest.starts_with("fd/")) return -1;
        rest = rest.substr(3);
    } else {
        return -1;
    }
    if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(rest.c_str());
}

// The descriptor of this process the path leads to through its links
// (/dev/stdout, a link to /dev/fd/3), or -1.
int ReachedDescriptor(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        if (int fd = DescriptorNamed(path); fd >= 0) return fd;
        char folder[PATH_MAX];
        if (realpath(DirectoryOf(path).c_str(), folder))
            if (int fd = DescriptorNamed(std::string(folder) + "/" + BaseNameOf(path)); fd >= 0) return fd;
        char target[PATH_MAX];
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return -1;
        std::string next(target, std::size_t(length));
        path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    return -1;
}

int OpenFolder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written but not listed still takes names.
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

std::string RandomTemporaryName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::size_t count = kTemporaryNameLength - std::strlen(kTemporaryPrefix);
    unsigned char noise[32];
    if (getrandom(noise, count, GRND_NONBLOCK) != ssize_t(count)) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mix = std::uint64_t(now.tv_nsec) * 2654435761u ^ std::uint64_t(gettid()) << 32;
        for (std::size_t i = 0; i < count; ++i, mix = mix * 6364136223846793005ull + 1442695040888963407ull)
            noise[i] = static_cast<unsigned char>(mix >> 56);
    }
    std::string name = kTemporaryPrefix;
    for (std::size_t i = 0; i < count; ++i) name += kLetters[noise[i] % (sizeof kLetters - 1)];
    return name;
}

bool StillNamed(int folder, const std::string& name, int fd) {
    struct stat named, held;
    return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Creates a temporary under a fresh name, reserved for the signal handler
// before it exists and locked for as long as this process holds it open.
int CreateTemporary(int folder, std::string& name, int& slot) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = RandomTemporaryName();
        int reserved = ReserveUnfinishedName(folder, candidate.c_str());
        if (reserved < 0) return -1;
        int fd = openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            int error = errno;
            ForgetUnfinishedName(reserved);
            if (error == EEXIST) continue;
            return Fail(error), -1;
        }
        MarkUnfinishedNameCreated(reserved);
        // Another run's clean-up may have taken the file before the lock
        // did: then it is gone, or about to be, and another name is tried.
        bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR);
        bool named = StillNamed(folder, candidate, fd);
        if (locked && named) {
            name = candidate;
            slot = reserved;
            return fd;
        }
        // Taken by that clean-up, which removes it: removed here as well
        // before its name is let go, or a signal in between would leave it
        // with no one to remove it.
        if (named) unlinkat(folder, candidate.c_str(), 0);
        close(fd);
        ForgetUnfinishedName(reserved);
    }
    return Fail(EEXIST), -1;
}

// Temporaries of ours whose writer is gone (killed, or the machine
// stopped): nobody holds their lock any more.
void RemoveAbandonedTemporaries(int folder) {
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (!entries) return CloseKeepingErrno(listing);
    while (const dirent* entry = readdir(entries)) {
        if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) || !IsTemporaryName(entry->d_name)) continue;
        int fd = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(folder, entry->d_name, fd))
            unlinkat(folder, entry->d_name, 0);
        close(fd);
    }
    closedir(entries);
}

// The new file is given the old one's owner and group only when that is
// possible: by root, or when they are this process's own.
bool CanGiveOwner(const struct stat& old) {
    if (geteuid() == 0) return true;
    if (old.st_uid != geteuid()) return false;
    if (old.st_gid == getegid()) return true;
    std::vector<gid_t> groups(std::size_t(std::max(getgroups(0, nullptr), 0)));
    int count = getgroups(int(groups.size()), groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[std::size_t(i)] == old.st_gid) return true;
    return false;
}

bool CanWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// A rename would split the file's other links, change its owner, or is
// impossible in its folder: the file is overwritten instead.
bool MustWriteInPlace(const std::string& path, const struct stat& info) {
    return info.st_nlink > 1 || !CanGiveOwner(info) || !CanWrite(DirectoryOf(path));
}

// Reads a variable-length answer (an attribute's value, a list of names)
// into bytes: asks for its size, then for it, again if it grew meanwhile.
template <typename TRead>
bool ReadSized(TRead read, std::vector<char>& bytes) {
    for (;;) {
        ssize_t size = read(nullptr, 0);
        if (size < 0) return false;
        bytes.resize(std::size_t(size));
        size = read(bytes.data(), bytes.size());
        if (size >= 0) return bytes.resize(std::size_t(size)), true;
        if (errno != ERANGE) return false;
    }
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Gives the temporary every extended attribute of the file it replaces, the
// ACL (system.posix_acl_access) among them, set after the mode so that the
// ACL's mask stays its own. One the temporary already holds as it is (the
// same security label) is left; false when any cannot be read or set.
bool CopyAttributes(const std::string& from, int to) {
    std::vector<char> names, value, held;
    auto list = [&](char* bytes, std::size_t size) { return llistxattr(from.c_str(), bytes, size); };
    if (!ReadSized(list, names)) return errno == ENOTSUP;  // a file system without them
    bool hadAcl = false;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        hadAcl = hadAcl || std::strcmp(name, kAccessAcl) == 0;
        auto get = [&](void* bytes, std::size_t size) { return lgetxattr(from.c_str(), name, bytes, size); };
        auto has = [&](void* bytes, std::size_t size) { return fgetxattr(to, name, bytes, size); };
        if (!ReadSized(get, value)) return false;
        if (ReadSized(has, held) && held == value) continue;
        if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
    }
    // An ACL the temporary took from its folder's default is not the file's.
    return hadAcl || fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
}

// A link in a sticky folder that anyone may write (/tmp) is followed only
// when it is this user's or the folder owner's, as the system follows links.
bool MayFollow(const std::string& link, const struct stat& info) {
    struct stat folder;
    if (stat(DirectoryOf(link).c_str(), &folder) != 0) return false;
    bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || info.st_uid == geteuid() || info.st_uid == folder.st_uid;
}

// The name a new output is created under: the path itself, or where the
// link it names leads to nothing, each link of the chain read relative to
// its own folder. Empty when the chain goes round or may not be followed.
std::string NameToCreate(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? path : std::string();
        if (!S_ISLNK(info.st_mode)) return path;
        if (!MayFollow(path, info)) return Fail(EACCES), std::string();
        char target[PATH_MAX];
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return std::string();
        std::string next(target, std::size_t(length));
        auto slash = path.rfind('/');
        path = next.front() == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
    }
    return Fail(ELOOP), std::string();
}

// Pipes and terminals hold nothing to flush; devices may refuse (EINVAL).
bool SyncWhereItMatters(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) return true;
    return fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// Advances at past every byte written, up to where a failure stopped it.
bool WriteAllAt(int fd, const char* bytes, std::size_t count, off_t& at) {
    while (count > 0) {
        ssize_t n = pwrite(fd, bytes, count, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= std::size_t(n);
        at += n;
    }
    return true;
}

// The first length bytes of from copied to the same places in to; reached
// tells how far the copy came.
bool CopyAll(int from, int to, off_t length, off_t& reached) {
    std::vector<char> buffer(kStreamBuffer);
    for (reached = 0; reached < length;) {
        ssize_t n = pread(from, buffer.data(), std::size_t(std::min<off_t>(length - reached, off_t(buffer.size()))),
                          reached);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !WriteAllAt(to, buffer.data(), std::size_t(n), reached)) return false;
    }
    return true;
}

bool WriteZeros(int fd, off_t from, off_t to) {
    std::vector<char> zeros(std::size_t(std::min<off_t>(to - from, off_t(kStreamBuffer))));
    for (off_t at = from; at < to;)
        if (!WriteAllAt(fd, zeros.data(), std::size_t(std::min<off_t>(to - at, off_t(zeros.size()))), at))
            return false;
    return true;
}

// ext2, NFS before 4.2 and others set no room aside; any other refusal
// (a full disk, a quota, a failing device) is an answer.
bool SetsNoRoomAside(int error) { return error == EOPNOTSUPP || error == ENOSYS; }

// Room for the whole result in the file, taken before any of its bytes
// change. Where the file system sets none aside, zeros are written past
// the file's end and flushed, since delayed allocation and network file
// systems may tell a full disk only then (the caller cuts them off again
// when that fails).
bool ReserveRoom(int fd, off_t oldSize, off_t newSize) {
    if (newSize <= 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) == 0) return true;
    if (!SetsNoRoomAside(errno)) return false;
    return newSize <= oldSize || (WriteZeros(fd, oldSize, newSize) && fdatasync(fd) == 0);
}

// Nothing of the file changed but the room past its end: that goes again.
void CutBack(int fd, off_t size) {
    int error = errno;
    [[maybe_unused]] int cut = ftruncate(fd, size);
    errno = error;
}

// "<name>.tavrelle-recover-" and ten letters or digits, the name cut short
// where the whole would be too long.
std::string RecoveryName(const std::string& target) {
    std::string tail = kRecoveryInfix + RandomTemporaryName().substr(std::strlen(kTemporaryPrefix));
    return target.substr(0, NAME_MAX - tail.size()) + tail;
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
    bool known = fstat(fd, &info) == 0;
    if (!known || S_ISDIR(info.st_mode)) {
        if (known) errno = EISDIR;
        CloseKeepingErrno(fd);
        return {};
    }
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) CloseKeepingErrno(fd);
    return TInputFile(Buffered(stream));
}

bool ReachesDescriptor(const std::string& path, int fd) { return ReachedDescriptor(path) == fd; }

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::unique_ptr<TOutputFile> TOutputFile::Open(const std::string& path, bool sync, std::string* failedName) {
    if (failedName) failedName->clear();
    if (path.empty()) return Fail(ENOENT), nullptr;
    if (int fd = ReachedDescriptor(path); fd >= 0) return OnDescriptor(fd, sync);
    std::unique_ptr<TOutputFile> output(new TOutputFile);
    output->sync_ = sync;
    bool opened = false;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return nullptr;
        std::string name = NameToCreate(path);
        if (name.empty()) return nullptr;
        if (name != path) output->failedName_ = name;
        opened = output->OpenBeside(name, NewFileMode(), info, false);
    } else if (S_ISDIR(info.st_mode)) {
        return Fail(EISDIR), nullptr;
    } else if (!S_ISREG(info.st_mode)) {
        opened = output->OpenInPlace(path, S_ISFIFO(info.st_mode));
    } else if (CanWrite(path)) {
        std::string target = ResolvedPath(path);
        opened = MustWriteInPlace(target, info) ? output->OpenForCopy(target) : output->OpenReplacing(target, info);
    }
    if (opened) return output;
    int error = errno;
    if (failedName) *failedName = output->failedName_;
    output.reset();
    return Fail(error), nullptr;
}

// Devices and FIFOs are written in place: there is nothing to rename over.
// A FIFO's writer waits for its reader, as any writer of a pipe does; a
// device is opened without waiting (a serial line would wait for its
// carrier), then written as usual.
bool TOutputFile::OpenInPlace(const std::string& path, bool fifo) {
    int fd = open(path.c_str(), O_WRONLY | (fifo ? 0 : O_NONBLOCK) | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    target_ = path;
    return Attach(fd);
}

// The replacement keeps the file's extended attributes and ACL; where the
// temporary cannot take them (a file system without them, an attribute
// only root may set), the file is overwritten in place instead.
bool TOutputFile::OpenReplacing(const std::string& target, const struct stat& old) {
    if (!OpenBeside(target, old.st_mode & 07777, old, true)) return false;
    if (CopyAttributes(target, fileno(stream_))) return true;
    Discard();
    close(std::exchange(folder_, -1));
    return OpenForCopy(target);
}

bool TOutputFile::OpenBeside(const std::string& target, mode_t mode, const struct stat& old, bool replacing) {
    target_ = BaseNameOf(target);
    if (target_.empty() || target_ == "." || target_ == "..") return Fail(EISDIR);
    if (!StartTemporary(DirectoryOf(target))) return false;
    placement_ = TPlacement::Rename;
    int fd = fileno(stream_);
    if (replacing && geteuid() == 0) {
        // Where the file system has no owners to give, the file stays root's.
        [[maybe_unused]] int given = fchown(fd, old.st_uid, old.st_gid);
    }
    fchmod(fd, mode);
    return true;
}

// The result goes to a temporary beside the file when its folder can be
// written, else to the temporary folder, and into the file at Commit.
bool TOutputFile::OpenForCopy(const std::string& target) {
    if (!HoldTarget(target)) return false;
    std::string folder = DirectoryOf(target);
    folderPath_ = CanWrite(folder) ? folder : TemporaryFolder();
    if (!StartTemporary(folderPath_)) {
        if (folderPath_ != folder) failedName_ = "temporary folder " + folderPath_;
        return false;
    }
    placement_ = TPlacement::CopyInto;
    target_ = target;
    return true;
}

// The file checked is the one written: held open from here, so that no
// other file put under its name during the run is ever written. The path is
// resolved, so its last part is no link unless one was put there since;
// nor does a FIFO put there make the open wait.
bool TOutputFile::HoldTarget(const std::string& target) {
    int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool known = fstat(fd, &info) == 0;
    if (known && S_ISREG(info.st_mode)) {
        targetFd_ = fd;
        return true;
    }
    // Another kind of file put under the name since it was looked at.
    if (known) errno = ESTALE;
    CloseKeepingErrno(fd);
    return false;
}

bool TOutputFile::StartTemporary(const std::string& folder) {
    folder_ = OpenFolder(folder);
    if (folder_ < 0) return false;
    RemoveAbandonedTemporaries(folder_);
    int fd = CreateTemporary(folder_, tempName_, tempSlot_);
    return fd >= 0 && Attach(fd);
}

bool TOutputFile::Attach(int fd) {
    stream_ = Buffered(fdopen(fd, "wb"));
    if (stream_) return true;
    int error = errno;
    RemoveTemporary();
    close(fd);
    return Fail(error);
}

bool TOutputFile::Commit() {
    if (!stream_) return false;
    bool placed = std::fflush(stream_) == 0 && !std::ferror(stream_) && Place();
    if (placement_ == TPlacement::Rename && placed) {
        ForgetUnfinishedName(std::exchange(tempSlot_, -1));
        tempName_.clear();
    }
    RemoveTemporary();
    // A result copied into the file was read back before the temporary closed.
    bool closed = std::fclose(std::exchange(stream_, nullptr)) == 0;
    return placed && (closed || placement_ == TPlacement::CopyInto);
}

// The temporary stays locked until its name is gone.
bool TOutputFile::Place() {
    int fd = fileno(stream_);
    switch (placement_) {
    case TPlacement::InPlace:
        return !sync_ || SyncWhereItMatters(fd);
    case TPlacement::Rename:
        if ((sync_ && fsync(fd) != 0) || renameat(folder_, tempName_.c_str(), folder_, target_.c_str()) != 0)
            return false;
        // The new name's entry reaches the disk too; a folder that cannot
        // be opened for this (written but not listed) is left to the system.
        if (sync_) fsync(folder_);
        return true;
    case TPlacement::CopyInto:
        return CopyIntoTarget(fd);
    }
    return false;
}

// Nothing of the file changes unless its name still leads to it and the
// whole result can go in: the room is taken first, and no ending signal is
// taken until the copy is done.
bool TOutputFile::CopyIntoTarget(int from) {
    struct stat result, held;
    if (fstat(from, &result) != 0 || fstat(targetFd_, &held) != 0) return false;
    if (!NamesHeldTarget(held)) return nameChanged_ = true, Fail(ESTALE);
    if (!BeginFinalCopy()) return false;
    bool copied = KeepAsRecovery(from) && OverwriteTarget(from, held.st_size, result.st_size);
    EndFinalCopy();
    return copied;
}

bool TOutputFile::NamesHeldTarget(const struct stat& held) const {
    struct stat named;
    return fstatat(AT_FDCWD, target_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

// Until its copy is on the disk, the complete result stays in its temporary,
// renamed to say which file it completes and out of reach of the clean-up
// of abandoned temporaries: a copy cut off (SIGKILL, a power cut) leaves it.
bool TOutputFile::KeepAsRecovery(int from) {
    std::string name = RecoveryName(BaseNameOf(target_));
    if ((sync_ && fsync(from) != 0) || renameat(folder_, tempName_.c_str(), folder_, name.c_str()) != 0)
        return false;
    ForgetUnfinishedName(std::exchange(tempSlot_, -1));
    tempName_.clear();
    recoveryName_ = name;
    if (sync_) fsync(folder_);
    return true;
}

// A failure before the first byte of the file changed leaves it as it was,
// and the result goes; a copy cut short leaves the result where it is.
bool TOutputFile::OverwriteTarget(int from, off_t oldSize, off_t newSize) {
    off_t reached = 0;
    bool copied = ReserveRoom(targetFd_, oldSize, newSize) && CopyAll(from, targetFd_, newSize, reached) &&
                  ftruncate(targetFd_, newSize) == 0 && (!sync_ || fsync(targetFd_) == 0);
    int error = errno;
    if (!copied && reached == 0) CutBack(targetFd_, oldSize);
    bool closed = close(std::exchange(targetFd_, -1)) == 0;
    if (copied && !closed) error = errno;
    copied = copied && closed;
    if (copied || reached == 0) {
        unlinkat(folder_, recoveryName_.c_str(), 0);
    } else {
        keptResult_ = folderPath_ + "/" + recoveryName_;
    }
    recoveryName_.clear();
    return copied || Fail(error);
}

TOutputFile::~TOutputFile() {
    Discard();
    if (targetFd_ >= 0) close(targetFd_);
    if (folder_ >= 0) close(folder_);
}

// Closes the stream and removes what the run wrote.
void TOutputFile::Discard() {
    RemoveTemporary();
    if (stream_) std::fclose(std::exchange(stream_, nullptr));
}

// Removed while still open and locked, so no other run's clean-up can
// mistake it for an abandoned one of its own.
void TOutputFile::RemoveTemporary() {
    if (!tempName_.empty()) unlinkat(folder_, tempName_.c_str(), 0);
    ForgetUnfinishedName(std::exchange(tempSlot_, -1));
    tempName_.clear();
}

TInputFile ReadDescriptor(int fd) {
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return {};
    struct stat info;
    std::FILE* stream = nullptr;
    if (fstat(own, &info) == 0) {
        if (S_ISDIR(info.st_mode))
            errno = EISDIR;
        else
            stream = fdopen(own, "rb");
    }
    if (!stream) CloseKeepingErrno(own);
    return TInputFile(Buffered(stream));
}

std::unique_ptr<TOutputFile> TOutputFile::OnDescriptor(int fd, bool sync) {
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    std::FILE* stream = fdopen(own, "wb");
    if (!stream) {
        CloseKeepingErrno(own);
        return nullptr;
    }
    auto output = std::make_unique<TOutputFile>(Buffered(stream));
    output->sync_ = sync;
    return output;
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
