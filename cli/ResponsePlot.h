// The equalizer's response as an SVG picture: the nine band settings, the
// target curve's grid points and the response the 64 designed taps realise,
// in dB over a logarithmic frequency axis from 20 Hz to half the rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bands.h"

struct TPlotPoint {
    double frequency;
    double decibels;
};

struct TResponsePlot {
    std::uint32_t sampleRate = 0;
    std::vector<TPlotPoint> bands;      // band centres below half the rate
    std::vector<TPlotPoint> target;     // the curve's grid points from 20 Hz to half the rate
    std::vector<TPlotPoint> realised;   // the taps' magnitude response
    std::vector<TPlotPoint> precise;    // beside the classic one: the precise taps' response
    std::string targetLabel = "target curve (grid points)";
    std::string realisedLabel = "realised by the 64 taps";
    double minDecibels = -15, maxDecibels = 15, decibelStep = 3;  // the gain axis and its grid
};

// The picture's frame, in SVG user units (= pixels when rendered at 1:1).
struct TPlotFrame {
    static constexpr double kWidth = 900, kHeight = 560;
    static constexpr double kLeft = 80, kRight = 870, kTop = 62, kBottom = 490;
    static constexpr double kLowestFrequency = 20;
};

constexpr const char* kTargetColour = "#1f5fd0";
constexpr const char* kRealisedColour = "#d42a20";
constexpr const char* kBandColour = "#1e9e3e";
constexpr const char* kPreciseColour = "#7a3fc0";
constexpr int kRealisedPoints = 600;
// A rate whose half leaves room for an axis above 20 Hz.
constexpr std::uint32_t kMinPlotRate = 100;

// Classic: the 256-point curve and the 64 taps. Precise: the fine target
// and the precise taps. Designs: the fine target, classic and precise.
enum class TPlotKind { Classic, Precise, Designs };
constexpr int kFineTargetPoints = 150;

// Runs the curve and the design for these levels and rate (no file is
// touched); the realised responses carry the overall gain of preampDb.
TResponsePlot ComputeResponsePlot(const TBandLevels& levels, std::uint32_t sampleRate,
                                  TPlotKind kind = TPlotKind::Classic, double preampDb = 0.0);

// The warning of a classic run whose taps miss a band the levels move by
// more than 3 dB at the rate, naming the worst; empty when none does.
std::string ClassicMissWarning(const double* taps, const TBandLevels& levels, std::uint32_t sampleRate);
// The same of the taps the classic design makes for these levels and rate.
std::string ClassicMissWarning(const TBandLevels& levels, std::uint32_t sampleRate);
// Magnitude in dB of the 64 taps at a frequency.
double RealisedDecibels(const double* taps, double frequency, std::uint32_t sampleRate);

double PlotX(const TResponsePlot& plot, double frequency);
double PlotY(const TResponsePlot& plot, double decibels);

std::string RenderResponseSvg(const TResponsePlot& plot);
bool WriteResponsePlot(const std::string& path, const TResponsePlot& plot, std::string& reason);
