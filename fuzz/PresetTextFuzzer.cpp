// Fuzzes the preset readers (Tavrelle lines, Equalizer APO, AutoEq, REW,
// EasyEffects JSON, Audacity curves) with whatever text comes. Besides
// crashes, leaks and hangs it traps on a wrong outcome: a refusal without
// its reason, levels off the sliders, a channel past 32, a preamp that is
// not a number, or accepted settings that the apo writer's file does not
// read back to. Inputs that name Include are passed over: they would read
// the machine's files (a FIFO or a terminal could wait for ever).
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ApoPresets.h"
#include "Presets.h"

namespace {

bool NamesInclude(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.find("include") != std::string::npos;
}

bool OnTheSliders(const TBandLevels& levels) {
    for (auto level : levels)
        if (level < 0 || level > 100) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (NamesInclude(text)) return 0;
    TPresetSettings settings;
    std::string reason;
    if (!ParsePresetText(text, "fuzz.txt", settings, reason)) {
        if (reason.empty()) std::abort();
        return 0;
    }
    if (!OnTheSliders(settings.levels) || (settings.preampDb && !std::isfinite(*settings.preampDb))) std::abort();
    for (const auto& [channel, levels] : settings.channelLevels)
        if (channel >= 32 || !OnTheSliders(levels)) std::abort();
    TPresetSettings back;
    if (!ParsePresetText(FormatApoText(settings), "saved.txt", back, reason)) std::abort();
    if (back.levels != settings.levels || back.channelLevels != settings.channelLevels) std::abort();
    return 0;
}
