// Writes FftwWisdom.cpp: for each transform of the program's sizes, the
// wisdom that FFTW_ESTIMATE leaves for it, planned from no other wisdom on
// arrays of fftw_alloc's alignment, as the program's are.
#include <fftw3.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The design's grids and the minimum phase's are powers of two; the
// convolver takes the sizes of its cost table, past it 491520 doubled, and
// powers of two for wide frames.
std::vector<std::size_t> Sizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 256; n <= (std::size_t(1) << 23); n *= 2) sizes.push_back(n);
    for (std::size_t n : {12800, 15360, 19200, 20480, 25600, 32000, 44800, 64000, 89600, 102400, 143360, 204800})
        sizes.push_back(n);
    for (std::size_t n = 491520; n <= 1966080; n *= 2) sizes.push_back(n);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

std::string WisdomOf(std::size_t n, bool backward) {
    fftw_forget_wisdom();
    double* time = fftw_alloc_real(n);
    fftw_complex* spectrum = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = backward ? fftw_plan_dft_c2r_1d(int(n), spectrum, time, FFTW_ESTIMATE)
                              : fftw_plan_dft_r2c_1d(int(n), time, spectrum, FFTW_ESTIMATE);
    char* text = fftw_export_wisdom_to_string();
    std::string wisdom(text);
    std::free(text);
    fftw_destroy_plan(plan);
    fftw_free(spectrum);
    fftw_free(time);
    return wisdom;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "// Written by FftwWisdomMaker at build time.\n#include \"FftwWisdom.h\"\n\n"
                      "const TFftwWisdomEntry kFftwWisdom[] = {\n");
    std::size_t count = 0;
    for (int backward = 0; backward < 2; ++backward)
        for (std::size_t n : Sizes()) {
            std::fprintf(out, "    {%d, %zu, R\"FFTW(%s)FFTW\"},\n", backward, n, WisdomOf(n, backward).c_str());
            ++count;
        }
    std::fprintf(out, "    {2, 0, nullptr},\n};\nconst std::size_t kFftwWisdomCount = %zu;\n", count);
    return std::fclose(out) == 0 ? 0 : 1;
}
