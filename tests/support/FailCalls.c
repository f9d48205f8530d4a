/* Makes one kind of call fail, for a program run with LD_PRELOAD set to
 * this library. The environment says which and when:
 *   TAVRELLE_FAIL_CALL=<name>     the call: read, pread, fread, pthread_create,
 *                                 or a file call: open, openat, close, write,
 *                                 pwrite, fsync, fdatasync, ftruncate,
 *                                 fallocate, flock, fchmod, fchown, rename,
 *                                 renameat, unlink, unlinkat, linkat, fwrite,
 *                                 fflush, fclose, setrlimit (of RLIMIT_NOFILE
 *                                 only); 64-bit names count as theirs
 *   TAVRELLE_FAIL_AT=<k>          the k-th such call is the first to fail (1);
 *                                 0: none fails (a signal alone, below)
 *   TAVRELLE_FAIL_TIMES=<n>       that many fail from there, 0 for all (1)
 *   TAVRELLE_FAIL_ERRNO=<e>       the error number they fail with (EIO)
 *   TAVRELLE_FAIL_AFTER_BYTES=<b> instead of counting calls, a reading call
 *                                 fails once b bytes have come through it;
 *                                 the call that reaches the mark stops there
 *   TAVRELLE_COUNT_TO=<path>      at exit, appends "<name> <calls>" for each
 *                                 call above that the program made
 *   TAVRELLE_FAIL_FLAGS=<mask>    open and openat count only when their flags
 *                                 hold every bit of the mask (O_CREAT|O_EXCL:
 *                                 the creating ones)
 *   TAVRELLE_NO_ROOM_ASIDE=<e>    every fallocate fails with e (EOPNOTSUPP: a
 *                                 file system such as ext2), besides the plan
 *   TAVRELLE_KILL_CALL=<name>     the process is killed (SIGKILL) just before
 *   TAVRELLE_KILL_AT=<k>          the k-th call of that name (any call above)
 * An open or openat that creates (O_CREAT|O_EXCL) made to fail with EEXIST
 * meets a name really taken: a file is made under it first.
 * The signal that meets a call, for open, openat and renameat only:
 *   TAVRELLE_SIGNAL=<s>           raised at the call numbered
 *   TAVRELLE_SIGNAL_AT=<k>        (1), counted as for failing;
 *   TAVRELLE_SIGNAL_WHEN=<w>      before: just before the call is made;
 *                                 after: just after it returned;
 *                                 elsewhere: sent to the process, held back
 *                                 from this thread until the call returned,
 *                                 so that another thread takes it; the call
 *                                 waits (0.2 s at most) for an unlinkat of
 *                                 its name there, which returns only once the
 *                                 call has: a handler that removes the name
 *                                 before its file is made leaves the file
 * A call is added by a wrapper that asks Decide() first and, when told to,
 * fails as that call does; the real one is looked up in LookUpCalls(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*TRead)(int, void*, size_t);
typedef ssize_t (*TPread)(int, void*, size_t, off_t);
typedef size_t (*TFread)(void*, size_t, size_t, FILE*);
typedef int (*TPthreadCreate)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

enum TWhen { kBefore, kAfter, kElsewhere };

static struct {
    char call[64];
    long at, times;
    int error;
    long long afterBytes; /* < 0: count calls */
    int flags;
    int signal;
    long signalAt;
    enum TWhen when;
    int noRoomAside;
    char killCall[64];
    long killAt;
} plan;

static struct {
    TRead read;
    TPread pread, pread64;
    TFread fread;
    TPthreadCreate pthreadCreate;
} real;

static pthread_once_t once = PTHREAD_ONCE_INIT;
static atomic_long calls;
static atomic_llong passed;

/* Every call the library stands in for, counted for TAVRELLE_COUNT_TO. */
static const char* const kCounted[] = {"read",      "pread",     "fread",  "pthread_create", "open",
                                       "openat",    "close",     "write",  "pwrite",         "fsync",
                                       "fdatasync", "ftruncate", "fallocate", "flock",       "fchmod",
                                       "fchown",    "rename",    "renameat", "unlink",       "unlinkat",
                                       "linkat",    "fwrite",    "fflush", "fclose",     "setrlimit"};
enum { kCountedCalls = sizeof kCounted / sizeof kCounted[0] };
static atomic_long made[kCountedCalls];
static atomic_long killCalls;

static void Count(const char* name) {
    for (int i = 0; i < kCountedCalls; ++i)
        if (strcmp(kCounted[i], name) == 0) atomic_fetch_add(&made[i], 1);
    if (strcmp(plan.killCall, name) == 0 && atomic_fetch_add(&killCalls, 1) + 1 == plan.killAt) raise(SIGKILL);
}

static long long Number(const char* name, long long otherwise) {
    const char* text = getenv(name);
    return text && *text ? strtoll(text, NULL, 10) : otherwise;
}

/* dlsym gives an object pointer; a function pointer is copied out of it. */
static void Real(const char* name, void* slot, size_t size) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(slot, &found, size);
}

static void LookUpCalls(void) {
    const char* call = getenv("TAVRELLE_FAIL_CALL");
    if (call) snprintf(plan.call, sizeof plan.call, "%s", call);
    plan.at = (long)Number("TAVRELLE_FAIL_AT", 1);
    plan.times = (long)Number("TAVRELLE_FAIL_TIMES", 1);
    plan.error = (int)Number("TAVRELLE_FAIL_ERRNO", EIO);
    plan.afterBytes = Number("TAVRELLE_FAIL_AFTER_BYTES", -1);
    plan.flags = (int)Number("TAVRELLE_FAIL_FLAGS", 0);
    plan.signal = (int)Number("TAVRELLE_SIGNAL", 0);
    plan.signalAt = (long)Number("TAVRELLE_SIGNAL_AT", 1);
    const char* when = getenv("TAVRELLE_SIGNAL_WHEN");
    plan.when = when && strcmp(when, "after") == 0 ? kAfter : when && strcmp(when, "elsewhere") == 0 ? kElsewhere : kBefore;
    plan.noRoomAside = (int)Number("TAVRELLE_NO_ROOM_ASIDE", 0);
    const char* kill = getenv("TAVRELLE_KILL_CALL");
    if (kill) snprintf(plan.killCall, sizeof plan.killCall, "%s", kill);
    plan.killAt = (long)Number("TAVRELLE_KILL_AT", 0);
    Real("read", &real.read, sizeof real.read);
    Real("pread", &real.pread, sizeof real.pread);
    Real("pread64", &real.pread64, sizeof real.pread64);
    Real("fread", &real.fread, sizeof real.fread);
    Real("pthread_create", &real.pthreadCreate, sizeof real.pthreadCreate);
}

/* 1 when this call is to fail. A reading call passes its byte count, which
 * may be cut so that the call stops at the byte mark; others pass NULL. */
static int Decide(const char* name, size_t* count) {
    pthread_once(&once, LookUpCalls);
    Count(name);
    if (strcmp(plan.call, name) != 0) return 0;
    if (plan.afterBytes >= 0) {
        if (!count) return 0;
        long long before = atomic_load(&passed);
        if (before >= plan.afterBytes) return 1;
        if ((long long)*count > plan.afterBytes - before) *count = (size_t)(plan.afterBytes - before);
        return 0;
    }
    long k = atomic_fetch_add(&calls, 1) + 1;
    return plan.at > 0 && k >= plan.at && (plan.times == 0 || k < plan.at + plan.times);
}

static void Passed(long long bytes) {
    if (bytes > 0) atomic_fetch_add(&passed, bytes);
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (Decide("read", &count)) {
        errno = plan.error;
        return -1;
    }
    ssize_t n = real.read(fd, buffer, count);
    Passed(n);
    return n;
}

static ssize_t Pread(TPread call, int fd, void* buffer, size_t count, off_t offset) {
    if (Decide("pread", &count)) {
        errno = plan.error;
        return -1;
    }
    ssize_t n = call(fd, buffer, count, offset);
    Passed(n);
    return n;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    pthread_once(&once, LookUpCalls);
    return Pread(real.pread, fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    pthread_once(&once, LookUpCalls);
    return Pread(real.pread64, fd, buffer, count, offset);
}

/* A stream's read fails as glibc's own does: the error flag set, errno
 * given, and the items read before it counted. */
size_t fread(void* buffer, size_t size, size_t items, FILE* stream) {
    if (size == 0 || items == 0) return 0;
    size_t bytes = size * items;
    if (Decide("fread", &bytes)) {
        stream->_flags |= _IO_ERR_SEEN;
        errno = plan.error;
        return 0;
    }
    size_t allowed = bytes / size;
    size_t got = real.fread(buffer, size, allowed, stream);
    Passed((long long)(got * size));
    if (allowed < items && got == allowed) {
        stream->_flags |= _IO_ERR_SEEN;
        errno = plan.error;
    }
    return got;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    if (Decide("pthread_create", NULL)) return plan.error;
    return real.pthreadCreate(thread, attributes, start, argument);
}

/* The file calls: each fails as the system's own does, -1 and errno. */
typedef void (*TAnyCall)(void);

/* The next library's call, looked up once; every thread finds the same. */
static TAnyCall Next(TAnyCall* cache, const char* name) {
    if (!*cache) {
        void* found = dlsym(RTLD_NEXT, name);
        memcpy(cache, &found, sizeof *cache);
    }
    return *cache;
}

static TAnyCall real_close;
static TAnyCall real_fallocate;
static TAnyCall real_fallocate64;
static TAnyCall real_fchmod;
static TAnyCall real_fchown;
static TAnyCall real_fclose;
static TAnyCall real_fdatasync;
static TAnyCall real_fflush;
static TAnyCall real_flock;
static TAnyCall real_fsync;
static TAnyCall real_ftruncate;
static TAnyCall real_ftruncate64;
static TAnyCall real_fwrite;
static TAnyCall real_linkat;
static TAnyCall real_open;
static TAnyCall real_open64;
static TAnyCall real_openat;
static TAnyCall real_openat64;
static TAnyCall real_pwrite;
static TAnyCall real_pwrite64;
static TAnyCall real_rename;
static TAnyCall real_setrlimit;
static TAnyCall real_setrlimit64;
static TAnyCall real_renameat;
static TAnyCall real_unlink;
static TAnyCall real_unlinkat;
static TAnyCall real_write;
#define REAL(name, type) ((type)Next(&real_##name, #name))

#define FAIL_OR(name, call)            \
    do {                               \
        if (Decide(name, NULL)) {      \
            errno = plan.error;        \
            return -1;                 \
        }                              \
        return call;                   \
    } while (0)

static mode_t ModeOf(int flags, va_list modes) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(modes, int) : 0;
}

typedef int (*TOpenAt)(int, const char*, int, ...);

static int Creates(int flags) { return (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL); }

/* What one open or openat meets: 0 nothing, 1 a failure; *k numbers it
 * among those that count. */
static int DecideOpen(const char* name, int flags, long* k) {
    pthread_once(&once, LookUpCalls);
    Count(name);
    *k = 0;
    if (strcmp(plan.call, name) != 0 || (flags & plan.flags) != plan.flags) return 0;
    *k = atomic_fetch_add(&calls, 1) + 1;
    return plan.at > 0 && *k >= plan.at && (plan.times == 0 || *k < plan.at + plan.times);
}

/* The call met elsewhere: the thread making it and the name it makes,
 * while it makes it; and whether another thread has removed that name. */
static atomic_int creatingThread;
static char creatingName[256];
static atomic_int nameRemoved;

static const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static void Pause(atomic_int* flag, int until, int milliseconds) {
    const struct timespec step = {0, 1000000};
    for (int waited = 0; atomic_load(flag) != until && waited < milliseconds; ++waited) nanosleep(&step, NULL);
}

/* In the thread that took the signal (a handler): called after an unlinkat. */
static void MetTheCallElsewhere(const char* path) {
    int creating = atomic_load(&creatingThread);
    if (creating == 0 || creating == gettid() || strcmp(BaseName(path), creatingName) != 0) return;
    atomic_store(&nameRemoved, 1);
    Pause(&creatingThread, 0, 2000);
}

static int SignalMeets(long k, enum TWhen when) { return plan.signal > 0 && k == plan.signalAt && plan.when == when; }

/* The signal of the plan before the call; the thread's mask as it was,
 * for SignalAfter to give back. */
static void SignalBefore(long k, const char* path, sigset_t* before) {
    pthread_sigmask(SIG_SETMASK, NULL, before);
    if (SignalMeets(k, kBefore)) raise(plan.signal);
    if (!SignalMeets(k, kElsewhere)) return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, plan.signal);
    pthread_sigmask(SIG_BLOCK, &only, NULL);
    snprintf(creatingName, sizeof creatingName, "%s", BaseName(path));
    atomic_store(&creatingThread, gettid());
    kill(getpid(), plan.signal);
    Pause(&nameRemoved, 1, 200);
}

static int SignalAfter(long k, const sigset_t* before, int result) {
    int error = errno;
    if (SignalMeets(k, kAfter)) raise(plan.signal);
    if (SignalMeets(k, kElsewhere)) {
        atomic_store(&creatingThread, 0);
        pthread_sigmask(SIG_SETMASK, before, NULL);
    }
    errno = error;
    return result;
}

/* The file under a name taken says so, to be told from the program's own. */
static void TakeName(TOpenAt call, int folder, const char* path) {
    static const char kTaken[] = "taken";
    int fd = call(folder, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (REAL(write, ssize_t (*)(int, const void*, size_t))(fd, kTaken, sizeof kTaken - 1) < 0) errno = 0;
    REAL(close, int (*)(int))(fd);
}

static int Open(const char* name, TOpenAt call, int folder, const char* path, int flags, mode_t mode) {
    long k;
    if (DecideOpen(name, flags, &k)) {
        if (plan.error != EEXIST || !Creates(flags)) {
            errno = plan.error;
            return -1;
        }
        TakeName(call, folder, path);
    }
    sigset_t before;
    SignalBefore(k, path, &before);
    return SignalAfter(k, &before, call(folder, path, flags, mode));
}

/* open as openat from the working folder, so one path serves both. */
static int OpenAtWorkingFolder(int folder, const char* path, int flags, ...) {
    (void)folder;
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return REAL(open, int (*)(const char*, int, ...))(path, flags, mode);
}

static int Open64AtWorkingFolder(int folder, const char* path, int flags, ...) {
    (void)folder;
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return REAL(open64, int (*)(const char*, int, ...))(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return Open("open", OpenAtWorkingFolder, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return Open("open", Open64AtWorkingFolder, AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return Open("openat", REAL(openat, TOpenAt), folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    return Open("openat", REAL(openat64, TOpenAt), folder, path, flags, mode);
}

/* A close that fails has still closed the descriptor, as Linux's does. */
int close(int fd) {
    int closed = REAL(close, int (*)(int))(fd);
    if (Decide("close", NULL)) {
        errno = plan.error;
        return -1;
    }
    return closed;
}

ssize_t write(int fd, const void* bytes, size_t count) {
    FAIL_OR("write", REAL(write, ssize_t (*)(int, const void*, size_t))(fd, bytes, count));
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
    FAIL_OR("pwrite", REAL(pwrite, ssize_t (*)(int, const void*, size_t, off_t))(fd, bytes, count, at));
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t at) {
    FAIL_OR("pwrite", REAL(pwrite64, ssize_t (*)(int, const void*, size_t, off_t))(fd, bytes, count, at));
}

int fsync(int fd) { FAIL_OR("fsync", REAL(fsync, int (*)(int))(fd)); }
int fdatasync(int fd) { FAIL_OR("fdatasync", REAL(fdatasync, int (*)(int))(fd)); }
int ftruncate(int fd, off_t size) { FAIL_OR("ftruncate", REAL(ftruncate, int (*)(int, off_t))(fd, size)); }
int ftruncate64(int fd, off_t size) { FAIL_OR("ftruncate", REAL(ftruncate64, int (*)(int, off_t))(fd, size)); }

/* A file system without fallocate refuses every one, whatever else fails. */
static int NoRoomAside(void) {
    errno = plan.noRoomAside;
    return -1;
}

int fallocate(int fd, int mode, off_t at, off_t size) {
    FAIL_OR("fallocate",
            plan.noRoomAside ? NoRoomAside() : REAL(fallocate, int (*)(int, int, off_t, off_t))(fd, mode, at, size));
}

int fallocate64(int fd, int mode, off_t at, off_t size) {
    FAIL_OR("fallocate",
            plan.noRoomAside ? NoRoomAside() : REAL(fallocate64, int (*)(int, int, off_t, off_t))(fd, mode, at, size));
}

int flock(int fd, int operation) { FAIL_OR("flock", REAL(flock, int (*)(int, int))(fd, operation)); }
int fchmod(int fd, mode_t mode) { FAIL_OR("fchmod", REAL(fchmod, int (*)(int, mode_t))(fd, mode)); }

int fchown(int fd, uid_t owner, gid_t group) {
    FAIL_OR("fchown", REAL(fchown, int (*)(int, uid_t, gid_t))(fd, owner, group));
}

int rename(const char* from, const char* to) {
    FAIL_OR("rename", REAL(rename, int (*)(const char*, const char*))(from, to));
}

/* As DecideOpen, for a call that counts whatever its arguments. */
static int DecideNumbered(const char* name, long* k) { return DecideOpen(name, plan.flags, k); }

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    long k;
    if (DecideNumbered("renameat", &k)) {
        errno = plan.error;
        return -1;
    }
    sigset_t before;
    SignalBefore(k, to, &before);
    int renamed = REAL(renameat, int (*)(int, const char*, int, const char*))(fromFolder, from, toFolder, to);
    return SignalAfter(k, &before, renamed);
}

int unlink(const char* path) { FAIL_OR("unlink", REAL(unlink, int (*)(const char*))(path)); }

int unlinkat(int folder, const char* path, int flags) {
    if (Decide("unlinkat", NULL)) {
        errno = plan.error;
        return -1;
    }
    int result = REAL(unlinkat, int (*)(int, const char*, int))(folder, path, flags);
    int error = errno;
    MetTheCallElsewhere(path);
    errno = error;
    return result;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    FAIL_OR("linkat",
            REAL(linkat, int (*)(int, const char*, int, const char*, int))(fromFolder, from, toFolder, to, flags));
}

/* Only the open-file limit counts: AddressSanitizer sets others as it starts,
 * before anything here may run, so they go straight to the system. */
int setrlimit(__rlimit_resource_t resource, const struct rlimit* limit) {
    if (resource != RLIMIT_NOFILE) return prlimit(0, resource, limit, NULL);
    FAIL_OR("setrlimit", REAL(setrlimit, int (*)(__rlimit_resource_t, const struct rlimit*))(resource, limit));
}

int setrlimit64(__rlimit_resource_t resource, const struct rlimit64* limit) {
    if (resource != RLIMIT_NOFILE) return prlimit64(0, resource, limit, NULL);
    FAIL_OR("setrlimit", REAL(setrlimit64, int (*)(__rlimit_resource_t, const struct rlimit64*))(resource, limit));
}

/* The stream calls fail as a device error would: the error flag set. */
size_t fwrite(const void* bytes, size_t size, size_t items, FILE* stream) {
    if (Decide("fwrite", NULL)) {
        stream->_flags |= _IO_ERR_SEEN;
        errno = plan.error;
        return 0;
    }
    return REAL(fwrite, size_t (*)(const void*, size_t, size_t, FILE*))(bytes, size, items, stream);
}

int fflush(FILE* stream) {
    if (stream && Decide("fflush", NULL)) {
        stream->_flags |= _IO_ERR_SEEN;
        errno = plan.error;
        return EOF;
    }
    return REAL(fflush, int (*)(FILE*))(stream);
}

/* Closed either way; what was buffered is lost when it fails. */
int fclose(FILE* stream) {
    int fail = Decide("fclose", NULL);
    if (fail) stream->_flags |= _IO_ERR_SEEN;
    int closed = REAL(fclose, int (*)(FILE*))(stream);
    if (!fail) return closed;
    errno = plan.error;
    return EOF;
}

__attribute__((destructor)) static void WriteCounts(void) {
    const char* path = getenv("TAVRELLE_COUNT_TO");
    if (!path || !*path) return;
    int fd = REAL(open, int (*)(const char*, int, ...))(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[96];
    for (int i = 0; i < kCountedCalls; ++i) {
        long n = atomic_load(&made[i]);
        int length = snprintf(line, sizeof line, "%s %ld\n", kCounted[i], n);
        if (n > 0 && length > 0) REAL(write, ssize_t (*)(int, const void*, size_t))(fd, line, (size_t)length);
    }
    REAL(close, int (*)(int))(fd);
}
