#include "CliTestSupport.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> TScratchDir::Snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(path())) {
        std::string name = entry.path().string();
        files.emplace_back(name, entry.is_regular_file() ? ReadFile(name) : std::string("<not a file>"));
    }
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

void PutLittle(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string MakeWaveBytes(const TWaveShape& shape) {
    std::uint32_t frameBytes = shape.channels * shape.bits / 8;
    std::uint32_t dataSize = shape.frames * frameBytes;
    std::string bytes = "RIFF";
    PutLittle(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    PutLittle(bytes, 16, 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, shape.channels, 2);
    PutLittle(bytes, shape.rate, 4);
    PutLittle(bytes, shape.rate * frameBytes, 4);
    PutLittle(bytes, frameBytes, 2);
    PutLittle(bytes, shape.bits, 2);
    bytes += "data";
    PutLittle(bytes, dataSize, 4);
    std::mt19937 noise(shape.seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::uint32_t f = 0; f < shape.frames; ++f)
        for (int c = 0; c < shape.channels; ++c) {
            double tone = 0.5 * std::sin(f * 0.01 * (c + 1)) + 0.3 * std::sin(f * 0.37);
            double v = std::clamp(shape.amplitude * (tone + 0.2 * uniform(noise)), -1.0, 1.0);
            if (shape.bits == 8)
                PutLittle(bytes, std::uint32_t(std::lround(128 + v * 127)), 1);
            else
                PutLittle(bytes, std::uint32_t(std::int32_t(std::lround(v * 32767))) & 0xFFFF, 2);
        }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

namespace {

// In a forked child: becomes the tool with these arguments.
[[noreturn]] void ExecTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TAVRELLE_CLI_PATH));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TAVRELLE_CLI_PATH, argv.data());
    _exit(127);
}

}  // namespace

TToolResult RunTool(const std::vector<std::string>& args, const std::string& workDir) {
    TScratchDir capture;
    std::string outPath = capture.Path("stdout"), errPath = capture.Path("stderr");
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(workDir.c_str()) != 0) _exit(127);
        ExecTool(args);
    }
    int status = 0;
    waitpid(child, &status, 0);
    TToolResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

TToolResult RunToolOnTerminal(const std::vector<std::string>& args) {
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        ExecTool(args);
    }
    TToolResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) result.out.append(buffer, std::size_t(got));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
