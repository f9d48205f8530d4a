// The wisdom the build holds gives, for each of its transforms, the very
// plan FFTW_ESTIMATE makes without it (FFTW's printed plan: every codelet
// and every split), so a transform's every rounding is the same; and the
// library takes it, so the planner's search is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Fftw.h"
#include "FftwWisdom.h"

namespace {

struct TPlanText {
    bool made = false;
    std::string text;
};

// The plan for the entry's transform on arrays of fftw_alloc's alignment, from the wisdom there is.
TPlanText PlanTextOf(const TFftwWisdomEntry& entry) {
    std::lock_guard<std::mutex> lock(FftwPlannerMutex());
    std::unique_ptr<double[], TFftwFree> time(fftw_alloc_real(entry.size));
    std::unique_ptr<fftw_complex[], TFftwFree> spectrum(fftw_alloc_complex(entry.size / 2 + 1));
    const int n = int(entry.size);
    fftw_plan plan = entry.backward ? fftw_plan_dft_c2r_1d(n, spectrum.get(), time.get(), FFTW_ESTIMATE)
                                    : fftw_plan_dft_r2c_1d(n, time.get(), spectrum.get(), FFTW_ESTIMATE);
    TPlanText result;
    if (!plan) return result;
    char* text = fftw_sprint_plan(plan);
    result = {true, text};
    std::free(text);
    fftw_destroy_plan(plan);
    return result;
}

class FftwWisdomEntry : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FftwWisdomEntry, IsTakenAndGivesTheEstimatesOwnPlan) {
    const TFftwWisdomEntry& entry = kFftwWisdom[GetParam()];
    fftw_forget_wisdom();
    const TPlanText estimated = PlanTextOf(entry);
    fftw_forget_wisdom();
    {
        std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        ASSERT_EQ(fftw_import_wisdom_from_string(entry.text), 1) << "the library refuses its own wisdom";
    }
    const TPlanText fromWisdom = PlanTextOf(entry);
    fftw_forget_wisdom();
    ASSERT_TRUE(estimated.made && fromWisdom.made);
    EXPECT_EQ(fromWisdom.text, estimated.text);
}

std::string EntryName(const ::testing::TestParamInfo<std::size_t>& info) {
    const TFftwWisdomEntry& entry = kFftwWisdom[info.param];
    return std::string(entry.backward ? "ComplexToReal" : "RealToComplex") + std::to_string(entry.size);
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, FftwWisdomEntry, ::testing::Range<std::size_t>(0, kFftwWisdomCount), EntryName);
// A build with TAVRELLE_FFTW_WISDOM=OFF holds no entry: the table is empty, every plan estimated.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FftwWisdomEntry);

// With the wisdom of every size in the planner at once, each plan is still
// the one the estimate makes alone: the sizes' wisdom never disagrees.
TEST(FftwWisdom, EverySizesPlanIsTheEstimatesWithAllTheWisdomTaken) {
    std::vector<std::string> estimated;
    for (std::size_t i = 0; i < kFftwWisdomCount; ++i) {
        fftw_forget_wisdom();
        estimated.push_back(PlanTextOf(kFftwWisdom[i]).text);
    }
    fftw_forget_wisdom();
    {
        std::lock_guard<std::mutex> lock(FftwPlannerMutex());
        for (std::size_t i = 0; i < kFftwWisdomCount; ++i) ASSERT_EQ(fftw_import_wisdom_from_string(kFftwWisdom[i].text), 1);
    }
    for (std::size_t i = 0; i < kFftwWisdomCount; ++i)
        EXPECT_EQ(PlanTextOf(kFftwWisdom[i]).text, estimated[i]) << EntryName({i, 0});
    fftw_forget_wisdom();
}

// The program's plans through PlanRealToComplex and PlanComplexToReal are
// the estimate's: the same kind of transform, out of place, the same flags.
TEST(FftwPlans, AreTheEstimates) {
    for (std::size_t n : {4096u, 19200u, 20480u}) {
        for (int backward = 0; backward < 2; ++backward) {
            const TFftwWisdomEntry entry{backward, n, nullptr};
            fftw_forget_wisdom();
            const TPlanText estimated = PlanTextOf(entry);
            std::unique_ptr<double[], TFftwFree> time(fftw_alloc_real(n));
            std::unique_ptr<fftw_complex[], TFftwFree> spectrum(fftw_alloc_complex(n / 2 + 1));
            fftw_plan plan = backward ? PlanComplexToReal(n, spectrum.get(), time.get())
                                      : PlanRealToComplex(n, time.get(), spectrum.get());
            ASSERT_NE(plan, nullptr);
            char* text = fftw_sprint_plan(plan);
            EXPECT_EQ(std::string(text), estimated.text) << n << (backward ? " complex to real" : " real to complex");
            std::free(text);
            DestroyPlan(plan);
        }
    }
}

}  // namespace
