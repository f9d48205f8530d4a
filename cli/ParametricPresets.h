// Parametric filters as equalizer programs write them (Equalizer APO,
// AutoEq, REW, EasyEffects), and the nine band settings they come to.
// Each filter is one biquad of the Audio EQ Cookbook (Robert
// Bristow-Johnson), the form those programs compute; a chain's response in
// dB is the sum of its filters' (a cascade) and of any curves beside them.
#pragma once

#include <string>
#include <vector>

#include "Bands.h"
#include "CurvePresets.h"

enum class TFilterKind { Peaking, LowShelf, HighShelf, LowPass, HighPass, BandPass, Notch, AllPass };

struct TParametricFilter {
    TFilterKind kind = TFilterKind::Peaking;
    double frequency = 1000;
    double gainDb = 0;
    double q = 0.7071067811865476;
    // A peaking filter's or a band-pass's width in octaves instead of q (0: q is used).
    double octaves = 0;
    // A shelf's slope S (the cookbook's shelf slope, 1 the steepest without a bump) instead of q (0: q is used).
    double shelfSlope = 0;
};

// The rate at which a file's filters are evaluated: the rate Equalizer APO
// and EasyEffects run at most often; a preset is read before any input is.
constexpr double kPresetEvaluationRate = 48000;

double FilterGainDb(const TParametricFilter& filter, double frequency, double rate = kPresetEvaluationRate);

// What one channel of a file applies, in order.
struct TFilterChain {
    std::vector<TParametricFilter> filters;
    std::vector<std::vector<TCurvePoint>> curves;  // GraphicEQ lines, rising in frequency
    double GainDb(double frequency, double rate = kPresetEvaluationRate) const;
    bool Empty() const { return filters.empty() && curves.empty(); }
};

// The nine band levels of a chain: its response at each centre, taken to
// the nearest position within -12..12 dB. The notes say which centre was
// limited ("31 Hz: +18.5 dB limited to +12 dB") and how far the nine bands
// depart from the chain (see CurveDeparture); what names the channel.
TBandLevels ChainLevels(const TFilterChain& chain, std::vector<std::string>& notes, const std::string& what = "");

// The largest difference in dB between a response and the nine bands'
// curve (their gains joined linearly in log frequency, as a GraphicEQ line
// is read), on 200 points evenly spaced in log frequency from 31 Hz to
// 8 kHz; at is the frequency where it is largest.
double CurveDeparture(const TFilterChain& chain, const TBandLevels& levels, double& at);

// The limit notes and the departure note of a response and its levels.
void AddCurveNotes(const TFilterChain& chain, const TBandLevels& levels, std::vector<std::string>& notes,
                   const std::string& what);

// Nine peaking filters at the band centres (q 1.41, as AutoEq's fixed
// bands) whose cascade gives targetDb at the centres: neighbours overlap,
// so their own gains are solved for, each step adding what a centre still
// misses (a peaking filter's dB at the centres is nearly linear in its gain).
constexpr double kBandFilterQ = 1.41;
std::vector<TParametricFilter> BandFilters(const std::array<double, kBandCount>& targetDb);

// The gains of nine levels, in dB.
std::array<double, kBandCount> LevelGains(const TBandLevels& levels);
