// Programs run as child processes, never through a shell: the arguments
// go as given, standard output and error are captured, and a child still
// running at its time limit is killed and fails the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "ScratchDir.h"

namespace testsupport {

struct TChildOptions {
    std::string workingFolder = {};              // empty: the test's own
    std::optional<std::string> input = {};       // standard input; /dev/null without
    std::optional<std::uint64_t> fileSizeLimit = {};  // RLIMIT_FSIZE in bytes
    // RLIMIT_NOFILE, soft and hard: the descriptors the child may hold open;
    // it then starts with no others than 0, 1, 2 (and 3 with pipeOnFd3).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> openFileLimit = {};
    // RLIMIT_AS in bytes: a sanitizer's runtime reserves far more, so a
    // test that sets it skips under one.
    std::optional<std::uint64_t> addressSpaceLimit = {};
    // Standard input, output and error on a pseudo-terminal; out then
    // holds everything the child wrote there.
    bool onTerminal = false;
    // Gives the child a pipe as descriptor 3 (name it "/dev/fd/3") and
    // counts what arrives, keeping nothing but the head.
    bool pipeOnFd3 = false;
    std::size_t pipedHeadBytes = 44;  // kept of what arrives there: a WAVE header
    // Standard input a pipe fed with input, so it is read strictly in order.
    bool inputThroughPipe = false;
    // Standard input from, or standard output to, this file, opened as the
    // shell's < and 1<> do (never truncated); out then stays empty.
    std::string inputFrom = {};
    std::string outputTo = {};
    // Standard output appended to this file, as the shell's >> does.
    std::string appendTo = {};
    // Standard output a pipe read into out; or one whose reader has gone
    // before the child starts.
    bool outputThroughPipe = false;
    bool outputReaderGone = false;
    int secondsAllowed = 120;
    // The user and group the child becomes before it starts the program,
    // with no supplementary groups (only root may give these).
    std::optional<std::pair<uid_t, gid_t>> runAs = {};
};

struct TChildResult {
    bool exited = false;  // false when ended by a signal or the time limit
    int status = -1;      // exit status when exited
    int signal = 0;       // the signal that ended it otherwise
    bool timedOut = false;
    std::string out, err;
    std::uint64_t pipedBytes = 0;
    TBytes pipedHead;  // the first pipedHeadBytes, a WAVE header's worth unless told
};

// A running child; killed and reaped if it is still running at the end.
class TChild {
public:
    // argv[0] is the program: a path, or a name looked up on PATH.
    TChild(std::vector<std::string> argv, const TChildOptions& options = {},
           std::source_location caller = std::source_location::current());
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    void Signal(int number) const;
    // Waits for the child to end, or kills it at the time limit; once.
    TChildResult Wait();

private:
    void Drain(std::chrono::milliseconds wait, std::vector<char>& chunk, TChildResult& result);
    void StartFeeder(int ends[2]);

    std::vector<std::string> argv_;
    TChildOptions options_;
    std::source_location caller_;
    std::chrono::steady_clock::time_point deadline_;
    TScratchDir capture_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int terminal_ = -1;  // the pseudo-terminal's master side
    int pipe_ = -1;      // the read end of descriptor 3
    int outPipe_ = -1;   // the read end of standard output
    pid_t feeder_ = -1;  // writes the input into the pipe of standard input
};

TChildResult Run(std::vector<std::string> argv, const TChildOptions& options = {},
                 std::source_location caller = std::source_location::current());

// The built tavrelle-cli.
std::string ToolPath();
// Runs tavrelle-cli with these arguments.
TChildResult RunTool(const std::vector<std::string>& args, const TChildOptions& options = {},
                     std::source_location caller = std::source_location::current());

}  // namespace testsupport
