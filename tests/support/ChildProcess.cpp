#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "WaveHeader.h"

namespace testsupport {

namespace {

struct TChildStreams {
    std::string in, out, err;  // files; unused on a terminal
    int pipeRead = -1, pipeWrite = -1;
    int inRead = -1, inWrite = -1;    // a pipe for standard input
    int outRead = -1, outWrite = -1;  // a pipe for standard output
};

// Puts fd in place of target and closes the other end of its pipe.
void Become(int fd, int target, int otherEnd) {
    if (otherEnd >= 0) close(otherEnd);
    if (fd < 0) return;
    dup2(fd, target);
    if (fd != target) close(fd);
}

// Between fork and exec: system calls only.
[[noreturn]] void BecomeProgram(char* const* argv, const TChildOptions& options, const TChildStreams& streams) {
    if (!options.onTerminal) {
        int in = open(streams.in.c_str(), O_RDONLY);
        int out = open(streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err})
            if (fd > 2) close(fd);
        if (!options.inputFrom.empty()) Become(open(options.inputFrom.c_str(), O_RDONLY), 0, -1);
        if (!options.outputTo.empty()) Become(open(options.outputTo.c_str(), O_WRONLY), 1, -1);
        if (!options.appendTo.empty()) Become(open(options.appendTo.c_str(), O_WRONLY | O_APPEND), 1, -1);
        Become(streams.inRead, 0, streams.inWrite);
        Become(streams.outWrite, 1, streams.outRead);
    }
    if (streams.pipeWrite >= 0) {
        close(streams.pipeRead);
        if (streams.pipeWrite != 3) {
            dup2(streams.pipeWrite, 3);
            close(streams.pipeWrite);
        }
    }
    // The program must meet its limits on its own: no inherited dispositions.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (options.fileSizeLimit) {
        rlimit limit{rlim_t(*options.fileSizeLimit), rlim_t(*options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.openFileLimit) {
        // Under a limit the child starts with what it is given, nothing the test runner left open.
        close_range(streams.pipeWrite >= 0 ? 4 : 3, ~0u, 0);
        rlimit limit{rlim_t(options.openFileLimit->first), rlim_t(options.openFileLimit->second)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    if (options.addressSpaceLimit) {
        rlimit limit{rlim_t(*options.addressSpaceLimit), rlim_t(*options.addressSpaceLimit)};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) _exit(126);
    if (options.runAs && (setgroups(0, nullptr) != 0 || setgid(options.runAs->second) != 0 ||
                          setuid(options.runAs->first) != 0))
        _exit(126);
    execvp(argv[0], argv);
    _exit(127);
}

}  // namespace

TChild::TChild(std::vector<std::string> argv, const TChildOptions& options, std::source_location caller)
    : argv_(std::move(argv)), options_(options), caller_(caller),
      deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(options.secondsAllowed)) {
    if (argv_.empty()) throw std::invalid_argument("no program to run");
    TChildStreams streams{"/dev/null", capture_.File("stdout"), capture_.File("stderr")};
    if (options_.input) {
        streams.in = capture_.File("stdin");
        WriteBytes(streams.in, *options_.input);
    }
    int inEnds[2] = {-1, -1};
    if (options_.inputThroughPipe) StartFeeder(inEnds);
    streams.inRead = inEnds[0];
    streams.inWrite = inEnds[1];
    int outEnds[2] = {-1, -1};
    if ((options_.outputThroughPipe || options_.outputReaderGone) && pipe(outEnds) != 0)
        throw std::runtime_error("pipe failed");
    if (options_.outputReaderGone) {
        close(outEnds[0]);
        outEnds[0] = -1;
    }
    streams.outRead = outEnds[0];
    streams.outWrite = outEnds[1];
    std::vector<char*> args;
    for (std::string& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (options_.pipeOnFd3 && pipe(ends) != 0) throw std::runtime_error("pipe failed");
    streams.pipeRead = ends[0];
    streams.pipeWrite = ends[1];

    pid_ = options_.onTerminal ? forkpty(&terminal_, nullptr, nullptr, nullptr) : fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) BecomeProgram(args.data(), options_, streams);
    if (ends[1] >= 0) close(ends[1]);
    pipe_ = ends[0];
    for (int fd : {inEnds[0], inEnds[1], outEnds[1]})
        if (fd >= 0) close(fd);
    outPipe_ = outEnds[0];
}

// A process of its own writes the input, so that a child that stops
// reading ends only the feeder, with SIGPIPE.
void TChild::StartFeeder(int ends[2]) {
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    feeder_ = fork();
    if (feeder_ < 0) throw std::runtime_error("fork failed");
    if (feeder_ > 0) return;
    close(ends[0]);
    signal(SIGPIPE, SIG_DFL);
    const std::string& input = options_.input ? *options_.input : std::string();
    std::size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(ends[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(1);
        done += std::size_t(n);
    }
    _exit(0);
}

TChild::~TChild() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (feeder_ > 0) {
        kill(feeder_, SIGKILL);
        waitpid(feeder_, nullptr, 0);
    }
    for (int fd : {terminal_, pipe_, outPipe_})
        if (fd >= 0) close(fd);
}

void TChild::Signal(int number) const { kill(pid_, number); }

// Reads what the terminal or the pipe holds, waiting at most so long.
void TChild::Drain(std::chrono::milliseconds wait, std::vector<char>& chunk, TChildResult& result) {
    pollfd watched[3];
    int count = 0;
    for (int fd : {terminal_, pipe_, outPipe_})
        if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
    if (poll(watched, nfds_t(count), int(wait.count())) <= 0) return;
    for (int i = 0; i < count; ++i) {
        if (!watched[i].revents) continue;
        ssize_t got = read(watched[i].fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        bool fromTerminal = watched[i].fd == terminal_;
        bool fromOutput = watched[i].fd == outPipe_;
        if (got <= 0) {  // the end; a terminal says so with EIO
            close(watched[i].fd);
            (fromTerminal ? terminal_ : fromOutput ? outPipe_ : pipe_) = -1;
        } else if (fromTerminal || fromOutput) {
            result.out.append(chunk.data(), std::size_t(got));
        } else {
            std::size_t keep = std::min(options_.pipedHeadBytes - result.pipedHead.size(), std::size_t(got));
            result.pipedHead.insert(result.pipedHead.end(), chunk.begin(), chunk.begin() + long(keep));
            result.pipedBytes += std::uint64_t(got);
        }
    }
}

TChildResult TChild::Wait() {
    using namespace std::chrono;
    TChildResult result;
    std::vector<char> chunk(1 << 20);
    int status = 0;
    while (true) {
        if (!reaped_) reaped_ = waitpid(pid_, &status, WNOHANG) == pid_;
        bool streaming = terminal_ >= 0 || pipe_ >= 0 || outPipe_ >= 0;
        if (reaped_ && !streaming) break;
        auto left = duration_cast<milliseconds>(deadline_ - steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            if (!reaped_) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                reaped_ = true;
            }
            break;
        }
        if (streaming)
            Drain(std::min(left, milliseconds(10)), chunk, result);
        else
            usleep(2000);
    }
    if (result.timedOut)
        ADD_FAILURE_AT(caller_.file_name(), int(caller_.line()))
            << argv_[0] << " was still running after " << options_.secondsAllowed << " s and was killed";
    result.exited = WIFEXITED(status) && !result.timedOut;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!options_.onTerminal) {
        if (!options_.outputThroughPipe) result.out = ReadText(capture_.File("stdout"));
        result.err = ReadText(capture_.File("stderr"));
    }
    return result;
}

TChildResult Run(std::vector<std::string> argv, const TChildOptions& options, std::source_location caller) {
    return TChild(std::move(argv), options, caller).Wait();
}

std::string ToolPath() { return TAVRELLE_CLI_PATH; }

TChildResult RunTool(const std::vector<std::string>& args, const TChildOptions& options,
                     std::source_location caller) {
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(std::move(argv), options, caller);
}

}  // namespace testsupport
