#include "ProgramState.h"

TBandLevels BandLevels = kFlatLevels;
std::string InputPath;
std::string OutputPath;
