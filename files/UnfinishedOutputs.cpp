#include "UnfinishedOutputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// A slot is claimed (filling) by one thread, which writes the folder and the
// name and then shows it (pending) before creating the file, and marks it
// created once the open returned. Everything a handler reads is atomic.
enum TSlotState : int { kSlotFree, kSlotFilling, kSlotPending, kSlotCreated };
constexpr int kSlots = 2048;  // -j takes at most 1024 runs
constexpr int kNameWords = 3;
static_assert(kTemporaryNameLength < kNameWords * sizeof(std::uint64_t));

struct TSlot {
    std::atomic<int> state{kSlotFree};
    std::atomic<pid_t> owner{0};
    std::atomic<int> folder{-1};
    std::atomic<std::uint64_t> name[kNameWords] = {};
};
TSlot slots[kSlots];
std::atomic<bool> stopping{false};
std::atomic<int> copies{0};
thread_local int ownCopies = 0;
thread_local sigset_t maskBeforeCopy;

// Sleeps in small steps until the condition holds or the time is up.
template <typename Condition>
void WaitUntil(Condition condition, int milliseconds) {
    const timespec step = {0, 1000000};
    for (int waited = 0; !condition() && waited < milliseconds; ++waited) nanosleep(&step, nullptr);
}

void StoreName(TSlot& slot, const char* name) {
    std::uint64_t words[kNameWords] = {};
    std::memcpy(words, name, std::strlen(name));
    for (int i = 0; i < kNameWords; ++i) slot.name[i].store(words[i], std::memory_order_relaxed);
}

void LoadName(const TSlot& slot, char (&name)[kNameWords * sizeof(std::uint64_t) + 1]) {
    std::uint64_t words[kNameWords];
    for (int i = 0; i < kNameWords; ++i) words[i] = slot.name[i].load(std::memory_order_relaxed);
    std::memcpy(name, words, sizeof words);
    name[sizeof words] = '\0';
}

// The signals a copy into an existing file holds back: all that end the
// process except the faults, which cannot wait.
void AsynchronousEndingSignals(sigset_t& set);

}  // namespace

int ReserveUnfinishedName(int folder, const char* name) {
    if (std::strlen(name) >= kNameWords * sizeof(std::uint64_t)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int i = 0; i < kSlots && !stopping.load(); ++i) {
        TSlot& slot = slots[i];
        int expected = kSlotFree;
        if (!slot.state.compare_exchange_strong(expected, kSlotFilling)) continue;
        slot.owner.store(gettid());
        slot.folder.store(folder);
        StoreName(slot, name);
        slot.state.store(kSlotPending);
        // Either the handler sees this slot pending, or this sees the stop.
        if (!stopping.load()) return i;
        slot.state.store(kSlotFree);
        break;
    }
    errno = stopping.load() ? EINTR : EMFILE;
    return -1;
}

void MarkUnfinishedNameCreated(int slot) {
    if (slot >= 0) slots[slot].state.store(kSlotCreated);
}

void ForgetUnfinishedName(int slot) {
    if (slot >= 0) slots[slot].state.store(kSlotFree);
}

bool BeginFinalCopy() {
    sigset_t ending;
    AsynchronousEndingSignals(ending);
    pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeCopy);
    ++ownCopies;
    copies.fetch_add(1);
    if (!stopping.load()) return true;
    EndFinalCopy();
    errno = EINTR;
    return false;
}

void EndFinalCopy() {
    copies.fetch_sub(1);
    --ownCopies;
    pthread_sigmask(SIG_SETMASK, &maskBeforeCopy, nullptr);
}

void StopNewOutputs() { stopping.store(true); }

void RemoveUnfinishedOutputs() {
    WaitUntil([] { return copies.load() - ownCopies <= 0; }, 10000);
    pid_t self = gettid();
    for (auto& slot : slots) {
        // A file being created on another thread is waited for; one being
        // created on this thread may or may not exist yet.
        if (slot.owner.load() != self) WaitUntil([&] { return slot.state.load() != kSlotPending; }, 1000);
        int state = slot.state.load();
        if (state != kSlotPending && state != kSlotCreated) continue;
        char name[kNameWords * sizeof(std::uint64_t) + 1];
        LoadName(slot, name);
        unlinkat(slot.folder.load(), name, 0);
    }
}

namespace {

// Faults too: the unfinished outputs go, and the process still ends by the
// fault (and dumps its core). Under a sanitizer the faults stay its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRELLE_FAULTS_TO_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAVRELLE_FAULTS_TO_SANITIZER 1
#endif
#endif

#ifdef TAVRELLE_FAULTS_TO_SANITIZER
constexpr int kFaults[] = {0};
#else
constexpr int kFaults[] = {SIGILL, SIGTRAP, SIGFPE, SIGSEGV, SIGBUS, SIGSYS, 0};
#endif
constexpr int kAsynchronous[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGABRT,   SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM,
                                 SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, 0};
constexpr int kMaxSignals = 128;
int coveredSignals[kMaxSignals + 1];

void AsynchronousEndingSignals(sigset_t& set) {
    sigemptyset(&set);
    for (const int* s = kAsynchronous; *s; ++s) sigaddset(&set, *s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
}

void EndBySignal(int signal) {
    StopNewOutputs();
    RemoveUnfinishedOutputs();
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void FillCoveredSignals() {
    int n = 0;
    for (const int* s = kAsynchronous; *s; ++s) coveredSignals[n++] = *s;
    for (const int* s = kFaults; *s; ++s) coveredSignals[n++] = *s;
    for (int s = SIGRTMIN; s <= SIGRTMAX && n < kMaxSignals; ++s) coveredSignals[n++] = s;
    coveredSignals[n] = 0;
}

}  // namespace

const int* OutputCleanupSignals() {
    if (!coveredSignals[0]) FillCoveredSignals();
    return coveredSignals;
}

void InstallOutputCleanup() {
    struct sigaction action = {};
    action.sa_handler = EndBySignal;
    sigfillset(&action.sa_mask);
    // One call a signal, and a second only for one found ignored, which is
    // put back. Blocked meanwhile: one of those that comes in between is
    // discarded as ignored, never taken for the end of the run.
    sigset_t all, mask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &mask);
    for (const int* s = OutputCleanupSignals(); *s; ++s) {
        struct sigaction before;
        if (sigaction(*s, &action, &before) == 0 && before.sa_handler == SIG_IGN) sigaction(*s, &before, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

bool IsTemporaryName(const std::string& name) {
    std::size_t prefix = std::strlen(kTemporaryPrefix);
    if (name.size() != kTemporaryNameLength || name.compare(0, prefix, kTemporaryPrefix) != 0) return false;
    for (std::size_t i = prefix; i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}
