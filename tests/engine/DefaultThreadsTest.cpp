#include <gtest/gtest.h>

#include "CoresForRun.h"
#include "DefaultThreads.h"

namespace {

TEST(DefaultThreads, LeavesTheWriterACoreFromThreeCoresOnWithinOneToSixtyFour) {
    struct Row { unsigned cores, threads; };
    const Row rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {15, 14}, {64, 63}, {65, 64}, {66, 64}, {1000, 64}};
    for (const Row& row : rows) EXPECT_EQ(FilterThreadsFor(row.cores), row.threads) << row.cores << " cores";
}

TEST(DefaultThreads, CountsTheCoresOfTheAffinityMask) {
    int before;
    {
        testsupport::TCoresForRun one(1);
        ASSERT_TRUE(one.Set());
        before = one.CoresBefore();
        EXPECT_EQ(CoresToRunOn(), 1u);
        EXPECT_EQ(DefaultFilterThreads(), 1u);
    }
    EXPECT_EQ(CoresToRunOn(), unsigned(before));
}

}  // namespace
