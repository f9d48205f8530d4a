/* Makes one kind of call fail, for a program run with LD_PRELOAD set to
 * this library. The environment says which and when:
 *   TAVRELLE_FAIL_CALL=<name>     the call: read, pread, fread, pthread_create,
 *                                 or a file call: open, openat, close, write,
 *                                 pwrite, fsync, fdatasync, ftruncate,
 *                                 fallocate, flock, fchmod, fchown, rename,
 *                                 renameat, unlink, unlinkat, linkat, fwrite,
 *                                 fflush, fclose (64-bit names count as theirs)
 *   TAVRELLE_FAIL_AT=<k>          the k-th such call is the first to fail (1)
 *   TAVRELLE_FAIL_TIMES=<n>       that many fail from there, 0 for all (1)
 *   TAVRELLE_FAIL_ERRNO=<e>       the error number they fail with (EIO)
 *   TAVRELLE_FAIL_AFTER_BYTES=<b> instead of counting calls, a reading call
 *                                 fails once b bytes have come through it;
 *                                 the call that reaches the mark stops there
 *   TAVRELLE_COUNT_TO=<path>      at exit, appends "<name> <calls>" for each
 *                                 call above that the program made
 * A call is added by a wrapper that asks Decide() first and, when told to,
 * fails as that call does; the real one is looked up in LookUpCalls(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef ssize_t (*TRead)(int, void*, size_t);
typedef ssize_t (*TPread)(int, void*, size_t, off_t);
typedef size_t (*TFread)(void*, size_t, size_t, FILE*);
typedef int (*TPthreadCreate)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static struct {
    char call[64];
    long at, times;
    int error;
    long long afterBytes; /* < 0: count calls */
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
                                       "linkat",    "fwrite",    "fflush", "fclose"};
enum { kCountedCalls = sizeof kCounted / sizeof kCounted[0] };
static atomic_long made[kCountedCalls];

static void Count(const char* name) {
    for (int i = 0; i < kCountedCalls; ++i)
        if (strcmp(kCounted[i], name) == 0) atomic_fetch_add(&made[i], 1);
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
    return k >= plan.at && (plan.times == 0 || k < plan.at + plan.times);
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

int open(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    FAIL_OR("open", REAL(open, int (*)(const char*, int, ...))(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    FAIL_OR("open", REAL(open64, int (*)(const char*, int, ...))(path, flags, mode));
}

int openat(int folder, const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    FAIL_OR("openat", REAL(openat, int (*)(int, const char*, int, ...))(folder, path, flags, mode));
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    mode_t mode = ModeOf(flags, modes);
    va_end(modes);
    FAIL_OR("openat", REAL(openat64, int (*)(int, const char*, int, ...))(folder, path, flags, mode));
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

int fallocate(int fd, int mode, off_t at, off_t size) {
    FAIL_OR("fallocate", REAL(fallocate, int (*)(int, int, off_t, off_t))(fd, mode, at, size));
}

int fallocate64(int fd, int mode, off_t at, off_t size) {
    FAIL_OR("fallocate", REAL(fallocate64, int (*)(int, int, off_t, off_t))(fd, mode, at, size));
}

int flock(int fd, int operation) { FAIL_OR("flock", REAL(flock, int (*)(int, int))(fd, operation)); }
int fchmod(int fd, mode_t mode) { FAIL_OR("fchmod", REAL(fchmod, int (*)(int, mode_t))(fd, mode)); }

int fchown(int fd, uid_t owner, gid_t group) {
    FAIL_OR("fchown", REAL(fchown, int (*)(int, uid_t, gid_t))(fd, owner, group));
}

int rename(const char* from, const char* to) {
    FAIL_OR("rename", REAL(rename, int (*)(const char*, const char*))(from, to));
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    FAIL_OR("renameat", REAL(renameat, int (*)(int, const char*, int, const char*))(fromFolder, from, toFolder, to));
}

int unlink(const char* path) { FAIL_OR("unlink", REAL(unlink, int (*)(const char*))(path)); }

int unlinkat(int folder, const char* path, int flags) {
    FAIL_OR("unlinkat", REAL(unlinkat, int (*)(int, const char*, int))(folder, path, flags));
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    FAIL_OR("linkat",
            REAL(linkat, int (*)(int, const char*, int, const char*, int))(fromFolder, from, toFolder, to, flags));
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
