#include "ProgramState.h"

TBandLevels BandLevels = {kFlatLevel, kFlatLevel, kFlatLevel, kFlatLevel, kFlatLevel,
                          kFlatLevel, kFlatLevel, kFlatLevel, kFlatLevel};
std::string InputPath;
std::string OutputPath;
