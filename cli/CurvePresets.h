// Presets taken from other programs' curves: each band gets the curve's
// gain at its centre.
#pragma once

#include <string>
#include <vector>

#include "Bands.h"

struct TCurvePoint {
    double frequency, gain;
};

// The levels of a curve whose frequencies rise: linear in log10 of the
// frequency between its points, the nearest end's gain outside them, held
// within -12 to 12 dB and taken to the nearest position.
TBandLevels CurveLevels(const std::vector<TCurvePoint>& curve);
// A curve's gain at a frequency: linear in log10 of the frequency between
// its points, the nearest end's gain outside them.
double CurveGain(const std::vector<TCurvePoint>& curve, double frequency);

// A text whose first thing is a tag ("<?xml", "<equalizationeffect"...).
bool IsAudacityCurveText(const std::string& text);

// Audacity's exported equalizer curves: <equalizationeffect> holding
// <curve name="..."> elements of <point f="HZ" d="DB"/>. The curve named
// curveName is used; without a name, the file's only curve. Anything else
// is refused with source and, where it has one, the line.
bool ParseAudacityCurves(const std::string& text, const std::string& source, const std::string& curveName,
                         std::vector<TCurvePoint>& curve, std::string& reason);
