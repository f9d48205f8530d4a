#include "Presets.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <strings.h>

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

}  // namespace

const std::vector<TPreset>& BuiltInPresets() { return kPresets; }

const TPreset* FindBuiltInPreset(const std::string& name) {
    for (const TPreset& preset : kPresets)
        if (name == preset.name) return &preset;
    return nullptr;
}

bool ParsePresetText(const std::string& text, const std::string& source, TBandLevels& levels,
                     std::string& reason) {
    TBandLevels parsed{};
    int lineOfBand[kBandCount] = {};
    // Editors on some systems begin a UTF-8 file with a byte-order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::istringstream lines(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text);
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

bool LoadPreset(const std::string& nameOrFile, TBandLevels& levels, std::string& reason) {
    if (const TPreset* preset = FindBuiltInPreset(nameOrFile)) {
        levels = preset->levels;
        return true;
    }
    std::string text;
    if (!ReadWholeFile(nameOrFile, text, reason)) return false;
    return ParsePresetText(text, nameOrFile, levels, reason);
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

bool SavePreset(const std::string& path, const TBandLevels& levels, std::string& reason) {
    return WriteTextFile(path, FormatPresetText(levels), reason);
}
