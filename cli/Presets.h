// Named band settings and the plain-text preset file: one line per band,
// its centre frequency and either a gain in dB or a slider position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bands.h"

struct TPreset {
    const char* name;
    const char* description;
    TBandLevels levels;
};

const std::vector<TPreset>& BuiltInPresets();
// Null when no built-in preset has that name.
const TPreset* FindBuiltInPreset(const std::string& name);

// Parses a preset file's text; source names it in the reason ("FILE:LINE: ...").
bool ParsePresetText(const std::string& text, const std::string& source, TBandLevels& levels,
                     std::string& reason);
// A built-in name, or else the name of a preset file.
bool LoadPreset(const std::string& nameOrFile, TBandLevels& levels, std::string& reason);

std::string FormatPresetText(const TBandLevels& levels);
// Written beside the name and renamed over it, like a run's output.
bool SavePreset(const std::string& path, const TBandLevels& levels, std::string& reason);
