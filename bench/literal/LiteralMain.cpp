// tavrelle-literal [--levels L0,...,L8] INPUT OUTPUT: the run with the
// literal block engine, as the baseline that whole-run timings compare with.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FilterDesign.h"
#include "ResponseCurve.h"
#include "LiteralEngine.h"

namespace {

bool ParseLevels(const char* text, TBandLevels& levels) {
    for (int band = 0; band < kBandCount; ++band) {
        char* end = nullptr;
        long level = std::strtol(text, &end, 10);
        if (end == text || level < 0 || level > 100) return false;
        levels[band] = std::int16_t(level);
        if (band + 1 < kBandCount && *end != ',') return false;
        text = end + 1;
    }
    return true;
}

int Fail(const char* text) {
    std::fprintf(stderr, "tavrelle-literal: %s\n", text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    static TClassicDesign design;
    WaveHeader header;
    TBandLevels levels = kFlatLevels;
    int first = 1;
    if (argc == 5 && std::strcmp(argv[1], "--levels") == 0) {
        if (!ParseLevels(argv[2], levels)) return Fail("bad --levels");
        first = 3;
    }
    if (argc - first != 2) return Fail("usage: tavrelle-literal [--levels L0,...,L8] INPUT OUTPUT");

    std::FILE* in = std::fopen(argv[first], "rb");
    if (!in) return Fail("input cannot be opened");
    if (!ReadWaveHeader(in, header) || !IsValidWaveHeader(header)) return Fail("input is not valid");
    std::FILE* out = std::fopen(argv[first + 1], "wb");
    if (!out) return Fail("output cannot be opened");

    BuildResponseCurve(design.curve, header.sampleRate, levels);
    DesignFilter(design.curve, design.impulse, design.taps);
    static TLiteralEngine engine;
    LiteralProcessData(engine, in, out, header, design.taps, nullptr);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : Fail("output cannot be written");
}
