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

#include "CurvePresets.h"
#include "OutputFile.h"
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

template <typename Number>
bool ParseWhole(std::string text, Number& value) {
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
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

std::vector<std::string> Tokens(const std::string& line) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    return tokens;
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

bool ReadWholeFile(const std::string& path, std::string& text, std::string& reason) {
    errno = 0;
    TInputFile in = OpenInputFile(path);
    if (!in) {
        reason = path + ": cannot be opened";
        if (errno) reason += std::string(": ") + std::strerror(errno);
        return false;
    }
    text.assign(kMaxPresetBytes + 1, '\0');
    std::size_t got = std::fread(text.data(), 1, text.size(), in.stream());
    bool failed = std::ferror(in.stream());
    text.resize(got);
    if (failed) reason = path + ": cannot be read";
    if (got > kMaxPresetBytes) reason = path + ": too large for a preset file";
    return reason.empty();
}

std::string WithoutSpaces(const std::string& item) {
    auto tokens = Tokens(item);
    std::string joined;
    for (const auto& token : tokens) {
        if (!joined.empty()) joined += ' ';
        joined += token;
    }
    return joined;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool StartsWithWord(const std::string& line, const char* word) {
    std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && strncasecmp(line.c_str() + first, word, std::strlen(word)) == 0;
}

// "GraphicEQ: 20 -3.1; 31 2.0; ...": frequency and gain pairs, rising in frequency.
bool ParseCurve(const std::string& line, std::vector<TCurvePoint>& curve, std::string& reason) {
    std::string pairs = line.substr(line.find(':') + 1);
    std::istringstream items(pairs);
    for (std::string item; std::getline(items, item, ';');) {
        auto tokens = Tokens(item);
        if (tokens.empty()) continue;
        TCurvePoint point{};
        if (tokens.size() != 2 || !ParseWhole(tokens[0], point.frequency) || !ParseWhole(tokens[1], point.gain) ||
            !(point.frequency > 0) || !std::isfinite(point.frequency) || !std::isfinite(point.gain)) {
            reason = WithoutSpaces(item);
            reason.insert(0, 1, '\'');
            reason += "' is not a frequency in Hz and a gain in dB";
            return false;
        }
        if (!curve.empty() && !(point.frequency > curve.back().frequency)) {
            reason = "the frequencies must rise (";
            reason += tokens[0];
            reason += " Hz after " + Number(curve.back().frequency) + " Hz)";
            return false;
        }
        curve.push_back(point);
    }
    if (curve.empty()) reason = "the GraphicEQ line gives no points";
    return !curve.empty();
}

// An Equalizer APO or AutoEq file: its GraphicEQ line; a Preamp line and
// comments are passed over.
bool ParseGraphicEqText(const std::string& text, const std::string& source, TBandLevels& levels,
                        std::string& reason) {
    std::istringstream lines(text);
    int lineNumber = 0, curveLine = 0;
    std::vector<TCurvePoint> curve;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        if (Tokens(line).empty() || StartsWithWord(line, "preamp:")) continue;
        std::string why;
        if (!StartsWithWord(line, "graphiceq:")) why = "only a GraphicEQ line (and a Preamp line) is read here";
        else if (curveLine) why = "a second GraphicEQ line (the first is on line " + std::to_string(curveLine) + ")";
        else if (ParseCurve(line, curve, why)) curveLine = lineNumber;
        if (!why.empty()) {
            reason = source + ":" + std::to_string(lineNumber) + ": " + why;
            return false;
        }
    }
    levels = CurveLevels(curve);
    return true;
}

bool IsGraphicEqText(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (StartsWithWord(line, "graphiceq:")) return true;
    return false;
}

}  // namespace

const std::vector<TPreset>& BuiltInPresets() { return kPresets; }

const TPreset* FindBuiltInPreset(const std::string& name) {
    for (const TPreset& preset : kPresets)
        if (name == preset.name) return &preset;
    return nullptr;
}

bool ParsePresetText(const std::string& text, const std::string& source, TBandLevels& levels,
                     std::string& reason, const std::string& curveName) {
    TBandLevels parsed{};
    int lineOfBand[kBandCount] = {};
    // Editors on some systems begin a UTF-8 file with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::string unmarked = text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
    if (IsAudacityCurveText(unmarked)) return ParseAudacityCurves(unmarked, source, curveName, levels, reason);
    if (!curveName.empty()) {
        reason = source + ": --preset-curve picks a curve of an Audacity curve file, and this is none";
        return false;
    }
    if (IsGraphicEqText(unmarked)) {
        TBandLevels curveLevels{};
        if (!ParseGraphicEqText(unmarked, source, curveLevels, reason)) return false;
        levels = curveLevels;
        return true;
    }
    std::istringstream lines(unmarked);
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

bool LoadPreset(const std::string& nameOrFile, TBandLevels& levels, std::string& reason,
                const std::string& curveName) {
    const TPreset* preset = FindBuiltInPreset(nameOrFile);
    if (preset && !curveName.empty()) {
        reason = "--preset-curve picks a curve of an Audacity curve file, not of the built-in preset " + nameOrFile;
        return false;
    }
    if (preset) {
        levels = preset->levels;
        return true;
    }
    std::string text;
    if (!ReadWholeFile(nameOrFile, text, reason)) return false;
    return ParsePresetText(text, nameOrFile, levels, reason, curveName);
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

bool SavePreset(const std::string& path, const TBandLevels& levels, std::string& reason, TPresetFormat format) {
    return WriteTextFile(path, format == TPresetFormat::GraphicEq ? FormatGraphicEqText(levels) : FormatPresetText(levels),
                         reason);
}
