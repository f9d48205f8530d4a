// EasyEffects' preset files (JSON): the equalizer of its output (or
// input) chain, "equalizer" or "equalizer#N", with its bands in "left" and
// "right", each a type, frequency, gain and q.
#pragma once

#include <string>

#include "Presets.h"

// A text that begins with '{' or '['.
bool IsJsonText(const std::string& text);

// Bell, Lo-shelf/Low-shelf, Hi-shelf/High-shelf, Lo-pass, Hi-pass,
// Band-pass, Notch and All-pass bands ("slope" x2..x4 repeats a pass
// filter), evaluated as cookbook biquads; muted and Off bands passed over,
// other types not applied and said so in a note, as are plugins that are
// not equalizers; several equalizers add up. "input-gain" and
// "output-gain" add up to the preamp (none when they come to 0 dB). With "split-channels" the right
// channel (1) has settings of its own where they differ from the left's.
bool ParseEasyEffectsPreset(const std::string& text, const std::string& source, TPresetSettings& settings,
                            std::string& reason);

// An output preset with one equalizer of nine Bell bands (see BandFilters);
// the preamp as its input gain; split channels when channel 0 or 1 has
// levels of its own. False with a reason when another channel has.
bool FormatEasyEffectsText(const TPresetSettings& settings, std::string& text, std::string& reason);
