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

// Parses a preset file's text; source names it in the reason ("FILE:LINE: ...")
// and is the folder an Include line is found from. The kind is told from
// the content: EasyEffects JSON (EasyEffectsPresets.h), Audacity's curves
// (a text that begins with a tag, curveName picking one; CurvePresets.h),
// Equalizer APO, AutoEq and REW text (ApoPresets.h), else Tavrelle's own
// lines. Curves and filters give each band their response at its centre
// (filters evaluated as the Audio EQ Cookbook's biquads at 48 kHz, see
// ParametricPresets.h), within -12 to 12 dB and taken to the nearest
// position; the notes say which band was limited and how far the nine
// bands depart from the file's curve. A file that is none of these is
// refused saying what it looks like.
bool ParsePresetText(const std::string& text, const std::string& source, TPresetSettings& settings,
                     std::string& reason, const std::string& curveName = "");
// A built-in name, or else the name of a preset file.
bool LoadPreset(const std::string& nameOrFile, TPresetSettings& settings, std::string& reason,
                const std::string& curveName = "");
// The levels alone, for callers that have no use for the rest.
bool ParsePresetText(const std::string& text, const std::string& source, TBandLevels& levels,
                     std::string& reason, const std::string& curveName = "");
bool LoadPreset(const std::string& nameOrFile, TBandLevels& levels, std::string& reason,
                const std::string& curveName = "");

// Tavrelle's own lines; the one GraphicEQ line of Equalizer APO and AutoEq;
// Equalizer APO's Preamp and PK filters (AutoEq's FixedBandEQ form, with
// Channel sections); an EasyEffects output preset. Each reads back to the
// same settings (levels, preamp and channels where the format holds them).
// Pipewire: a filter-chain configuration that loads --save-ir's response
// (PipewireConfig.h), read by no one here.
enum class TPresetFormat {
    Tavrelle,
    GraphicEq,
    Apo,
    EasyEffects,
    Pipewire,
};

std::string FormatPresetText(const TBandLevels& levels);
// "GraphicEQ: 31 9.12; 62 7.20; ...": the nine band centres and their gains.
std::string FormatGraphicEqText(const TBandLevels& levels);
// Written beside the name and renamed over it, like a run's output. A
// format that cannot hold the settings' preamp or channels refuses them.
bool SavePreset(const std::string& path, const TPresetSettings& settings, std::string& reason,
                TPresetFormat format = TPresetFormat::Tavrelle);
bool SavePreset(const std::string& path, const TBandLevels& levels, std::string& reason,
                TPresetFormat format = TPresetFormat::Tavrelle);
