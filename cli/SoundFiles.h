// The formats other than WAVE, through libsndfile: an input is decoded into
// an unnamed temporary WAVE file, the run filters that as any WAVE input
// into another, and that is encoded into the output. WAVE in and WAVE out
// is the run alone, as the windowed program's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ProcessingRun.h"

// The --type names: wav flac aiff w64 caf ogg opus mp3.
const std::vector<std::string>& SoundTypeNames();
// The file name extension of a --type name ("flac", "aiff", "ogg"), empty
// for a name that is none; for an output name that --type maps.
std::string SoundTypeExtension(const std::string& type);

// The quality a lossy output is encoded at: libsndfile's compression level,
// 0 (best) to 1 (smallest), for Vorbis, Opus and MP3 (about 150, 140 and
// 128 kbit/s on stereo pink noise at 48 kHz).
inline constexpr double kVorbisCompressionLevel = 0.4;
inline constexpr double kOpusCompressionLevel = 0.75;
inline constexpr double kMp3CompressionLevel = 0.2;

struct TFormatChoice {
    std::string type;  // a --type name, or empty: the output name's extension, else the input's
    bool quiet = false;
};

// The run of any format libsndfile or the WAVE reading takes.
TRunResult RunAnyFormatJob(TJobView& view, const TJobRequest& request, const TFormatChoice& choice);

// --info of an input that is no WAVE file but which libsndfile reads: its
// lines, or nothing when libsndfile does not read it either.
std::optional<std::string> SoundFileInfo(const std::string& path);
