#include "DisplayScale.h"

#include <FL/x.H>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kFewestHalves = 2;
constexpr int kMostHalves = 8;
constexpr double kBaseDpi = 96.0;

int scaleHalves = 0;

// The whole text as a positive finite number, or the fallback.
double PositiveOr(const char* text, double fallback) {
    if (!text || !*text) return fallback;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    while (*end == ' ' || *end == '\t' || *end == '\n') ++end;
    return end != text && *end == '\0' && std::isfinite(value) && value > 0 ? value : fallback;
}

// Xft.dpi over 96; 1 without a usable value.
double DpiFactor(const char* xResources) {
    if (!xResources) return 1.0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(xResources);
    char* type = nullptr;
    XrmValue value{};
    double dpi = kBaseDpi;
    if (database && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        dpi = PositiveOr(value.addr, kBaseDpi);
    if (database) XrmDestroyDatabase(database);
    return dpi / kBaseDpi;
}

}  // namespace

int ScaleHalvesFromSettings(const char* scalingFactor, const char* xResources) {
    double factor = DpiFactor(xResources) * PositiveOr(scalingFactor, 1.0);
    double halves = std::floor(factor * 2.0 + 0.5);
    return int(std::clamp(halves, double(kFewestHalves), double(kMostHalves)));
}

int DisplayScaleHalves() {
    if (scaleHalves == 0) {
        fl_open_display();
        scaleHalves = ScaleHalvesFromSettings(std::getenv("FLTK_SCALING_FACTOR"), XResourceManagerString(fl_display));
    }
    return scaleHalves;
}

void SetDisplayScaleHalves(int halves) { scaleHalves = std::clamp(halves, kFewestHalves, kMostHalves); }

double DisplayScaleFactor() { return DisplayScaleHalves() / 2.0; }

int ScaledPixels(int pixels) {
    long long product = static_cast<long long>(pixels) * DisplayScaleHalves();
    // Floor division: a place left of the origin stays left of it.
    long long floored = product >= 0 ? product / 2 : -((-product + 1) / 2);
    return int(floored);
}

int ScaledFontSize(int size) { return int(std::lround(size * DisplayScaleFactor())); }

int ScaledLineWidth() {
    int width = ScaledPixels(1);
    return width > 1 ? width : 0;
}
