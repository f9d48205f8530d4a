// The inputs of a batch and the names of their outputs below --output-dir:
// a file INPUT keeps its file name, a folder INPUT (with -r) its files'
// paths below it; with --parents each keeps the whole path as given too, as
// cp --parents does.
#pragma once

#include <string>
#include <vector>

// The names -r takes below a folder, by extension in any case; every other
// file there is left out (cover art, playlists, text).
inline constexpr const char* kAudioExtensions[] = {".wav", ".wave", ".flac", ".aif", ".aiff", ".aifc", ".w64",
                                                   ".caf", ".ogg",  ".oga",  ".opus", ".mp3"};
bool HasAudioExtension(const std::string& name);

// The output's name for an input's name (a path below the batch's folder,
// or a file name): with typeExtension empty the input's name as it is; else
// the last component's extension replaced by typeExtension ("flac" or
// ".flac"), or added when it has none: OutputNameFor("a/01.wav", "flac") is
// "a/01.flac". A --type that asks another format passes its extension here.
std::string OutputNameFor(const std::string& inputName, const std::string& typeExtension);

struct TBatchInput {
    std::string path;        // as given, or the folder given joined with the path below it
    std::string outputName;  // below the output folder
};

struct TBatchNaming {
    std::string outputDir;
    bool recursive = false;  // -r: a folder INPUT stands for the files below it
    bool parents = false;    // --parents: an output keeps its input's path as given
    std::string typeExtension = {};  // the extension of the outputs' format; empty: the inputs' own
};

// Every INPUT given: a file as it is; a folder, with recursive, walked for
// the files HasAudioExtension takes, in name order. Links are followed,
// but not one to a folder that holds it (by device and inode): a link back
// up makes no loop. Hidden files and folders (the tool's temporaries among
// them), recovery files and the output folder itself are left out. False
// with a reason for a folder without recursive, one that cannot be read, or
// with parents a path that climbs above where it starts ("../a.wav").
bool CollectBatchInputs(const std::vector<std::string>& given, const TBatchNaming& naming,
                        std::vector<TBatchInput>& inputs, std::string& reason);

// "" when every output is its input's own; else why two inputs cannot both
// run, naming both and the output they would share.
std::string SharedOutput(const std::vector<TBatchInput>& inputs, const std::string& outputDir);

// DIR/name, DIR's trailing slashes left out ("/" stays "/").
std::string OutputPathBelow(const std::string& outputDir, const std::string& outputName);
