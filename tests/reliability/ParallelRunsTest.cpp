// Runs on several threads at once, as a batch makes them: each output ends
// complete under its own name and nothing is left beside them. Under
// ThreadSanitizer this also proves the runs share no unguarded state (the
// register of unfinished outputs kept for an interrupt).
#include <thread>

#include <gtest/gtest.h>

#include "ReliabilityFixture.h"

namespace reliability {
namespace {

constexpr int kThreads = 8;
constexpr int kRunsPerThread = 25;

TEST(ParallelRuns, EveryOutputCompleteAndNothingLeftBeside) {
    TScratchDir folder;
    WaveHeader header = CanonicalWaveHeader(16, 1, 8000, 2000);
    WriteBytes(folder.File("in.wav"), WaveFile(header, 2000));
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int run = 0; run < kRunsPerThread; ++run) {
                TRecordingView view;
                std::string output = folder.File("out" + std::to_string(t) + ".wav");
                if (!RunOnce(folder.File("in.wav"), output, view)) ++failures[t];
            }
        });
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    std::set<std::string> expected = {"in.wav"};
    for (int t = 0; t < kThreads; ++t) {
        std::string name = "out" + std::to_string(t) + ".wav";
        expected.insert(name);
        EXPECT_EQ(ReadBytes(folder.File(name)).size(), kWaveHeaderBytes + OutputDataSize(header));
    }
    EXPECT_EQ(folder.Entries(), expected);
}

}  // namespace
}  // namespace reliability
