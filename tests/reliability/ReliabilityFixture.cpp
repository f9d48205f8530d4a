#include "ReliabilityFixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace reliability {


TBytes WaveFile(const WaveHeader& header, std::size_t dataBytes) {
    TBytes file = HeaderBytes(header);
    // Loud and varied, so a filter that misbehaves shows in the samples.
    for (std::size_t i = 0; i < dataBytes; ++i) file.push_back(std::uint8_t((i * 7919u) >> 3 ^ i));
    return file;
}

std::set<std::string> FolderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> Warnings(const TRecordingView& view) {
    std::vector<std::string> warnings;
    const std::string prefix = "warning:";
    for (const auto& e : view.events)
        if (e.rfind(prefix, 0) == 0) warnings.push_back(e.substr(prefix.size()));
    return warnings;
}

bool RunOnce(const std::string& input, const std::string& output, TRecordingView& view, std::int16_t level) {
    auto job = std::make_unique<TEqualizerJob>();
    TJobRequest request;
    request.inputPath = input;
    request.outputPath = output;
    for (auto& l : request.levels) l = level;
    return RunJob(*job, view, request);
}

std::string CliPath() { return TAVRELLE_CLI_PATH; }

namespace {

std::string ReadText(const fs::path& path) {
    TBytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

[[noreturn]] void ExecChild(const std::vector<std::string>& args, const fs::path& outPath,
                            const fs::path& errPath, int pipeWriteEnd, const TChildOptions& options) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    if (pipeWriteEnd >= 0) dup2(pipeWriteEnd, 3);
    // The tool must survive its limits on its own: no inherited dispositions.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (options.fileSizeLimit) {
        rlimit limit{rlim_t(*options.fileSizeLimit), rlim_t(*options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    std::string program = CliPath();
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Reads the pipe until the child closes it or the time is up.
bool DrainPipe(int readEnd, TChildResult& result, std::chrono::steady_clock::time_point deadline) {
    std::vector<std::uint8_t> chunk(1 << 20);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{readEnd, POLLIN, 0};
        if (poll(&p, 1, int(std::min<long long>(left.count(), 1000))) <= 0) continue;
        ssize_t got = read(readEnd, chunk.data(), chunk.size());
        if (got <= 0) return true;
        std::size_t keep = std::min<std::size_t>(kWaveHeaderBytes - result.pipedHead.size(), std::size_t(got));
        result.pipedHead.insert(result.pipedHead.end(), chunk.begin(), chunk.begin() + long(keep));
        result.pipedBytes += std::uint64_t(got);
    }
}

}  // namespace

TChildResult RunCli(const std::vector<std::string>& args, const fs::path& scratch, const TChildOptions& options) {
    fs::path outPath = scratch / ".cli-stdout", errPath = scratch / ".cli-stderr";
    int ends[2] = {-1, -1};
    if (options.pipeOnFd3 && pipe(ends) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (ends[0] >= 0) close(ends[0]);
        ExecChild(args, outPath, errPath, ends[1], options);
    }

    TChildResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.secondsAllowed);
    if (ends[1] >= 0) {
        close(ends[1]);
        result.timedOut = !DrainPipe(ends[0], result, deadline);
        close(ends[0]);
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (result.timedOut || std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(2000);
    }
    result.exited = WIFEXITED(status) && !result.timedOut;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

}  // namespace reliability
