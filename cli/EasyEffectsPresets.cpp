#include "EasyEffectsPresets.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "ParametricPresets.h"
#include "PresetText.h"

namespace {

using nlohmann::json;

bool Refuse(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

// The chain's plugins in the order it runs them: "plugins_order", else
// every key that names a plugin. Output first, else input.
const json* FindChain(const json& preset) {
    for (const char* name : {"output", "input"}) {
        auto found = preset.find(name);
        if (found != preset.end() && found->is_object()) return &*found;
    }
    return nullptr;
}

std::vector<std::string> PluginOrder(const json& chain) {
    std::vector<std::string> order;
    auto listed = chain.find("plugins_order");
    if (listed != chain.end() && listed->is_array()) {
        for (const json& name : *listed)
            if (name.is_string()) order.push_back(name.get<std::string>());
        return order;
    }
    for (auto item = chain.begin(); item != chain.end(); ++item)
        if (item->is_object()) order.push_back(item.key());
    return order;
}

bool IsEqualizer(const std::string& plugin) { return plugin == "equalizer" || plugin.starts_with("equalizer#"); }

struct TBandType {
    const char* name;
    TFilterKind kind;
};
constexpr TBandType kTypes[] = {
    {"Bell", TFilterKind::Peaking},        {"Lo-shelf", TFilterKind::LowShelf},  {"Low-shelf", TFilterKind::LowShelf},
    {"Hi-shelf", TFilterKind::HighShelf},  {"High-shelf", TFilterKind::HighShelf}, {"Lo-pass", TFilterKind::LowPass},
    {"Low-pass", TFilterKind::LowPass},    {"Hi-pass", TFilterKind::HighPass},   {"High-pass", TFilterKind::HighPass},
    {"Band-pass", TFilterKind::BandPass},  {"Notch", TFilterKind::Notch},        {"All-pass", TFilterKind::AllPass},
    {"Allpass", TFilterKind::AllPass},
};

double NumberOr(const json& object, const char* key, double otherwise) {
    auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : otherwise;
}

std::string TextOr(const json& object, const char* key, const char* otherwise) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : otherwise;
}

bool ReadSide(const json& side, int bands, const std::string& source, const std::string& where, TFilterChain& chain,
              std::vector<std::string>& notes, std::string& reason) {
    for (int index = 0; index < bands; ++index) {
        std::string key = "band" + std::to_string(index);
        auto found = side.find(key);
        if (found == side.end()) continue;
        const json& band = *found;
        if (!band.is_object()) return Refuse(reason, where + "." + key + " is not an object");
        std::string type = TextOr(band, "type", "Bell");
        auto mute = band.find("mute");
        if (SameWord(type, "off") || (mute != band.end() && mute->is_boolean() && mute->get<bool>())) continue;
        const TBandType* known = nullptr;
        for (const TBandType& candidate : kTypes)
            if (SameWord(type, candidate.name)) known = &candidate;
        if (!known) {
            notes.push_back(source + ": " + where + "." + key + ": a " + type + " band is not applied");
            continue;
        }
        TParametricFilter filter;
        filter.kind = known->kind;
        filter.frequency = NumberOr(band, "frequency", 0);
        filter.gainDb = NumberOr(band, "gain", 0);
        filter.q = NumberOr(band, "q", 0.7071067811865476);
        if (!(filter.frequency > 0 && filter.frequency < kPresetEvaluationRate / 2) || !(filter.q > 0) ||
            !std::isfinite(filter.gainDb) || std::fabs(filter.gainDb) > 200)
            return Refuse(reason, where + "." + key + ": needs a frequency below 24000 Hz, a q above 0 and a gain within 200 dB");
        std::string slope = TextOr(band, "slope", "x1");
        int repeats = slope.size() == 2 && slope[0] == 'x' && slope[1] >= '1' && slope[1] <= '4' ? slope[1] - '0' : 1;
        bool pass = filter.kind == TFilterKind::LowPass || filter.kind == TFilterKind::HighPass;
        for (int i = 0; i < (pass ? repeats : 1); ++i) chain.filters.push_back(filter);
    }
    return true;
}

json BellBands(const std::array<double, kBandCount>& gains) {
    json side = json::object();
    int index = 0;
    for (const TParametricFilter& filter : BandFilters(gains)) {
        side["band" + std::to_string(index++)] = {
            {"frequency", filter.frequency}, {"gain", std::round(filter.gainDb * 1e4) / 1e4},
            {"mode", "RLC (BT)"}, {"mute", false}, {"q", filter.q}, {"slope", "x1"}, {"solo", false},
            {"type", "Bell"}};
    }
    return side;
}

}  // namespace

bool IsJsonText(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

bool ParseEasyEffectsPreset(const std::string& text, const std::string& source, TPresetSettings& settings,
                            std::string& reason) {
    json preset = json::parse(text, nullptr, false);
    if (preset.is_discarded()) return Refuse(reason, source + ": not a preset: looks like JSON, but it does not parse");
    const json* chain = preset.is_object() ? FindChain(preset) : nullptr;
    std::vector<const json*> equalizers;
    std::vector<std::string> notes;
    for (const std::string& plugin : chain ? PluginOrder(*chain) : std::vector<std::string>{}) {
        auto found = chain->find(plugin);
        if (found == chain->end() || !found->is_object()) continue;
        if (IsEqualizer(plugin)) equalizers.push_back(&*found);
        else notes.push_back(source + ": EasyEffects' " + plugin + " is not applied (only its equalizers are)");
    }
    if (equalizers.empty()) return Refuse(reason, source + ": not a preset: looks like JSON without an equalizer");
    TFilterChain left, right;
    double gain = 0;
    bool splitChannels = false;
    for (const json* equalizer : equalizers) {
        // EasyEffects has at most 32 bands; a wild count reads them all.
        double count = NumberOr(*equalizer, "num-bands", 32);
        int bands = count >= 0 && count <= 32 ? int(count) : 32;
        auto split = equalizer->find("split-channels");
        bool splitHere = split != equalizer->end() && split->is_boolean() && split->get<bool>();
        splitChannels = splitChannels || splitHere;
        for (auto [name, side] : {std::pair{"left", &left}, {"right", &right}}) {
            // Unsplit, the left bands serve both channels.
            auto bandsOf = equalizer->find(splitHere ? name : "left");
            if (bandsOf == equalizer->end() || !bandsOf->is_object())
                return Refuse(reason, source + ": the equalizer has no '" + name + "' bands");
            if (!ReadSide(*bandsOf, bands, source, std::string(name), *side, notes, reason)) {
                reason = source + ": " + reason;
                return false;
            }
        }
        gain += NumberOr(*equalizer, "input-gain", 0) + NumberOr(*equalizer, "output-gain", 0);
    }
    TPresetSettings parsed;
    // EasyEffects writes both gains always; 0 dB sets nothing.
    if (gain != 0) parsed.preampDb = gain;
    parsed.levels = left.Empty() ? kFlatLevels : ChainLevels(left, parsed.notes, splitChannels ? source + ": left" : source);
    if (splitChannels) {
        TBandLevels rightLevels = right.Empty() ? kFlatLevels : ChainLevels(right, parsed.notes, source + ": right");
        if (rightLevels != parsed.levels) parsed.channelLevels[1] = rightLevels;
    }
    for (const std::string& note : notes) parsed.notes.push_back(note);
    settings = std::move(parsed);
    return true;
}

bool FormatEasyEffectsText(const TPresetSettings& settings, std::string& text, std::string& reason) {
    for (const auto& [channel, levels] : settings.channelLevels)
        if (channel > 1) return Refuse(reason, "an EasyEffects preset holds a left and a right channel only");
    auto levelsOf = [&](unsigned channel) {
        auto found = settings.channelLevels.find(channel);
        return found == settings.channelLevels.end() ? settings.levels : found->second;
    };
    json equalizer = {
        {"balance", 0.0},       {"bypass", false},        {"input-gain", settings.preampDb.value_or(0.0)},
        {"left", BellBands(LevelGains(levelsOf(0)))},    {"mode", "IIR"},
        {"num-bands", kBandCount}, {"output-gain", 0.0},  {"pitch-left", 0.0}, {"pitch-right", 0.0},
        {"right", BellBands(LevelGains(levelsOf(1)))},   {"split-channels", !settings.channelLevels.empty()},
    };
    json preset = {{"output", {{"blocklist", json::array()}, {"equalizer#0", equalizer},
                               {"plugins_order", json::array({"equalizer#0"})}}}};
    text = preset.dump(4) + "\n";
    return true;
}
