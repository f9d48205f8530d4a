// Named band settings and the plain-text preset file: one line per band,
// its centre frequency and either a gain in dB or a slider position.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Bands.h"

struct TPreset {
    const char* name;
    const char* description;
    TBandLevels levels;
};

// What a preset file sets: nine bands, perhaps some channels their own, and
// perhaps an overall gain; notes are told on standard error (how far the
// nine bands follow the file's curve, a gain limited to the sliders' range).
struct TPresetSettings {
    TBandLevels levels = kFlatLevels;
    std::map<unsigned, TBandLevels> channelLevels = {};
    std::optional<double> preampDb;
    std::vector<std::string> notes = {};
};

const std::vector<TPreset>& BuiltInPresets();
// Null when no built-in preset has that name.
const TPreset* FindBuiltInPreset(const std::string& name);

// Parses a preset file's text; source names it in the reason ("FILE:LINE: ...").
// A text with a GraphicEQ line gives each band the curve's gain at its centre
// (linear in log10 frequency between points, the nearest end's outside them),
// within -12 to 12 dB and taken to the nearest position. A text that begins
// with a tag is read as Audacity's curves (see CurvePresets.h), curveName
// picking one of them.
bool ParsePresetText(const std::string& text, const std::string& source, TBandLevels& levels,
                     std::string& reason, const std::string& curveName = "");
// A built-in name, or else the name of a preset file.
bool LoadPreset(const std::string& nameOrFile, TBandLevels& levels, std::string& reason,
                const std::string& curveName = "");

// Tavrelle's own lines, or the one GraphicEQ line of Equalizer APO and AutoEq.
// Pipewire: a filter-chain configuration that loads --save-ir's response (PipewireConfig.h).
enum class TPresetFormat { Tavrelle, GraphicEq, Pipewire };

std::string FormatPresetText(const TBandLevels& levels);
// "GraphicEQ: 31 9.12; 62 7.20; ...": the nine band centres and their gains.
std::string FormatGraphicEqText(const TBandLevels& levels);
// Written beside the name and renamed over it, like a run's output.
bool SavePreset(const std::string& path, const TBandLevels& levels, std::string& reason,
                TPresetFormat format = TPresetFormat::Tavrelle);
