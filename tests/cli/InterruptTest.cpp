// An interrupted run leaves nothing behind: no partial output under its
// name and no half-written file beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport.h"

namespace {

bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(Interrupt, LeavesNoFileBesideTheOutput) {
    for (int signal : {SIGINT, SIGTERM}) {
        testsupport::TScratchDir dir;
        std::string fifo = dir.File("in.wav"), output = dir.File("out.wav");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int writer = open(fifo.c_str(), O_RDWR);  // keeps the FIFO open so the run waits for data
        ASSERT_GE(writer, 0);
        auto header = testsupport::HeaderBytes(CanonicalWaveHeader(16, 2, 44100, 100000000));
        std::vector<std::uint8_t> start(header);
        start.resize(44 + 8192, 0);
        ASSERT_EQ(write(writer, start.data(), start.size()), ssize_t(start.size()));

        testsupport::TChild tool({testsupport::ToolPath(), "--quiet", fifo, output});
        ASSERT_TRUE(WaitFor([&] { return dir.Entries().size() == 2; })) << "the run never started writing";
        tool.Signal(signal);
        auto ended = tool.Wait();
        close(writer);
        EXPECT_NE(ended.signal, 0) << signal;
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.wav"}) << signal;
    }
}

TEST(Interrupt, BatchLeavesNoFileBesideAnyOutput) {
    constexpr int kRuns = 12;
    testsupport::TScratchDir dir;
    std::string outDir = dir.File("out");
    std::vector<std::string> args = {testsupport::ToolPath(), "--quiet", "-j", std::to_string(kRuns), "--output-dir", outDir};
    std::vector<int> writers;
    auto header = testsupport::HeaderBytes(CanonicalWaveHeader(16, 2, 44100, 100000000));
    std::vector<std::uint8_t> start(header);
    start.resize(44 + 8192, 0);
    for (int i = 0; i < kRuns; ++i) {
        std::string fifo = dir.File("in" + std::to_string(i) + ".wav");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        writers.push_back(open(fifo.c_str(), O_RDWR));
        ASSERT_GE(writers.back(), 0);
        ASSERT_EQ(write(writers.back(), start.data(), start.size()), ssize_t(start.size()));
        args.push_back(fifo);
    }
    testsupport::TChild tool(args);
    auto outputs = [&] {
        std::error_code ignored;
        return std::distance(std::filesystem::directory_iterator(outDir, ignored), std::filesystem::directory_iterator());
    };
    ASSERT_TRUE(WaitFor([&] { return outputs() == kRuns; })) << "the runs never all started writing";
    tool.Signal(SIGINT);
    auto ended = tool.Wait();
    for (int writer : writers) close(writer);
    EXPECT_NE(ended.signal, 0);
    EXPECT_EQ(outputs(), 0);
}
