// tavrelle-cli run with one kind of call made to fail, through the
// preloaded library built from FailCalls.c.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"

namespace testsupport {

struct TFailPlan {
    const char* call = "";      // one of those FailCalls.c names
    long at = 1;                // the first call that fails
    long times = 1;             // how many fail from there; 0: every one
    int error = EIO;
    long long afterBytes = -1;  // >= 0: a reading call fails past that many bytes instead
    const char* countTo = "";   // where the calls made are counted at exit, if anywhere
    int flags = 0;              // open and openat count only with all these flags
    // The signal that meets the call numbered signalAt (open and openat):
    // "before" it is made, "after" it returned, or "elsewhere", taken by
    // another thread while it is made.
    int signal = 0;
    long signalAt = 1;
    const char* signalWhen = "before";
    // Every fallocate fails with this besides (EOPNOTSUPP: ext2), 0: none.
    int noRoomAside = 0;
    // The process is killed just before the killAt-th call of killCall.
    const char* killCall = "";
    long killAt = 0;
};

#ifdef TAVRELLE_SANITIZED
constexpr std::string_view kSanitizers = TAVRELLE_SANITIZED;
#else
constexpr std::string_view kSanitizers = "";
#endif

// AddressSanitizer takes a library preloaded before its runtime once told
// not to check the order; ThreadSanitizer is not asked to.
inline bool CanPreload() { return kSanitizers.find("thread") == std::string_view::npos; }

inline std::string AddressSanitizerOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given ? given : "") + ":verify_asan_link_order=0";
}

inline TChildResult RunToolFailing(const TFailPlan& plan, const std::vector<std::string>& args,
                                   const TChildOptions& options = {},
                                   std::source_location caller = std::source_location::current()) {
    std::vector<std::string> argv = {"env",
                                     std::string("LD_PRELOAD=") + TAVRELLE_FAIL_CALLS_PATH,
                                     std::string("TAVRELLE_FAIL_CALL=") + plan.call,
                                     "TAVRELLE_FAIL_AT=" + std::to_string(plan.at),
                                     "TAVRELLE_FAIL_TIMES=" + std::to_string(plan.times),
                                     "TAVRELLE_FAIL_ERRNO=" + std::to_string(plan.error),
                                     "TAVRELLE_FAIL_AFTER_BYTES=" + std::to_string(plan.afterBytes),
                                     std::string("TAVRELLE_COUNT_TO=") + plan.countTo,
                                     "TAVRELLE_FAIL_FLAGS=" + std::to_string(plan.flags),
                                     "TAVRELLE_SIGNAL=" + std::to_string(plan.signal),
                                     "TAVRELLE_SIGNAL_AT=" + std::to_string(plan.signalAt),
                                     std::string("TAVRELLE_SIGNAL_WHEN=") + plan.signalWhen,
                                     "TAVRELLE_NO_ROOM_ASIDE=" + std::to_string(plan.noRoomAside),
                                     std::string("TAVRELLE_KILL_CALL=") + plan.killCall,
                                     "TAVRELLE_KILL_AT=" + std::to_string(plan.killAt),
                                     AddressSanitizerOptions(),
                                     ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(std::move(argv), options, caller);
}

}  // namespace testsupport
