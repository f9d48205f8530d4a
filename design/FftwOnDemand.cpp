// FFTW's functions, loaded on their first call. Only the precise design and
// its runs transform anything; loading and relocating the library at start
// cost every classic run a tenth of its time. A function called here but not
// forwarded is linked from the library as before, which then loads at start
// again: the tool's test of its links says so.
#include <dlfcn.h>
#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kLibraryName[] = "libfftw3.so.3";

struct TFftwFunctions {
    decltype(&fftw_alloc_real) allocReal;
    decltype(&fftw_alloc_complex) allocComplex;
    decltype(&fftw_free) free;
    decltype(&fftw_plan_dft_r2c_1d) planR2c;
    decltype(&fftw_plan_dft_c2r_1d) planC2r;
    decltype(&fftw_destroy_plan) destroyPlan;
    decltype(&fftw_execute) execute;
    decltype(&fftw_execute_dft_r2c) executeR2c;
    decltype(&fftw_execute_dft_c2r) executeC2r;
    decltype(&fftw_import_wisdom_from_string) importWisdom;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    void* address = dlsym(library, name);
    std::memcpy(&function, &address, sizeof function);
    return address != nullptr;
}

// Without FFTW nothing the precise design does can go on: the package
// depends on the library, so this is a broken installation.
[[noreturn]] void Unloadable() {
    const char* why = dlerror();
    std::fprintf(stderr, "tavrelle: %s cannot be loaded%s%s\n", kLibraryName, why ? ": " : "", why ? why : "");
    std::abort();
}

TFftwFunctions Load() {
    TFftwFunctions f{};
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) Unloadable();
    bool all = Resolve(library, "fftw_alloc_real", f.allocReal) &&
               Resolve(library, "fftw_alloc_complex", f.allocComplex) && Resolve(library, "fftw_free", f.free) &&
               Resolve(library, "fftw_plan_dft_r2c_1d", f.planR2c) &&
               Resolve(library, "fftw_plan_dft_c2r_1d", f.planC2r) &&
               Resolve(library, "fftw_destroy_plan", f.destroyPlan) && Resolve(library, "fftw_execute", f.execute) &&
               Resolve(library, "fftw_execute_dft_r2c", f.executeR2c) &&
               Resolve(library, "fftw_execute_dft_c2r", f.executeC2r) &&
               Resolve(library, "fftw_import_wisdom_from_string", f.importWisdom);
    if (!all) Unloadable();
    return f;
}

const TFftwFunctions& Fftw() {
    static const TFftwFunctions functions = Load();
    return functions;
}

}  // namespace

double* fftw_alloc_real(size_t n) { return Fftw().allocReal(n); }
fftw_complex* fftw_alloc_complex(size_t n) { return Fftw().allocComplex(n); }

// Releasing nothing needs no library.
void fftw_free(void* p) {
    if (p) Fftw().free(p);
}

fftw_plan fftw_plan_dft_r2c_1d(int n, double* in, fftw_complex* out, unsigned flags) {
    return Fftw().planR2c(n, in, out, flags);
}

fftw_plan fftw_plan_dft_c2r_1d(int n, fftw_complex* in, double* out, unsigned flags) {
    return Fftw().planC2r(n, in, out, flags);
}

void fftw_destroy_plan(fftw_plan plan) {
    if (plan) Fftw().destroyPlan(plan);
}

void fftw_execute(const fftw_plan plan) { Fftw().execute(plan); }
void fftw_execute_dft_r2c(const fftw_plan plan, double* in, fftw_complex* out) { Fftw().executeR2c(plan, in, out); }
void fftw_execute_dft_c2r(const fftw_plan plan, fftw_complex* in, double* out) { Fftw().executeC2r(plan, in, out); }
int fftw_import_wisdom_from_string(const char* wisdom) { return Fftw().importWisdom(wisdom); }
