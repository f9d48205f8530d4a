// Writes the cosines of the classic design as a C++ table, once at build
// time: they depend on no setting, so a run only multiplies and adds. Each
// is the value the design's sum takes, std::cos of ((j * 2 pi) * i) / 256
// for the 64 times around 0 (i = 0..31, then 224..255) and every curve point
// j, printed in hexadecimal so that it reads back to the same bits.
#include <cmath>
#include <cstdio>

#include "EngineSizes.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    constexpr double kTwoPi = 6.283185307179586;
    constexpr int kTapShift = kTapCount / 2;
    std::fprintf(out, "// Written by ClassicCosinesWriter at build time.\n");
    for (int row = 0; row < kTapCount; ++row) {
        int i = row < kTapShift ? row : kGridPoints - kTapCount + row;
        std::fprintf(out, "{");
        for (int j = 0; j < kGridPoints; ++j) std::fprintf(out, "%a,", std::cos(((j * kTwoPi) * i) / kGridPoints));
        std::fprintf(out, "},\n");
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
