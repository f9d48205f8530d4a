#include "Presets.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <strings.h>

#include "ApoPresets.h"
#include "CurvePresets.h"
#include "EasyEffectsPresets.h"
#include "OutputFile.h"
#include "ParametricPresets.h"
#include "PresetText.h"
#include "TextFile.h"

namespace {

constexpr std::size_t kMaxPresetBytes = 64 * 1024;

const std::vector<TPreset> kPresets = {
    {"flat", "every band at 0 dB", kFlatLevels},
    {"bass-boost", "lows up, from +9.1 dB at 31 Hz to 0 dB at 500 Hz", {{12, 20, 30, 40, 50, 50, 50, 50, 50}}},
    {"treble-boost", "highs up, from 0 dB at 500 Hz to +8.4 dB at 8 kHz", {{50, 50, 50, 50, 50, 40, 30, 20, 15}}},
    {"loudness", "lows and highs up for quiet listening", {{15, 25, 38, 48, 50, 50, 46, 35, 25}}},
    {"voice", "speech forward: lows cut, 500 Hz to 2 kHz up", {{75, 65, 55, 45, 38, 35, 38, 50, 65}}},
};

bool EndsWithUnit(std::string& token, const char* unit) {
    std::size_t n = std::strlen(unit);
    if (token.size() < n || strncasecmp(token.c_str() + token.size() - n, unit, n) != 0) return false;
    token.resize(token.size() - n);
    return true;
}

bool IsUnit(const std::vector<std::string>& tokens, std::size_t at, const char* unit) {
    return at < tokens.size() && strcasecmp(tokens[at].c_str(), unit) == 0;
}

// The band whose centre the token names ("1000", "1000Hz", "1k", "1kHz"); -1 if none.
int BandOfFrequency(std::string token) {
    EndsWithUnit(token, "hz");
    double scale = EndsWithUnit(token, "k") ? 1000.0 : 1.0;
    double frequency = 0;
    if (!ParseWhole(token, frequency)) return -1;
    for (int band = 0; band < kBandCount; ++band)
        if (frequency * scale == kBandCentres[band]) return band;
    return -1;
}

// One band line: FREQUENCY [Hz] then GAIN dB or POSITION.
bool ParseBandLine(const std::vector<std::string>& tokens, int& band, std::int16_t& level, std::string& reason) {
    band = BandOfFrequency(tokens[0]);
    if (band < 0) {
        reason = "'" + tokens[0] + "' is not a band frequency (" + BandCentreList(" or ") + " Hz)";
        return false;
    }
    std::size_t at = IsUnit(tokens, 1, "hz") ? 2 : 1;
    if (at >= tokens.size()) {
        reason = "band " + std::to_string(int(kBandCentres[band])) + " Hz has no gain or position";
        return false;
    }
    const std::string& written = tokens[at++];
    std::string value = written;
    bool isGain = EndsWithUnit(value, "db");
    if (!isGain && IsUnit(tokens, at, "db")) {
        isGain = true;
        ++at;
    }
    if (at < tokens.size()) {
        reason = "unexpected '" + tokens[at] + "' after the value";
        return false;
    }
    if (isGain) {
        double gain = 0;
        if (!ParseWhole(value, gain) || !(std::fabs(gain) <= kMaxGain)) {
            reason = "'" + written + "' is not a gain from -12 to 12 dB";
            return false;
        }
        level = GainToLevel(gain);
        return true;
    }
    int position = 0;
    if (!ParseWhole(value, position) || position < 0 || position > kBottomLevel) {
        reason = "'" + value + "' is not a position from 0 to 100 (write 'dB' after a gain)";
        return false;
    }
    level = std::int16_t(position);
    return true;
}

std::string MissingBands(const int (&lineOfBand)[kBandCount]) {
    std::string missing;
    for (int band = 0; band < kBandCount; ++band) {
        if (lineOfBand[band]) continue;
        if (!missing.empty()) missing += ", ";
        missing += std::to_string(int(kBandCentres[band]));
    }
    return missing;
}

}  // namespace

const std::vector<TPreset>& BuiltInPresets() { return kPresets; }

const TPreset* FindBuiltInPreset(const std::string& name) {
    for (const TPreset& preset : kPresets)
        if (name == preset.name) return &preset;
    return nullptr;
}

namespace {

// Tavrelle's own lines: each band's centre and a gain or a position.
bool ParseBandLines(const std::string& text, const std::string& source, TBandLevels& levels, std::string& reason) {
    TBandLevels parsed{};
    int lineOfBand[kBandCount] = {};
    std::istringstream lines(text);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        auto tokens = Tokens(line);
        if (tokens.empty()) continue;
        int band = -1;
        std::int16_t level = kFlatLevel;
        std::string why;
        if (!ParseBandLine(tokens, band, level, why)) {
            reason = source + ":" + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        if (lineOfBand[band]) {
            reason = source + ":" + std::to_string(lineNumber) + ": band " + std::to_string(int(kBandCentres[band])) +
                     " Hz is given twice (first on line " + std::to_string(lineOfBand[band]) + ")";
            return false;
        }
        lineOfBand[band] = lineNumber;
        parsed[band] = level;
    }
    std::string missing = MissingBands(lineOfBand);
    if (!missing.empty()) {
        reason = source + ": no line for the band(s) " + missing + " Hz (a preset names all nine bands)";
        return false;
    }
    levels = parsed;
    return true;
}

// What a file that is no preset seems to be, or "" when it may be one gone wrong.
std::string LooksLike(const std::string& text) {
    if (text.starts_with("RIFF") || text.starts_with("RF64")) return "not a preset: looks like a WAVE audio file";
    if (text.starts_with("fLaC") || text.starts_with("OggS") || text.starts_with("ID3"))
        return "not a preset: looks like a compressed audio file";
    if (text.find('\0') != std::string::npos) return "not a preset: looks like binary data";
    return "";
}

bool ParseAudacityText(const std::string& text, const std::string& source, const std::string& curveName,
                       TPresetSettings& settings, std::string& reason) {
    TFilterChain chain;
    chain.curves.emplace_back();
    if (!ParseAudacityCurves(text, source, curveName, chain.curves.back(), reason)) return false;
    TPresetSettings parsed;
    parsed.levels = ChainLevels(chain, parsed.notes, source);
    settings = std::move(parsed);
    return true;
}

}  // namespace

bool ParsePresetText(const std::string& text, const std::string& source, TPresetSettings& settings,
                     std::string& reason, const std::string& curveName) {
    // Editors on some systems begin a UTF-8 file with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string unmarked = text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
    if (IsAudacityCurveText(unmarked)) return ParseAudacityText(unmarked, source, curveName, settings, reason);
    if (!curveName.empty()) {
        reason = source + ": --preset-curve picks a curve of an Audacity curve file, and this is none";
        return false;
    }
    std::string looks = LooksLike(unmarked);
    if (!looks.empty()) {
        reason = source + ": " + looks;
        return false;
    }
    if (IsJsonText(unmarked)) return ParseEasyEffectsPreset(unmarked, source, settings, reason);
    if (IsApoConfigText(unmarked)) return ParseApoConfig(unmarked, source, settings, reason);
    TPresetSettings parsed;
    if (!ParseBandLines(unmarked, source, parsed.levels, reason)) return false;
    settings = std::move(parsed);
    return true;
}

bool LoadPreset(const std::string& nameOrFile, TPresetSettings& settings, std::string& reason,
                const std::string& curveName) {
    const TPreset* preset = FindBuiltInPreset(nameOrFile);
    if (preset && !curveName.empty()) {
        reason = "--preset-curve picks a curve of an Audacity curve file, not of the built-in preset " + nameOrFile;
        return false;
    }
    if (preset) {
        settings = TPresetSettings{};
        settings.levels = preset->levels;
        return true;
    }
    std::string text;
    if (!ReadTextFile(nameOrFile, kMaxPresetBytes, "a preset file", text, reason)) return false;
    return ParsePresetText(text, nameOrFile, settings, reason, curveName);
}

bool ParsePresetText(const std::string& text, const std::string& source, TBandLevels& levels,
                     std::string& reason, const std::string& curveName) {
    TPresetSettings settings;
    if (!ParsePresetText(text, source, settings, reason, curveName)) return false;
    levels = settings.levels;
    return true;
}

bool LoadPreset(const std::string& nameOrFile, TBandLevels& levels, std::string& reason,
                const std::string& curveName) {
    TPresetSettings settings;
    if (!LoadPreset(nameOrFile, settings, reason, curveName)) return false;
    levels = settings.levels;
    return true;
}

std::string FormatPresetText(const TBandLevels& levels) {
    std::string text =
        "# Tavrelle equalizer preset: one line per band, its centre in Hz and\n"
        "# a gain from -12 to 12 dB (\"dB\" after it) or a slider position 0..100.\n";
    for (int band = 0; band < kBandCount; ++band) {
        char line[64];
        std::snprintf(line, sizeof line, "%-5d Hz  %+6.2f dB   # position %d\n", int(kBandCentres[band]),
                      LevelToGain(levels[band]), levels[band]);
        text += line;
    }
    return text;
}

std::string FormatGraphicEqText(const TBandLevels& levels) {
    std::string text = "GraphicEQ:";
    for (int band = 0; band < kBandCount; ++band) {
        char point[32];
        std::snprintf(point, sizeof point, "%s %d %.2f", band ? ";" : "", int(kBandCentres[band]),
                      LevelToGain(levels[band]));
        text += point;
    }
    return text + "\n";
}

// With a Preamp line, and a GraphicEQ line for each channel of its own
// that adds what it differs by (GraphicEQ lines in a chain add up).
std::string FormatGraphicEqText(const TPresetSettings& settings) {
    std::string text;
    if (settings.preampDb) {
        char line[64];
        std::snprintf(line, sizeof line, "Preamp: %.2f dB\n", *settings.preampDb);
        text += line;
    }
    text += FormatGraphicEqText(settings.levels);
    for (const auto& [channel, levels] : settings.channelLevels) {
        text += "Channel: " + std::to_string(channel + 1) + "\nGraphicEQ:";
        for (int band = 0; band < kBandCount; ++band) {
            char point[48];
            std::snprintf(point, sizeof point, "%s %d %.2f", band ? ";" : "", int(kBandCentres[band]),
                          LevelToGain(levels[band]) - LevelToGain(settings.levels[band]));
            text += point;
        }
        text += "\n";
    }
    return text;
}

bool SavePreset(const std::string& path, const TPresetSettings& settings, std::string& reason,
                TPresetFormat format) {
    std::string text;
    if (format == TPresetFormat::Tavrelle && (settings.preampDb || !settings.channelLevels.empty())) {
        reason = "--preset-format tavrelle holds nine bands only, not a preamp or channels of their own "
                 "(graphiceq, apo and easyeffects do)";
        return false;
    }
    switch (format) {
        case TPresetFormat::Tavrelle: text = FormatPresetText(settings.levels); break;
        case TPresetFormat::GraphicEq: text = FormatGraphicEqText(settings); break;
        case TPresetFormat::Apo: text = FormatApoText(settings); break;
        case TPresetFormat::EasyEffects:
            if (!FormatEasyEffectsText(settings, text, reason)) return false;
            break;
        case TPresetFormat::Pipewire:
            // Written with the response it loads (PipewireConfig.h).
            reason = "--preset-format pipewire is written beside --save-ir";
            return false;
    }
    return WriteTextFile(path, text, reason);
}

bool SavePreset(const std::string& path, const TBandLevels& levels, std::string& reason, TPresetFormat format) {
    TPresetSettings settings;
    settings.levels = levels;
    return SavePreset(path, settings, reason, format);
}
