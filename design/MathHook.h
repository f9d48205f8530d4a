// Math functions that report a domain, pole, overflow or underflow error as
// "math error <name>" on standard output and then return the library's
// default result unchanged.
#pragma once

#include <cfenv>
#include <cmath>

double CheckedLog10(double x);
double CheckedPow(double base, double exponent);
double CheckedCos(double x);

// The same functions unchecked, and checked, for work written once over
// either of them.
struct TPlainMath {
    static double Log10(double x) { return std::log10(x); }
    static double Pow(double base, double exponent) { return std::pow(base, exponent); }
    static double Cos(double x) { return std::cos(x); }
};

struct TCheckedMath {
    static double Log10(double x) { return CheckedLog10(x); }
    static double Pow(double base, double exponent) { return CheckedPow(base, exponent); }
    static double Cos(double x) { return CheckedCos(x); }
};

// Holds the floating-point environment and errno once for many calls, as
// each checked call holds them for itself. A piece of work runs on the
// unchecked functions; only when something in it raised an error does it
// run again on the checked ones, which report each error as the call that
// made it. The caller's flags and errno are back once the watch ends.
class TMathErrorWatch {
public:
    TMathErrorWatch();
    ~TMathErrorWatch();
    TMathErrorWatch(const TMathErrorWatch&) = delete;
    TMathErrorWatch& operator=(const TMathErrorWatch&) = delete;

    // work(math) computes with math's Log10, Pow and Cos, the same either way.
    template <typename Work>
    double Run(Work work) {
        Arm();
        double result = work(TPlainMath{});
        return Raised() ? work(TCheckedMath{}) : result;
    }

private:
    static void Arm();
    static bool Raised();

    std::fenv_t saved_;
    int savedErrno_;
};
