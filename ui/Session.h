// What the windowed program keeps from start to exit: the nine band levels
// and the two chosen file names. The application owns the one session.
#pragma once

#include <string>

#include "Bands.h"

struct TSession {
    TBandLevels levels = kFlatLevels;
    std::string inputPath;
    std::string outputPath;
};
