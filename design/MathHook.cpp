#include "MathHook.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>

namespace {

void ReportMathError(const char* function) {
    std::printf("math error %s\n", function);
    std::fflush(stdout);
}

constexpr int kErrorFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The library signals some errors through errno and some only through the
// floating-point flags; either counts.
template <typename Function>
double Checked(const char* name, Function compute) {
    int savedErrno = errno;
    std::fenv_t savedFlags;
    std::feholdexcept(&savedFlags);
    errno = 0;
    double result = compute();
    bool failed = errno == EDOM || errno == ERANGE || std::fetestexcept(kErrorFlags);
    std::fesetenv(&savedFlags);
    errno = savedErrno;
    if (failed) ReportMathError(name);
    return result;
}

}  // namespace

TMathErrorWatch::TMathErrorWatch() : savedErrno_(errno) { std::feholdexcept(&saved_); }

TMathErrorWatch::~TMathErrorWatch() {
    std::fesetenv(&saved_);
    errno = savedErrno_;
}

void TMathErrorWatch::Arm() {
    std::feclearexcept(kErrorFlags);
    errno = 0;
}

bool TMathErrorWatch::Raised() { return errno == EDOM || errno == ERANGE || std::fetestexcept(kErrorFlags); }

double CheckedLog10(double x) {
    return Checked("log10", [x] { return std::log10(x); });
}

double CheckedPow(double base, double exponent) {
    return Checked("pow", [=] { return std::pow(base, exponent); });
}

double CheckedCos(double x) {
    return Checked("cos", [x] { return std::cos(x); });
}
