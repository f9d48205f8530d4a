// Equalizer APO's configuration text, which AutoEq (FixedBandEQ.txt,
// ParametricEQ.txt, GraphicEQ.txt) and Room EQ Wizard's filter-settings
// export also write: Preamp, Filter, GraphicEQ, Channel and Include lines.
#pragma once

#include <string>

#include "Presets.h"

// A text with a line that begins with one of those commands, or REW's
// "Filter Settings file" title.
bool IsApoConfigText(const std::string& text);

// Filters of the kinds PK/PEQ/Modal, LS/LSC, HS/HSC, LP/LPQ, HP/HPQ, BP,
// NO and AP (with Fc, Gain, Q, "BW Oct", or a shelf slope "LSC 12 dB"),
// read by Equalizer APO's rules (see MakeFilter), OFF filters passed over;
// Preamp lines add; Include names a file beside source (eight deep at
// most, a regular file, never one already being read); Channel selects
// channels (L R C SUB/LFE RL RR SL SR, or numbers from 1, or all) for the
// lines after it, which give those channels settings of their own. Other
// commands (Device, Copy, Delay, Convolution...) are not applied and said
// so in a note. A bad line is refused with source and line.
bool ParseApoConfig(const std::string& text, const std::string& source, TPresetSettings& settings,
                    std::string& reason);

// Preamp and nine PK filters at the band centres (see BandFilters), then a
// "Channel: N" section for each channel of its own, whose filters add to
// the first nine what that channel differs by.
std::string FormatApoText(const TPresetSettings& settings);
