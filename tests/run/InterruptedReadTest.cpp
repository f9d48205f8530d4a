// A signal whose handler was installed without SA_RESTART interrupts a
// read(2) of a pipe, and stdio then reports a read error (libFuzzer's
// SIGALRM does this). The run reads on: a slow pipe read under a timer's
// signal every 100 microseconds gives the bytes the same file gives read
// by name.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "ProcessingRun.h"
#include "RowNames.h"
#include "TestSupport.h"

using testsupport::ReadBytes;
using testsupport::TBytes;
using testsupport::TRecordingView;
using testsupport::TScratchDir;
using testsupport::WriteBytes;

namespace {

std::atomic<int> signalsTaken{0};
void TakeSignal(int) { signalsTaken.fetch_add(1); }

TBytes Le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TBytes Chunk(const char* tag, std::size_t size, std::uint8_t fill) {
    TBytes out(tag, tag + 4);
    Append(out, Le32(std::uint32_t(size)));
    out.resize(out.size() + size + (size & 1), fill);
    return out;
}

// 16-bit stereo at 44100 Hz with chunks of odd sizes around the data.
TBytes RiffFile(std::uint32_t statedData, std::size_t dataBytes, bool chunksAround) {
    TBytes body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    Append(body, Le32(44100));
    Append(body, Le32(44100 * 4));
    Append(body, {4, 0, 16, 0});
    if (chunksAround) Append(body, Chunk("LIST", 3001, 0x4C));
    Append(body, {'d', 'a', 't', 'a'});
    Append(body, Le32(statedData));
    for (std::size_t i = 0; i < dataBytes; ++i) body.push_back(std::uint8_t(i * 7 + i / 251));
    if (chunksAround) Append(body, Chunk("JUNK", 777, 0x4A));
    TBytes out = {'R', 'I', 'F', 'F'};
    Append(out, Le32(std::uint32_t(body.size())));
    Append(out, body);
    return out;
}

// Writes the bytes into the pipe a few at a time, with pauses, in a thread
// that does not take the signal: the reader's thread does.
void FeedSlowly(int fd, const TBytes& bytes) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = std::min<std::size_t>(509, bytes.size() - at);
        ssize_t written = write(fd, bytes.data() + at, n);
        if (written <= 0) break;
        at += std::size_t(written);
        usleep(300);
    }
    close(fd);
}

// A timer's SIGALRM every 100 microseconds, its handler without SA_RESTART.
class TInterruptingTimer {
public:
    TInterruptingTimer() {
        struct sigaction action = {};
        action.sa_handler = TakeSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &previous_);
        itimerval every = {{0, 100}, {0, 100}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~TInterruptingTimer() {
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }

private:
    struct sigaction previous_;
};

struct TInterruptedRow {
    const char* name;
    TBytes file;
    bool strict;
    TFilterDesignKind design;
};

void PrintTo(const TInterruptedRow& row, std::ostream* os) { *os << row.name; }

class InterruptedPipeRead : public ::testing::TestWithParam<TInterruptedRow> {};

TEST_P(InterruptedPipeRead, GivesTheBytesOfTheFileReadByName) {
    const TInterruptedRow& row = GetParam();
    TScratchDir folder;
    std::string input = folder.File("in.wav");
    WriteBytes(input, row.file);
    TJobRequest request;
    request.inputPath = input;
    request.outputPath = folder.File("by-name.wav");
    request.strictReading = row.strict;
    request.design = row.design;
    request.sync = false;
    for (auto& level : request.levels) level = 30;
    TRecordingView byName;
    ASSERT_TRUE(RunJob(byName, request).written);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    request.inputDescriptor = ends[0];
    request.outputPath = folder.File("piped.wav");
    TRecordingView piped;
    signalsTaken = 0;
    std::thread feeder(FeedSlowly, ends[1], row.file);
    TRunResult result;
    {
        TInterruptingTimer timer;
        result = RunJob(piped, request);
    }
    feeder.join();
    close(ends[0]);
    EXPECT_TRUE(result.written) << (result.warning ? result.warning : "") << " " << result.reason;
    EXPECT_GT(signalsTaken.load(), 100);
    EXPECT_EQ(ReadBytes(folder.File("piped.wav")), ReadBytes(folder.File("by-name.wav")));
}

std::vector<TInterruptedRow> Rows() {
    TBytes canonical = RiffFile(40000, 40000, false);
    return {
        {"CanonicalHeaderStrictReading", canonical, true, TFilterDesignKind::Classic},
        {"ChunksAroundTheDataClassic", RiffFile(40000, 40000, true), false, TFilterDesignKind::Classic},
        {"ChunksAroundTheDataPrecise", RiffFile(40000, 40000, true), false, TFilterDesignKind::Precise},
        {"SizeNotStated", RiffFile(0xFFFFFFFFu, 40002, false), false, TFilterDesignKind::Classic},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, InterruptedPipeRead, ::testing::ValuesIn(Rows()), testsupport::TRowName{});

}  // namespace
