// An interrupted run leaves nothing behind: no partial output under its
// name and no half-written file beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "FailingCalls.h"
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

namespace {

// The process whose command line names this file is waiting to open a
// FIFO; where the system hides what a process waits in, a pause stands in.
bool WaitsAtFifo(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string command = testsupport::ReadText(entry.path() / "cmdline");
        if (command.find(name) == std::string::npos || !command.starts_with(testsupport::ToolPath())) continue;
        std::string waiting = testsupport::ReadText(entry.path() / "wchan");
        if (waiting == "wait_for_partner") return true;
        if (waiting != "0" && !waiting.empty()) return false;  // not there yet
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    }
    return false;
}

}  // namespace

// A FIFO output waits for its reader; a signal meanwhile ends the tool by
// that signal, leaving the FIFO and no file beside it.
TEST(Interrupt, WhileAFifoOutputWaitsForItsReaderEndsTheTool) {
    testsupport::TScratchDir dir;
    std::string input = dir.File("in.wav"), fifo = dir.File("out.fifo");
    testsupport::WriteBytes(input, testsupport::WaveBytes(CanonicalWaveHeader(16, 1, 8000, 600), testsupport::TBytes(600, 7)));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::TChild tool({testsupport::ToolPath(), "--quiet", input, fifo});
    ASSERT_TRUE(WaitFor([&] { return WaitsAtFifo(fifo); })) << "the tool never waited for a reader";
    tool.Signal(SIGINT);
    auto ended = tool.Wait();
    EXPECT_EQ(ended.signal, SIGINT) << "exit status " << ended.status << ": " << ended.err;
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "out.fifo"}));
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

namespace {

// No core files from the signals that dump one.
const bool kNoCores = [] {
    rlimit none = {0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0;
}();

bool IsTemporary(const std::string& name) { return name.starts_with(".tavrelle-"); }

std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = std::filesystem::directory_iterator(folder, ignored); it != std::filesystem::directory_iterator();
         it.increment(ignored))
        if (IsTemporary(it->path().filename().string())) names.push_back(it->path().filename().string());
    return names;
}

// A FIFO input fed by the test: the run waits for data half way through.
class TFedInput {
public:
    TFedInput(const std::string& path, std::uint32_t dataBytes) {
        if (mkfifo(path.c_str(), 0600) != 0) return;
        // Open for reading too, so the open does not wait; never blocked, so
        // a reader gone early fails the test instead of stopping it.
        writer_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
        bytes_ = testsupport::HeaderBytes(CanonicalWaveHeader(16, 2, 44100, dataBytes));
        bytes_.resize(44 + dataBytes, 0);
        for (std::size_t i = 44; i < bytes_.size(); ++i) bytes_[i] = std::uint8_t(i * 7919 >> 3);
        Feed(44 + 8192);
    }
    ~TFedInput() { Close(); }
    bool ok() const { return writer_ >= 0; }
    // The rest, then the end of the input.
    void Finish() {
        Feed(bytes_.size() - fed_);
        Close();
    }
    const testsupport::TBytes& bytes() const { return bytes_; }

private:
    void Feed(std::size_t count) {
        for (std::size_t done = 0; done < count;) {
            ssize_t n = write(writer_, bytes_.data() + fed_, count - done);
            pollfd room = {writer_, POLLOUT, 0};
            if (n < 0 && errno == EAGAIN && poll(&room, 1, 5000) == 1) continue;
            if (n <= 0) return;
            done += std::size_t(n);
            fed_ += std::size_t(n);
        }
    }
    void Close() {
        if (writer_ >= 0) close(writer_);
        writer_ = -1;
    }
    int writer_ = -1;
    testsupport::TBytes bytes_;
    std::size_t fed_ = 0;
};

struct TSignalCase {
    const char* name;
    int signal;
};

void PrintTo(const TSignalCase& c, std::ostream* out) { *out << c.name; }

const TSignalCase kEndingSignals[] = {
    {"Hangup", SIGHUP},   {"Interrupt", SIGINT},  {"Quit", SIGQUIT},       {"Abort", SIGABRT},
    {"User1", SIGUSR1},   {"User2", SIGUSR2},     {"BrokenPipe", SIGPIPE}, {"Alarm", SIGALRM},
    {"Terminate", SIGTERM}, {"CpuTime", SIGXCPU}, {"VirtualTimer", SIGVTALRM}, {"Profiling", SIGPROF},
    {"Poll", SIGPOLL},    {"Power", SIGPWR},      {"FirstRealTime", SIGRTMIN}, {"LastRealTime", SIGRTMAX},
};

class EndingSignal : public testing::TestWithParam<TSignalCase> {};

TEST_P(EndingSignal, RemovesTheUnfinishedOutputAndEndsTheToolBySignal) {
    // ThreadSanitizer holds back asynchronous signals and delivers them
    // itself; under load it once ended the tool by SIGSEGV instead. The
    // plain and AddressSanitizer builds check these rows.
    if (testsupport::kSanitizers.find("thread") != std::string_view::npos)
        GTEST_SKIP() << "signals are delivered by ThreadSanitizer's runtime";
    const TSignalCase& c = GetParam();
    testsupport::TScratchDir dir;
    std::string output = dir.File("out.wav");
    testsupport::WriteBytes(output, "old");
    TFedInput input(dir.File("in.wav"), 1 << 20);
    ASSERT_TRUE(input.ok());
    testsupport::TChild tool({testsupport::ToolPath(), "--quiet", dir.File("in.wav"), output});
    ASSERT_TRUE(WaitFor([&] { return dir.Entries().size() == 3; })) << "the run never started writing";
    tool.Signal(c.signal);
    auto ended = tool.Wait();
    EXPECT_EQ(ended.signal, c.signal);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(testsupport::ReadText(output), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(kEndingSignals), testsupport::TRowName{});

// Started with the signal ignored (nohup, a background job), the tool
// keeps it ignored and finishes its run.
class IgnoredSignal : public testing::TestWithParam<TSignalCase> {};

TEST_P(IgnoredSignal, StaysIgnoredAndTheRunCompletes) {
    const TSignalCase& c = GetParam();
    testsupport::TScratchDir dir;
    std::string output = dir.File("out.wav");
    TFedInput input(dir.File("in.wav"), 1 << 20);
    ASSERT_TRUE(input.ok());
    struct sigaction ignore = {}, before;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(c.signal, &ignore, &before), 0);
    testsupport::TChild tool({testsupport::ToolPath(), "--quiet", "--strict", dir.File("in.wav"), output});
    sigaction(c.signal, &before, nullptr);
    ASSERT_TRUE(WaitFor([&] { return dir.Entries().size() == 2; })) << "the run never started writing";
    tool.Signal(c.signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.Finish();
    auto ended = tool.Wait();
    EXPECT_TRUE(ended.exited) << "ended by signal " << ended.signal;
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(testsupport::ReadBytes(output).size(), input.bytes().size());
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

const TSignalCase kIgnoredSignals[] = {{"HangupUnderNohup", SIGHUP}, {"InterruptInABackgroundJob", SIGINT}};

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, testing::ValuesIn(kIgnoredSignals), testsupport::TRowName{});

// Many small files, eight at a time, stopped at a random moment: every
// output is complete or absent, no temporary is left, and the tool ends by
// the signal it was sent.
TEST(Interrupt, BatchStoppedAtAnyMomentLeavesOnlyCompleteOutputs) {
    constexpr int kFiles = 100;
    constexpr std::uint32_t kDataBytes = 64 * 1024;
    testsupport::TScratchDir dir;
    std::vector<std::string> inputs;
    testsupport::TBytes data(kDataBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 2654435761u >> 13);
    for (int i = 0; i < kFiles; ++i) {
        inputs.push_back(dir.File("in" + std::to_string(i) + ".wav"));
        testsupport::WriteWave(inputs.back(), CanonicalWaveHeader(16, 2, 44100, kDataBytes), data);
    }
    std::mt19937 random(std::random_device{}());
    int round = 0, late = 0;
    // SIGINT the most: a handler racing workers that create files shows only now and then.
    for (auto [signal, repeats] : {std::pair{SIGINT, 10}, {SIGQUIT, 3}, {SIGUSR1, 3}, {SIGALRM, 3}, {SIGTERM, 3}}) {
        for (int repeat = 0; repeat < repeats; ++repeat, ++round) {
            std::string outDir = dir.File("out" + std::to_string(round));
            std::vector<std::string> args = {testsupport::ToolPath(), "--quiet", "-j", "8", "--output-dir", outDir};
            args.insert(args.end(), inputs.begin(), inputs.end());
            testsupport::TChild tool(args);
            // Once the batch has begun writing, at a random moment within its run.
            ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(outDir); }));
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
            tool.Signal(signal);
            auto ended = tool.Wait();
            // A fast machine may finish the batch first: its outputs are still checked.
            if (ended.exited && ended.status == 0)
                ++late;
            else
                EXPECT_EQ(ended.signal, signal) << "round " << round;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(outDir, ignored)) {
                std::string name = entry.path().filename().string();
                if (IsTemporary(name)) {
                    ADD_FAILURE() << name << " left, round " << round;
                } else {
                    EXPECT_EQ(entry.file_size(), 44u + kDataBytes) << name << ", round " << round;
                }
            }
        }
    }
    EXPECT_LT(late, round / 2) << "too few batches were stopped half way";
}

// The signal met exactly where a temporary's name is reserved and the file
// is being created (the preloaded library raises it at that call), for each
// way an earlier output is replaced: nothing of the run is left, and the
// earlier output is as it was. A name found taken on the first try keeps
// the file under it: the run's reservation of that name was given up.
struct TCreateSignalCase {
    const char* name;
    const char* when;   // before the create, after it returned, or on another thread meanwhile
    bool linked;        // the earlier output has a second name: it is copied into
    bool nameTaken;     // the first name tried is found taken; the signal meets the second
    // Outputs at once; the signal meets the last create, once every other
    // run has passed its clean-up of abandoned temporaries.
    int jobs = 1;
};

void PrintTo(const TCreateSignalCase& c, std::ostream* out) { *out << c.name; }

const TCreateSignalCase kCreateSignals[] = {
    {"BeforeTheCreate", "before", false, false},
    {"JustAfterTheCreate", "after", false, false},
    {"BeforeTheCreateBesideALinkedOutput", "before", true, false},
    {"JustAfterTheCreateBesideALinkedOutput", "after", true, false},
    {"BeforeTheCreateOfASecondName", "before", false, true},
    {"JustAfterTheCreateOfASecondName", "after", false, true},
    {"OnAnotherThreadDuringABatchCreate", "elsewhere", false, false, 4},
    {"JustAfterABatchCreate", "after", false, false, 4},
};

class SignalAtTheCreate : public testing::TestWithParam<TCreateSignalCase> {};

constexpr int kCreating = O_CREAT | O_EXCL;

TEST_P(SignalAtTheCreate, LeavesNoTemporaryAndTheEarlierOutputUntouched) {
    if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
    const TCreateSignalCase& c = GetParam();
    testsupport::TScratchDir dir;
    std::string out = dir.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    // Long enough that no run finishes while a handler's removal returns.
    testsupport::TBytes data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 2654435761u >> 11);
    std::vector<std::string> args = {"--quiet", "-j", std::to_string(c.jobs), "--output-dir", out};
    std::set<std::string> expected;
    for (int i = 0; i < c.jobs; ++i) {
        std::string name = "in" + std::to_string(i) + ".wav";
        testsupport::WriteWave(dir.File(name), CanonicalWaveHeader(16, 2, 44100, std::uint32_t(data.size())), data);
        testsupport::WriteBytes(out + "/" + name, "old");
        args.push_back(dir.File(name));
        expected.insert(name);
    }
    if (c.linked) {
        std::filesystem::create_hard_link(out + "/in0.wav", out + "/other-name.wav");
        expected.insert("other-name.wav");
    }
    testsupport::TFailPlan plan;
    plan.call = "openat";
    plan.flags = kCreating;
    plan.at = c.nameTaken ? 1 : 0;
    plan.error = EEXIST;
    plan.signal = SIGTERM;
    plan.signalAt = c.jobs + (c.nameTaken ? 1 : 0);
    plan.signalWhen = c.when;
    auto ended = testsupport::RunToolFailing(plan, args);

    EXPECT_EQ(ended.signal, SIGTERM) << "status " << ended.status << ": " << ended.err;
    std::vector<std::string> left = Temporaries(out);
    for (const auto& name : left) expected.insert(name);
    EXPECT_EQ(dir.Entries("out"), expected);
    if (c.nameTaken) {
        ASSERT_EQ(left.size(), 1u) << "the file under the name found taken, and nothing else";
        EXPECT_EQ(testsupport::ReadText(out + "/" + left[0]), "taken");
    } else {
        EXPECT_TRUE(left.empty());
    }
    // In a batch, a run that had its temporary before the signal may still
    // finish it while the handler waits for the one being created.
    for (int i = 0; i < c.jobs; ++i) {
        std::string name = "in" + std::to_string(i) + ".wav";
        std::string text = testsupport::ReadText(out + "/" + name);
        bool complete = c.jobs > 1 && text.size() == 44 + data.size() && text.starts_with("RIFF");
        EXPECT_TRUE(text == "old" || complete) << name << " holds " << text.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Creates, SignalAtTheCreate, testing::ValuesIn(kCreateSignals), testsupport::TRowName{});

}  // namespace

namespace {

// An ending signal that comes once a finished output is being copied into
// an earlier file with a second name waits for the copy: whether it meets
// the copying thread or another run's, that file ends up holding the whole
// output (as an uninterrupted run writes it) under both names, any other is
// complete or as it was, and nothing is left beside them.
struct TCopySignalCase {
    const char* name;
    const char* when;
    int jobs;  // outputs at once, each copied into an earlier file
};

void PrintTo(const TCopySignalCase& c, std::ostream* out) { *out << c.name; }

const TCopySignalCase kCopySignals[] = {
    {"OnTheCopyingThread", "after", 1},
    {"OnAnotherRunsThread", "elsewhere", 2},
};

class SignalDuringTheCopy : public testing::TestWithParam<TCopySignalCase> {};

TEST_P(SignalDuringTheCopy, WaitsUntilTheWholeOutputIsIn) {
    if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
    const TCopySignalCase& c = GetParam();
    testsupport::TScratchDir dir;
    testsupport::TBytes data(8 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 2654435761u >> 11);
    std::string out = dir.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    std::vector<std::string> args = {"--quiet", "-j", std::to_string(c.jobs), "--output-dir", out};
    std::set<std::string> entries;
    for (int i = 0; i < c.jobs; ++i) {
        std::string name = "in" + std::to_string(i) + ".wav", other = "other" + std::to_string(i) + ".wav";
        testsupport::WriteWave(dir.File(name), CanonicalWaveHeader(16, 2, 44100, std::uint32_t(data.size())), data);
        testsupport::WriteBytes(out + "/" + name, "old");
        ASSERT_EQ(link((out + "/" + name).c_str(), (out + "/" + other).c_str()), 0);
        args.push_back(dir.File(name));
        entries.insert({name, other});
    }
    auto plain = testsupport::RunTool({"--quiet", dir.File("in0.wav"), dir.File("plain.wav")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::string expected = testsupport::ReadText(dir.File("plain.wav"));

    testsupport::TFailPlan plan;
    // The rename that keeps a finished output under its recovery name, as
    // its copy into the earlier file begins.
    plan.call = "renameat";
    plan.at = 0;
    plan.signal = SIGTERM;
    plan.signalAt = 1;
    plan.signalWhen = c.when;
    auto ended = testsupport::RunToolFailing(plan, args);

    EXPECT_EQ(ended.signal, SIGTERM) << "status " << ended.status << ": " << ended.err;
    int complete = 0;
    for (int i = 0; i < c.jobs; ++i) {
        std::string text = testsupport::ReadText(out + "/in" + std::to_string(i) + ".wav");
        EXPECT_TRUE(text == expected || text == "old") << "in" << i << ".wav holds " << text.size() << " bytes";
        EXPECT_TRUE(testsupport::ReadText(out + "/other" + std::to_string(i) + ".wav") == text);
        complete += text == expected;
    }
    EXPECT_GE(complete, 1) << "the output being copied was not completed";
    EXPECT_EQ(dir.Entries("out"), entries);
}

INSTANTIATE_TEST_SUITE_P(Copies, SignalDuringTheCopy, testing::ValuesIn(kCopySignals), testsupport::TRowName{});

}  // namespace
