// State the program keeps from start to exit: the nine band levels and the
// two chosen file names.
#pragma once

#include <string>

#include "Bands.h"

extern TBandLevels BandLevels;
extern std::string InputPath;
extern std::string OutputPath;
