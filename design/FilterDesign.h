// The 64-tap filter designed from the response curve.
#pragma once

#include "EqualizerJob.h"

// Fills job.taps[0..63] from job.curve and raises the progress to 20 %.
void DesignFilter(TEqualizerJob& job);
