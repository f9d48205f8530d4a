// Small fixtures for the reliability tests, on top of the shared ones: a
// fresh temporary folder per case, loud WAVE files, and the command-line
// tool run as a child process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EqualizerJob.h"
#include "TestSupport.h"

namespace reliability {

namespace fs = std::filesystem;

using TBytes = std::vector<std::uint8_t>;
using testsupport::HeaderBytes;
using testsupport::ReadBytes;
using testsupport::TRecordingView;
using testsupport::WriteBytes;


// A folder of its own, removed with everything in it at the end.
class TTempFolder : public testsupport::TScratchDir {
public:
    TTempFolder() : path_(path()) {}

    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The header followed by dataBytes bytes of a non-silent pattern.
TBytes WaveFile(const WaveHeader& header, std::size_t dataBytes);

// The names directly inside a folder (hidden ones included).
std::set<std::string> FolderNames(const fs::path& folder);

// The texts of the warnings a run showed, in order.
std::vector<std::string> Warnings(const TRecordingView& view);

// Runs RunJob on a fresh job, as the windowed program and the tool do.
bool RunOnce(const std::string& input, const std::string& output, TRecordingView& view,
             std::int16_t level = kFlatLevel);

struct TChildResult {
    bool exited = false;     // false when killed by a signal or the time limit
    int status = -1;         // exit status when exited
    int signal = 0;          // the signal that ended it otherwise
    bool timedOut = false;
    std::string out, err;
    // What the child wrote to descriptor 3 (a pipe), when asked for.
    std::uint64_t pipedBytes = 0;
    TBytes pipedHead;  // its first 44 bytes
};

struct TChildOptions {
    std::optional<std::uint64_t> fileSizeLimit;  // RLIMIT_FSIZE in bytes
    std::string workingFolder;                   // empty: the test's own
    int secondsAllowed = 120;
    // Gives the child a pipe as descriptor 3 (name it "/dev/fd/3") and
    // counts what arrives, keeping nothing but the head.
    bool pipeOnFd3 = false;
};

// Runs tavrelle-cli with the given arguments; standard output and error
// are captured through files in scratch.
TChildResult RunCli(const std::vector<std::string>& args, const fs::path& scratch,
                    const TChildOptions& options = {});

std::string CliPath();

}  // namespace reliability
