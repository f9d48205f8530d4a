// The wisdom of FFTW_ESTIMATE for each transform of the program's sizes,
// each made from a planner without other wisdom; the table is written at
// build time by FftwWisdomMaker and sorted by direction, then size.
#pragma once

#include <cstddef>

struct TFftwWisdomEntry {
    int backward;  // 0: real to complex, 1: complex to real
    std::size_t size;
    const char* text;
};

extern const TFftwWisdomEntry kFftwWisdom[];
extern const std::size_t kFftwWisdomCount;
