#include <gtest/gtest.h>

#include <sched.h>

#include "DefaultThreads.h"

namespace {

TEST(DefaultThreads, LeavesTheWriterACoreFromThreeCoresOnWithinOneToSixtyFour) {
    struct Row { unsigned cores, threads; };
    const Row rows[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {15, 14}, {64, 63}, {65, 64}, {66, 64}, {1000, 64}};
    for (const Row& row : rows) EXPECT_EQ(FilterThreadsFor(row.cores), row.threads) << row.cores << " cores";
}

TEST(DefaultThreads, CountsTheCoresOfTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(CoresToRunOn(), 1u);
    EXPECT_EQ(DefaultFilterThreads(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(CoresToRunOn(), unsigned(CPU_COUNT(&all)));
}

}  // namespace
