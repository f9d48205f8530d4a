#include <gtest/gtest.h>

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

#include "MathHook.h"

namespace {

std::string OutputOf(double (*call)()) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(MathHook, ReportsEachKindOfErrorWithTheFunctionsName) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(OutputOf([] { return CheckedLog10(-1.0); }), "math error log10\n");   // domain
    EXPECT_EQ(OutputOf([] { return CheckedLog10(0.0); }), "math error log10\n");    // singularity
    EXPECT_EQ(OutputOf([] { return CheckedPow(10.0, 400.0); }), "math error pow\n");   // overflow
    EXPECT_EQ(OutputOf([] { return CheckedPow(10.0, -400.0); }), "math error pow\n");  // underflow
    EXPECT_EQ(OutputOf([] { return CheckedCos(kInfinity); }), "math error cos\n");    // domain
}

TEST(MathHook, StaysSilentAndExactOnTheArgumentsARunPasses) {
    EXPECT_EQ(OutputOf([] { return CheckedLog10(15.0 / 31.0) + CheckedPow(10.0, 1.2) + CheckedCos(1595.95); }),
              "");
    EXPECT_EQ(CheckedLog10(125.0 / 62.0), std::log10(125.0 / 62.0));
    EXPECT_EQ(CheckedPow(10.0, -0.6), std::pow(10.0, -0.6));
    EXPECT_EQ(CheckedCos(1234.5), std::cos(1234.5));
}

// Each checked call holds the floating-point flags and errno for itself:
// whatever it raised, the caller finds its own again.
TEST(MathHook, EachCheckedCallGivesBackTheCallersFlagsAndErrno) {
    const struct {
        const char* name;
        double (*call)();
    } calls[] = {
        {"log10 of -1", [] { return CheckedLog10(-1.0); }},
        {"pow overflowing", [] { return CheckedPow(10.0, 400.0); }},
        {"pow underflowing", [] { return CheckedPow(10.0, -400.0); }},
        {"cos of infinity", [] { return CheckedCos(std::numeric_limits<double>::infinity()); }},
        {"clean log10", [] { return CheckedLog10(2.0); }},
    };
    for (int flagsBefore : {0, FE_DIVBYZERO})
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(c.name) + (flagsBefore ? ", divide-by-zero raised before" : ""));
            std::feclearexcept(FE_ALL_EXCEPT);
            if (flagsBefore) std::feraiseexcept(flagsBefore);
            errno = 77;
            testing::internal::CaptureStdout();
            c.call();
            int flagsAfter = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
            int errnoAfter = errno;
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(errnoAfter, 77);
            EXPECT_EQ(flagsAfter, flagsBefore);
        }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(MathHook, HandsBackTheLibrarysDefaultResult) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(std::isnan(CheckedLog10(-1.0)));
    EXPECT_EQ(CheckedLog10(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(CheckedPow(10.0, 400.0), std::numeric_limits<double>::infinity());
    testing::internal::GetCapturedStdout();
}

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct TWatchRow {
    const char* name;
    double (*work)(TPlainMath);  // the same arithmetic for either math
    double (*checkedWork)(TCheckedMath);
    const char* told;
    int runs;
};

template <typename Math>
double LogPowCos(Math) { return Math::Log10(2.0) + Math::Pow(10.0, 0.5) + Math::Cos(3.0); }
template <typename Math>
double EveryError(Math) { return Math::Log10(-1.0) + Math::Pow(10.0, 400.0) + Math::Cos(kInfinity) + Math::Log10(0.0); }
template <typename Math>
double Underflow(Math) { return Math::Pow(10.0, -400.0) + Math::Log10(5.0); }
// Infinity less infinity raises the invalid flag outside any call.
template <typename Math>
double InvalidBetweenCalls(Math) {
    volatile double big = kInfinity;
    return Math::Cos(0.5) + (big - big);
}
// So does a product past the largest double the overflow flag, and a
// division by zero its own, with errno untouched.
template <typename Math>
double OverflowBetweenCalls(Math) {
    volatile double big = 1e300;
    return Math::Cos(0.5) + big * big;
}
template <typename Math>
double DivisionByZeroBetweenCalls(Math) {
    volatile double zero = 0.0;
    return Math::Cos(0.5) + 1.0 / zero;
}

struct TCountedWork {
    int* runs;
    double (*plain)(TPlainMath);
    double (*checked)(TCheckedMath);
    double operator()(TPlainMath m) const { return ++*runs, plain(m); }
    double operator()(TCheckedMath m) const { return ++*runs, checked(m); }
};

}  // namespace

TEST(MathErrorWatch, RunsCleanWorkOnceAndReplaysFailingWorkToTellEachErrorAsItsCall) {
    const TWatchRow rows[] = {
        {"clean", LogPowCos<TPlainMath>, LogPowCos<TCheckedMath>, "", 1},
        {"every kind of error, in call order", EveryError<TPlainMath>, EveryError<TCheckedMath>,
         "math error log10\nmath error pow\nmath error cos\nmath error log10\n", 2},
        {"underflow, told by errno only", Underflow<TPlainMath>, Underflow<TCheckedMath>, "math error pow\n", 2},
        {"invalid outside the calls", InvalidBetweenCalls<TPlainMath>, InvalidBetweenCalls<TCheckedMath>, "", 2},
        {"overflow outside the calls", OverflowBetweenCalls<TPlainMath>, OverflowBetweenCalls<TCheckedMath>, "", 2},
        {"division by zero outside the calls", DivisionByZeroBetweenCalls<TPlainMath>,
         DivisionByZeroBetweenCalls<TCheckedMath>, "", 2},
    };
    for (const TWatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        int runs = 0;
        double result = 0.0;
        testing::internal::CaptureStdout();
        {
            TMathErrorWatch watch;
            result = watch.Run(TCountedWork{&runs, row.work, row.checkedWork});
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.told);
        EXPECT_EQ(runs, row.runs);
        double plain = row.work(TPlainMath{});
        if (std::isnan(plain))
            EXPECT_TRUE(std::isnan(result));
        else
            EXPECT_EQ(result, plain);
    }
}

TEST(MathErrorWatch, EachPieceOfWorkIsJudgedOnItsOwn) {
    int runs = 0;
    testing::internal::CaptureStdout();
    {
        TMathErrorWatch watch;
        watch.Run(TCountedWork{&runs, EveryError<TPlainMath>, EveryError<TCheckedMath>});
        watch.Run(TCountedWork{&runs, LogPowCos<TPlainMath>, LogPowCos<TCheckedMath>});
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(runs, 2 + 1) << "the clean piece after a failing one runs once";
}

TEST(MathErrorWatch, GivesBackTheCallersFlagsAndErrno) {
    struct Row { const char* name; int flagsBefore; };
    for (const Row& row : {Row{"no flags", 0}, Row{"divide-by-zero raised", FE_DIVBYZERO}}) {
        SCOPED_TRACE(row.name);
        std::feclearexcept(FE_ALL_EXCEPT);
        if (row.flagsBefore) std::feraiseexcept(row.flagsBefore);
        errno = 77;
        testing::internal::CaptureStdout();
        {
            TMathErrorWatch watch;
            watch.Run([](auto math) { return decltype(math)::Pow(10.0, 400.0) + decltype(math)::Log10(-1.0); });
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(errno, 77);
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), row.flagsBefore);
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}
