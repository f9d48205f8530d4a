// One run from the chosen names to the closed view.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Bands.h"
#include "DataResult.h"
#include "JobView.h"
#include "MinimumPhase.h"
#include "RiffWave.h"
#include "WaveInput.h"

// Classic: the 64 taps of the windowed program, padded to whole blocks.
// Precise: the long filter that follows the levels, no delay, no padding.
enum class TFilterDesignKind { Classic, Precise };

// Where the run reads and writes and with which band levels; the windowed
// program fills it from its session, the command-line tool from its options.
struct TJobRequest {
    std::string inputPath;
    std::string outputPath;
    // Descriptors already open to use instead of the names (-1: open the
    // name); the names then only label them.
    int inputDescriptor = -1;
    int outputDescriptor = -1;
    // The caller's own refusal of the output name (the windowed program
    // refuses a file dialog's pattern): the run stops where it would open
    // the output, as for a name that cannot be opened.
    bool outputNameRefused = false;
    TBandLevels levels = kFlatLevels;
    // Threads that filter the data; the output is the same for any count.
    unsigned threads = 1;
    // The canonical 44-byte header only, as the windowed program reads;
    // false reads the chunks of a RIFF/WAVE file as other programs write it.
    bool strictReading = true;
    // The output reaches the disk before the run ends (fsync).
    bool sync = true;
    TFilterDesignKind design = TFilterDesignKind::Classic;
    // The precise design's phase; the classic design has only its own.
    TFilterPhase phase = TFilterPhase::Linear;
    // Channels with levels of their own, by index from 0; the others take levels.
    std::map<unsigned, TBandLevels> channelLevels = {};
    // An overall gain in dB, applied in the same pass; 0 leaves it out.
    double preampDb = 0.0;
    // A first reading of a regular input finds the filtered peak; the run
    // then lowers the gain just enough that no sample is held at the edge
    // of the range (float: none beyond full scale).
    bool headroom = false;
};

// Reads the input's header by the chosen reading: the warning that refuses
// the input, or null, and in reason why it refuses ("no data chunk",
// "12-bit PCM"; empty for an input that could not be read). The format line
// is left empty when the input is no WAVE file; it is shown even for a
// format that is then refused. Skip keeps none of the other chunks.
const char* ReadInputHeader(std::FILE* in, bool strictReading, TRiffWave& wave, std::string& formatLine,
                            std::string* reason = nullptr, TChunkKeeping keeping = TChunkKeeping::Keep);

// What the system says of an error number, e.g. "No space left on device".
std::string ErrorText(int error);
// Why a run failed, beside its warning: "<ErrorText>: <file name>", either
// part left out when it is not known.
std::string FailureReason(int error, const std::string& name);
// The same of a refusal's reason: "<why>: <file name>".
std::string FailureReason(const std::string& why, const std::string& name);

// What a run leaves to whoever asked for it.
struct TRunResult {
    // The output was written completely and is in place.
    bool written = false;
    // What the reading found, once the input's header was read as a WAVE
    // file (its format line shown), even for a format then refused.
    std::optional<TWaveInput> input;
    // What the data phase did, as far as it came.
    TDataResult data;
    // The warning that ended a run not written, and why (as shown).
    const char* warning = nullptr;
    std::string reason;
    // What --headroom took off the gain, in dB (0 or less).
    double loweredDb = 0.0;

    // Samples of the output's data, every channel counted.
    std::uint64_t OutputSamples() const { return input ? data.framesWritten * input->channels : 0; }
};

// The whole run, from the painter's preparation to the view's close; every
// failure has been shown.
TRunResult RunJob(TJobView& view, const TJobRequest& request);
