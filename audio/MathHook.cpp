#include "MathHook.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace {

void ReportMathError(const char* function) {
    std::printf("math error %s\n", function);
    std::fflush(stdout);
}

template <typename Function>
double Checked(const char* name, Function compute) {
    int savedErrno = errno;
    errno = 0;
    double result = compute();
    if (errno == EDOM || errno == ERANGE) ReportMathError(name);
    errno = savedErrno;
    return result;
}

}  // namespace

double CheckedLog10(double x) {
    return Checked("log10", [x] { return std::log10(x); });
}

double CheckedPow(double base, double exponent) {
    return Checked("pow", [=] { return std::pow(base, exponent); });
}

double CheckedCos(double x) {
    return Checked("cos", [x] { return std::cos(x); });
}
