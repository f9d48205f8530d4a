// The command-line tool's options, parsed into what the tool is to do.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "Presets.h"
#include "ProcessingRun.h"

struct TCliOptions {
    TJobRequest request;        // the levels, and the names of a one-file run
    bool oneFileRun = false;
    bool quiet = false;
    std::vector<std::string> batchInputs;
    std::vector<std::string> batchOutputNames;  // each input's output below outputDir
    std::string outputDir;      // non-empty for a batch
    bool recursive = false;     // -r: a folder INPUT of a batch stands for the audio files below it
    bool parents = false;       // --parents: a batch's output keeps its input's path as given
    bool skipExisting = false;  // -n: an output already there is left, its run skipped
    unsigned parallelRuns = 0;  // 0: one per core the tool may run on
    bool threadsGiven = false;  // --threads: a batch then filters each file on that many
    std::string plotPath;
    bool plotDesigns = false;     // the plot shows the target, classic and precise together
    std::uint32_t plotRate = 0; // 0: the one-file run's input rate
    std::string savePresetPath;
    std::string saveIrPath;     // --save-ir: the precise filter's impulse response
    std::uint32_t irRate = 0;   // 0: the one-file run's input rate
    TPresetFormat presetFormat = TPresetFormat::Tavrelle;
    std::string outputType;     // --type: the output's format, else its extension's or the input's
    std::string infoPath;
    std::string reportPath;     // --report: one JSON line per file run
    bool listPresets = false;
    std::vector<std::string> presetNotes;  // told on standard error once the options are checked
};

// Parses the arguments. Returns the exit status when the tool is done
// already (0 after --help or --version, 2 after bad usage with a one-line
// reason on err); nothing otherwise, with options filled for the run.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCliOptions& options,
                                    std::ostream& out, std::ostream& err);

// True when the run writes a file to standard output ("-"): nothing else
// may go there then.
bool WritesStandardOutput(const TCliOptions& options);

// Why a file the tool is to write or read cannot be, as it stands for a
// standard descriptor that was closed when the tool started (`>&-`): what
// goes there is lost. "" when none does.
std::string ClosedStreamRefusal(const TCliOptions& options);

// Nine comma-separated values; false with a reason on a bad list.
bool ParseLevelList(const std::string& text, TBandLevels& levels, std::string& reason);
bool ParseGainList(const std::string& text, TBandLevels& levels, std::string& reason);

// The one place a preset file's settings go into the request: its levels,
// its channels but those the request has levels for already, and its
// preamp unless --preamp was given.
void ApplyPresetSettings(const TPresetSettings& settings, bool preampGiven, TCliOptions& options);
// What --save-preset writes: the request's levels, channels and preamp.
TPresetSettings SettingsToSave(const TCliOptions& options);

// What a batch of these options runs.
TBatchRequest MakeBatchRequest(const TCliOptions& options);
