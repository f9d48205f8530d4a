// The block filter engine exactly as designed, one step at a time: a
// 256-entry delay line shifted on every frame, one multiply-add per tap,
// a 256-frame read and write per block. Slow on purpose: it is the
// baseline that the real engine is measured and checked against.
#pragma once

#include <cstdint>
#include <cstdio>

#include "JobView.h"
#include "WaveHeader.h"

struct TLiteralEngine {
    std::uint8_t raw8[512] = {};
    std::int16_t raw16[512] = {};
    std::int16_t inLeft[256] = {};
    std::int16_t inRight[256] = {};
    double outLeft[256] = {};
    double outRight[256] = {};
    // Newest first: entry k holds the sample of k frames before the current one.
    std::int16_t delayLeft[256] = {};
    std::int16_t delayRight[256] = {};
    double progress = 20.0;
    std::uint64_t clipped = 0;
};

// The data phase: writes the output header to out, then every block of in
// (positioned at the first data byte). Calls view->DrawProgress after each
// block when a view is given. Filtered values are stored as the program
// does: truncated toward zero, held to the sample range, NaN as silence,
// each held value counted in clipped. A stereo file's right channel takes
// rightTaps when they are given, the left one's otherwise.
void LiteralProcessData(TLiteralEngine& engine, std::FILE* in, std::FILE* out, const WaveHeader& inHeader,
                        const double* taps, TJobView* view, const double* rightTaps = nullptr);
