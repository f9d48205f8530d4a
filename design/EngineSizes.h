// The sizes the whole signal path is built around. Plain constants only:
// the per-instruction-set kernels include this too.
#pragma once

// Points of the response curve, and the period of the designed impulse.
constexpr int kGridPoints = 256;
constexpr int kTapCount = 64;
// Frames per block: the unit of progress and of the output's length.
constexpr int kBlockFrames = 256;
// Frames of input that a block's first output still needs from before it.
constexpr int kHistoryFrames = kTapCount - 1;
// The data phase's share of the run's progress, in percent.
constexpr int kDataProgressPercent = 80;
