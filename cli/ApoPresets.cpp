#include "ApoPresets.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "ParametricPresets.h"
#include "PresetText.h"
#include "TextFile.h"

namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;
constexpr int kMaxIncludeDepth = 8;
constexpr unsigned kMaxChannel = 32;

// Channels a line applies to; none: every channel.
using TSelection = std::optional<std::set<unsigned>>;

struct TEntry {
    std::optional<TParametricFilter> filter;
    std::vector<TCurvePoint> curve;
    TSelection channels;
};

struct TConfigReader {
    std::vector<TEntry> entries;
    TSelection selection;
    std::optional<double> preamp;
    std::vector<std::string> notes;
    std::vector<std::string> reading;  // the files being read, outermost first
    bool located = false;              // the reason names its file and line already

    bool Read(const std::string& text, const std::string& source, std::string& reason);
    bool Line(const std::string& line, const std::string& where, bool& inRewHeader, std::string& why);
    bool Include(const std::string& name, const std::string& source, std::string& why);
};

bool Refuse(std::string& why, std::string text) {
    why = std::move(text);
    return false;
}

// "Filter:", "Filter 1:", "Filter  12:": the command's name, or "" when the line is none.
std::string CommandOf(const std::string& line) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return "";
    auto words = Tokens(line.substr(0, colon));
    if (words.empty() || words.size() > 2) return "";
    for (char c : words[0])
        if (!std::isalpha(static_cast<unsigned char>(c))) return "";
    if (words.size() == 2 && !(SameWord(words[0], "filter") && words[1].find_first_not_of("0123456789") == std::string::npos))
        return "";
    return words[0];
}

bool IsKnownCommand(const std::string& command) {
    for (const char* known : {"preamp", "filter", "graphiceq", "include", "channel"})
        if (SameWord(command, known)) return true;
    return false;
}

// A comma is a decimal mark, as Equalizer APO reads it.
bool ParseValue(std::string token, double& value) {
    std::replace(token.begin(), token.end(), ',', '.');
    return ParseWhole(token, value) && std::isfinite(value);
}

// A frequency such as REW writes thousands ("1,250" or "1.250" Hz): three
// decimals after a mark in five or more characters are a thousands group.
bool ParseFrequency(std::string token, double& value) {
    if (!ParseValue(token, value)) return false;
    if (token.size() >= 5 && token.find_first_of("eE") == std::string::npos &&
        (token[token.size() - 4] == '.' || token[token.size() - 4] == ','))
        value *= 1000;
    return true;
}

// "GraphicEQ: 20 -3.1; 31 2.0; ...": frequency and gain pairs, rising in frequency.
bool ParseCurve(const std::string& line, std::vector<TCurvePoint>& curve, std::string& reason) {
    std::istringstream items(line.substr(line.find(':') + 1));
    for (std::string item; std::getline(items, item, ';');) {
        auto tokens = Tokens(item);
        if (tokens.empty()) continue;
        TCurvePoint point{};
        if (tokens.size() != 2 || !ParseWhole(tokens[0], point.frequency) || !ParseWhole(tokens[1], point.gain) ||
            !(point.frequency > 0) || !std::isfinite(point.frequency) || !std::isfinite(point.gain)) {
            return Refuse(reason, Quoted(WithoutSpaces(item)) + " is not a frequency in Hz and a gain in dB");
        }
        if (!curve.empty() && !(point.frequency > curve.back().frequency))
            return Refuse(reason, "the frequencies must rise (" + tokens[0] + " Hz after " +
                                      ShortNumber(curve.back().frequency) + " Hz)");
        curve.push_back(point);
    }
    return !curve.empty() || Refuse(reason, "the GraphicEQ line gives no points");
}

struct TKindName {
    const char* name;
    TFilterKind kind;
};
constexpr TKindName kKinds[] = {
    {"PK", TFilterKind::Peaking},    {"PEQ", TFilterKind::Peaking},  {"Modal", TFilterKind::Peaking},
    {"LS", TFilterKind::LowShelf},   {"LSC", TFilterKind::LowShelf}, {"HS", TFilterKind::HighShelf},
    {"HSC", TFilterKind::HighShelf}, {"LP", TFilterKind::LowPass},   {"LPQ", TFilterKind::LowPass},
    {"HP", TFilterKind::HighPass},   {"HPQ", TFilterKind::HighPass}, {"BP", TFilterKind::BandPass},
    {"NO", TFilterKind::Notch},      {"AP", TFilterKind::AllPass},
};

bool IsShelf(TFilterKind kind) { return kind == TFilterKind::LowShelf || kind == TFilterKind::HighShelf; }

// What a filter line gives beside its kind.
struct TFilterWords {
    std::optional<double> fc, gain, q, octaves, slopeDb;
};

// "LSC 12 dB", "LS 6dB": a shelf's slope in dB, right after the kind; at moves past it.
bool ParseSlope(const std::vector<std::string>& words, std::size_t& at, TFilterWords& given, std::string& why) {
    std::string slope = words[at];
    bool joined = slope.size() > 2 && SameWord(slope.substr(slope.size() - 2), "db");
    if (joined) slope.resize(slope.size() - 2);
    double dbPerOctave = 0;
    if (!ParseValue(slope, dbPerOctave)) return true;
    if (!(dbPerOctave > 0 && dbPerOctave <= 12)) return Refuse(why, "a shelf's slope is from 0 to 12 dB");
    given.slopeDb = dbPerOctave;
    at += (joined || at + 1 >= words.size() || !SameWord(words[at + 1], "db")) ? 1 : 2;
    return true;
}

// Fc F Hz, Gain G dB, Q Q and BW Oct N, in any order.
bool ParseKeys(const std::vector<std::string>& words, std::size_t at, TFilterWords& given, std::string& why) {
    for (; at < words.size(); ++at) {
        const std::string& key = words[at];
        bool bandwidth = SameWord(key, "bw") && at + 1 < words.size() && SameWord(words[at + 1], "oct");
        if (bandwidth) ++at;
        bool isFc = SameWord(key, "fc");
        double value = 0;
        if (at + 1 >= words.size() || !(isFc ? ParseFrequency(words[at + 1], value) : ParseValue(words[at + 1], value)))
            return Refuse(why, Quoted(key) + " has no number after it");
        ++at;
        if (isFc) given.fc = value;
        else if (SameWord(key, "gain")) given.gain = value;
        else if (SameWord(key, "q")) given.q = value;
        else if (bandwidth) given.octaves = value;
        else return Refuse(why, Quoted(key) + " is not Fc, Gain, Q or BW Oct");
        if (at + 1 < words.size() && (SameWord(words[at + 1], "hz") || SameWord(words[at + 1], "db"))) ++at;
    }
    return true;
}

// Equalizer APO's rules: a shelf takes its Q, else its slope (S = dB / 12),
// else S = 0.9; LS and HS given a Q or a slope name the corner frequency,
// moved to the cookbook's midpoint by 10^(|gain| / 80 / S); pass filters
// and band-pass default to Q 0.707, a notch to Q 30; a peaking filter and
// an all-pass need a Q or a width.
bool MakeFilter(const TKindName& kind, const TFilterWords& given, TParametricFilter& filter, std::string& why) {
    filter.kind = kind.kind;
    bool hasWidth = given.q || given.octaves;
    if (!given.fc || !(*given.fc > 0 && *given.fc < kPresetEvaluationRate / 2))
        return Refuse(why, "the filter needs Fc, a frequency below 24000 Hz");
    filter.frequency = *given.fc;
    bool takesGain = kind.kind == TFilterKind::Peaking || IsShelf(kind.kind) || kind.kind == TFilterKind::BandPass;
    if (!given.gain && (kind.kind == TFilterKind::Peaking || IsShelf(kind.kind)))
        return Refuse(why, std::string("a ") + kind.name + " filter needs a Gain");
    filter.gainDb = takesGain ? given.gain.value_or(0) : 0;
    if (std::fabs(filter.gainDb) > 200) return Refuse(why, "a filter's gain is within -200 to 200 dB");
    if ((given.q && !(*given.q > 0 && *given.q <= 100)) || (given.octaves && !(*given.octaves > 0 && *given.octaves <= 10)))
        return Refuse(why, "Q is above 0 and at most 100, a bandwidth at most 10 octaves");
    if (!hasWidth && (kind.kind == TFilterKind::Peaking || kind.kind == TFilterKind::AllPass))
        return Refuse(why, std::string("a ") + kind.name + " filter needs Q or BW Oct");
    filter.q = given.q.value_or(kind.kind == TFilterKind::Notch ? 30 : 0.7071067811865476);
    if (!IsShelf(kind.kind)) {
        filter.octaves = given.q ? 0 : given.octaves.value_or(0);
        return true;
    }
    if (!given.q) filter.shelfSlope = given.slopeDb ? *given.slopeDb / 12 : 0.9;
    bool corner = std::strlen(kind.name) == 2 && (given.q || given.slopeDb);
    if (corner) {
        double A = std::pow(10.0, filter.gainDb / 40);
        double s = given.q ? 1 / ((1 / (*given.q * *given.q) - 2) / (A + 1 / A) + 1) : filter.shelfSlope;
        double factor = std::pow(10.0, std::fabs(filter.gainDb) / 80 / s);
        filter.frequency = kind.kind == TFilterKind::LowShelf ? filter.frequency * factor : filter.frequency / factor;
    }
    return true;
}

// The words after "Filter N:": ON|OFF, the kind, then its values.
bool ParseFilter(const std::vector<std::string>& words, std::optional<TParametricFilter>& parsed, std::string& why) {
    if (words.empty() || !(SameWord(words[0], "on") || SameWord(words[0], "off")))
        return Refuse(why, "a filter begins with ON or OFF");
    if (SameWord(words[0], "off") || (words.size() >= 2 && SameWord(words[1], "none"))) return true;
    if (words.size() < 2) return Refuse(why, "the filter has no kind");
    const TKindName* kind = nullptr;
    for (const TKindName& known : kKinds)
        if (SameWord(words[1], known.name)) kind = &known;
    if (!kind)
        return Refuse(why, Quoted(words[1]) + " filters are not read (PK, LS, LSC, HS, HSC, LP, LPQ, HP, HPQ, BP, NO, AP)");
    TFilterWords given;
    std::size_t at = 2;
    if (at < words.size() && IsShelf(kind->kind) && !ParseSlope(words, at, given, why)) return false;
    TParametricFilter filter;
    if (!ParseKeys(words, at, given, why) || !MakeFilter(*kind, given, filter, why)) return false;
    parsed = filter;
    return true;
}

const char* const kChannelNames[] = {"L", "R", "C", "SUB", "RL", "RR", "SL", "SR"};

bool ParseChannels(const std::vector<std::string>& words, TSelection& selection, std::string& why) {
    if (words.size() == 1 && SameWord(words[0], "all")) {
        selection.reset();
        return true;
    }
    if (words.empty()) return Refuse(why, "Channel: names no channel");
    std::set<unsigned> channels;
    for (const std::string& word : words) {
        unsigned number = 0;
        int index = -1;
        for (int i = 0; i < 8; ++i)
            if (SameWord(word, kChannelNames[i])) index = i;
        if (SameWord(word, "lfe")) index = 3;
        if (index >= 0) channels.insert(unsigned(index));
        else if (ParseWhole(word, number) && number >= 1 && number <= kMaxChannel) channels.insert(number - 1);
        else return Refuse(why, Quoted(word) + " is not a channel (L R C SUB LFE RL RR SL SR, 1 to 32, or all)");
    }
    selection = channels;
    return true;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool TConfigReader::Include(const std::string& name, const std::string& source, std::string& why) {
    if (name.empty()) return Refuse(why, "Include: names no file");
    std::string path = name[0] == '/' ? name : FolderOf(source) + name;
    char resolved[PATH_MAX];
    std::string identity = realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    if (std::find(reading.begin(), reading.end(), identity) != reading.end())
        return Refuse(why, "Include: " + name + " is already being read (an Include loop)");
    if (int(reading.size()) > kMaxIncludeDepth)
        return Refuse(why, "Include: more than " + std::to_string(kMaxIncludeDepth) + " files deep");
    // A FIFO or a terminal could keep the tool waiting for ever.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Refuse(why, "Include: " + name + " is not a regular file");
    std::string text, reason;
    if (!ReadTextFile(path, kMaxConfigBytes, "a preset file", text, reason)) return Refuse(why, "Include: " + reason);
    TSelection outer = selection;
    reading.push_back(identity);
    bool read = Read(text, path, reason);
    reading.pop_back();
    selection = outer;
    if (!read) why = reason;
    return read;
}

bool TConfigReader::Line(const std::string& line, const std::string& where, bool& inRewHeader, std::string& why) {
    std::string source = where.substr(0, where.rfind(':'));
    std::string command = CommandOf(line);
    if (inRewHeader && !SameWord(command, "filter")) return true;
    inRewHeader = false;
    if (command.empty()) return Refuse(why, Quoted(WithoutSpaces(line)) + " is not an Equalizer APO command");
    auto words = Tokens(line.substr(line.find(':') + 1));
    if (SameWord(command, "graphiceq")) {
        TEntry entry{std::nullopt, {}, selection};
        if (!ParseCurve(line, entry.curve, why)) return false;
        entries.push_back(std::move(entry));
        return true;
    }
    if (SameWord(command, "filter")) {
        TEntry entry{std::nullopt, {}, selection};
        if (!ParseFilter(words, entry.filter, why)) return false;
        if (entry.filter) entries.push_back(std::move(entry));
        return true;
    }
    if (SameWord(command, "preamp")) {
        double gain = 0;
        if (words.empty() || !ParseValue(words[0], gain) || words.size() > 2 ||
            (words.size() == 2 && !SameWord(words[1], "db")))
            return Refuse(why, "Preamp: takes a gain in dB");
        if (selection) {
            notes.push_back(where + ": a Preamp within a Channel: section is not applied (one gain serves all channels)");
            return true;
        }
        preamp = preamp.value_or(0) + gain;
        return true;
    }
    if (SameWord(command, "channel")) return ParseChannels(words, selection, why);
    if (SameWord(command, "include")) {
        std::string name = line.substr(line.find(':') + 1);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t\r") + 1);
        return Include(name, source, why);
    }
    notes.push_back(where + ": '" + command + ":' is not applied (only Preamp, Filter, GraphicEQ, Channel and Include are)");
    return true;
}

bool TConfigReader::Read(const std::string& text, const std::string& source, std::string& reason) {
    std::istringstream lines(text);
    int lineNumber = 0;
    bool inRewHeader = false;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Tokens(line).empty()) continue;
        if (lineNumber == 1 || (!inRewHeader && entries.empty()))
            if (WithoutSpaces(line) == "Filter Settings file") {
                inRewHeader = true;
                continue;
            }
        std::string why;
        if (!Line(line, source + ":" + std::to_string(lineNumber), inRewHeader, why)) {
            // An error inside an included file already names that file and line.
            reason = located ? why : source + ":" + std::to_string(lineNumber) + ": " + why;
            located = true;
            return false;
        }
    }
    return true;
}

bool Applies(const TEntry& entry, std::optional<unsigned> channel) {
    if (!entry.channels) return true;
    return channel && entry.channels->count(*channel);
}

TFilterChain ChainFor(const std::vector<TEntry>& entries, std::optional<unsigned> channel) {
    TFilterChain chain;
    for (const TEntry& entry : entries) {
        if (!Applies(entry, channel)) continue;
        if (entry.filter) chain.filters.push_back(*entry.filter);
        else chain.curves.push_back(entry.curve);
    }
    return chain;
}

std::string ChannelName(unsigned channel) {
    return channel < 8 ? std::string("channel ") + kChannelNames[channel] : "channel " + std::to_string(channel + 1);
}

std::string FilterLine(int number, const TParametricFilter& filter) {
    char line[128];
    std::snprintf(line, sizeof line, "Filter %d: ON PK Fc %g Hz Gain %.4f dB Q %.2f\n", number, filter.frequency,
                  filter.gainDb, filter.q);
    return line;
}

}  // namespace

bool IsApoConfigText(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (WithoutSpaces(line) == "Filter Settings file" || IsKnownCommand(CommandOf(line))) return true;
    }
    return false;
}

bool ParseApoConfig(const std::string& text, const std::string& source, TPresetSettings& settings,
                    std::string& reason) {
    TConfigReader reader;
    reader.reading.push_back(source);
    if (!reader.Read(text, source, reason)) return false;
    if (reader.entries.empty() && !reader.preamp) {
        reason = source + ": gives no filter, GraphicEQ line or Preamp";
        return false;
    }
    TPresetSettings parsed;
    parsed.preampDb = reader.preamp;
    TFilterChain common = ChainFor(reader.entries, std::nullopt);
    parsed.levels = common.Empty() ? kFlatLevels : ChainLevels(common, parsed.notes, source);
    std::set<unsigned> own;
    for (const TEntry& entry : reader.entries)
        if (entry.channels) own.insert(entry.channels->begin(), entry.channels->end());
    for (unsigned channel : own)
        parsed.channelLevels[channel] = ChainLevels(ChainFor(reader.entries, channel), parsed.notes, source + ": " + ChannelName(channel));
    parsed.notes.insert(parsed.notes.end(), reader.notes.begin(), reader.notes.end());
    settings = std::move(parsed);
    return true;
}

std::string FormatApoText(const TPresetSettings& settings) {
    std::string text =
        "# Tavrelle's nine bands as Equalizer APO filters: peaking filters at the\n"
        "# band centres whose cascade gives each band's gain at its centre (48 kHz).\n";
    if (settings.preampDb) {
        char line[64];
        std::snprintf(line, sizeof line, "Preamp: %.2f dB\n", *settings.preampDb);
        text += line;
    }
    const auto common = LevelGains(settings.levels);
    int number = 0;
    for (const auto& filter : BandFilters(common)) text += FilterLine(++number, filter);
    for (const auto& [channel, levels] : settings.channelLevels) {
        auto own = LevelGains(levels);
        for (int band = 0; band < kBandCount; ++band) own[band] -= common[band];
        text += "Channel: " + std::to_string(channel + 1) + "\n";
        for (const auto& filter : BandFilters(own)) text += FilterLine(++number, filter);
    }
    return text;
}
