// Which vector sets the processor and the system offer, as the kernels are
// chosen, against libgcc's own detection of the same features.
#include <gtest/gtest.h>

#include "FilterKernel.h"
#include "RowNames.h"

namespace {

#if defined(__x86_64__)
struct TIsaCase {
    const char* name;
    TKernelIsa isa;
    bool (*libgcc)();
};

const TIsaCase kIsas[] = {
    {"Sse2", TKernelIsa::Sse2, [] { return bool(__builtin_cpu_supports("sse2")); }},
    {"Avx2", TKernelIsa::Avx2, [] { return bool(__builtin_cpu_supports("avx2")); }},
    {"Avx512", TKernelIsa::Avx512,
     [] {
         return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
     }},
};

class KernelIsa : public testing::TestWithParam<TIsaCase> {};

TEST_P(KernelIsa, AvailableExactlyWhereLibgccFindsIt) {
    __builtin_cpu_init();
    EXPECT_EQ(IsKernelIsaAvailable(GetParam().isa), GetParam().libgcc());
}

INSTANTIATE_TEST_SUITE_P(Sets, KernelIsa, testing::ValuesIn(kIsas), testsupport::TRowName{});
#endif

}  // namespace
