// tavrelle-cli run with one kind of call made to fail, through the
// preloaded library built from FailCalls.c.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace testsupport {

struct TFailPlan {
    const char* call = "";      // read, pread, fread, pthread_create
    long at = 1;                // the first call that fails
    long times = 1;             // how many fail from there; 0: every one
    int error = EIO;
    long long afterBytes = -1;  // >= 0: a reading call fails past that many bytes instead
};

// A sanitizer's runtime must be the first library loaded: nothing may be
// preloaded before it.
inline bool CanPreload() {
#ifdef TAVRELLE_SANITIZED
    return false;
#else
    return true;
#endif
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
                                     ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(std::move(argv), options, caller);
}

}  // namespace testsupport
