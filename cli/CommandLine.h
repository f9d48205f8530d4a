// The command-line tool's options, parsed into a run request.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "EqualizerJob.h"

struct TCliOptions {
    TJobRequest request;
    bool quiet = false;
};

// Parses the arguments. Returns the exit status when the tool is done
// already (0 after --help or --version, 2 after bad usage with a one-line
// reason on err); nothing otherwise, with options filled for the run.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCliOptions& options,
                                    std::ostream& out, std::ostream& err);

// Nine comma-separated values; false with a reason on a bad list.
bool ParseLevelList(const std::string& text, std::int16_t (&levels)[kBandCount], std::string& reason);
bool ParseGainList(const std::string& text, std::int16_t (&levels)[kBandCount], std::string& reason);
