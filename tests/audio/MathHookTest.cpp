#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

TEST(MathHook, HandsBackTheLibrarysDefaultResult) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(std::isnan(CheckedLog10(-1.0)));
    EXPECT_EQ(CheckedLog10(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(CheckedPow(10.0, 400.0), std::numeric_limits<double>::infinity());
    testing::internal::GetCapturedStdout();
}
