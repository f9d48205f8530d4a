/* Makes one kind of call fail, for a program run with LD_PRELOAD set to
 * this library. The environment says which and when:
 *   TAVRELLE_FAIL_CALL=<name>     the call: read, pread, fread or pthread_create
 *   TAVRELLE_FAIL_AT=<k>          the k-th such call is the first to fail (1)
 *   TAVRELLE_FAIL_TIMES=<n>       that many fail from there, 0 for all (1)
 *   TAVRELLE_FAIL_ERRNO=<e>       the error number they fail with (EIO)
 *   TAVRELLE_FAIL_AFTER_BYTES=<b> instead of counting calls, a reading call
 *                                 fails once b bytes have come through it;
 *                                 the call that reaches the mark stops there
 * A call is added by a wrapper that asks Decide() first and, when told to,
 * fails as that call does; the real one is looked up in LookUpCalls(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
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
