// Fuzzes the default reading of WAVE files as other programs write them:
// the input's first nine bytes are the band levels, the rest is the file.
// It is run from a regular file and again through a pipe. Besides crashes,
// leaks and hangs it traps on a wrong outcome: an output whose RIFF and
// data sizes do not add up to its length, data that is not whole blocks,
// a dropped chunk written, a stray file, a refusal without its reason, or a
// pipe that gives another outcome or refusal than the file (a data size of
// 0 aside: only a file can show that chunks follow an empty data chunk). A stream stating 4 GiB or more starts
// its output as RF64 and keeps that layout whatever it then holds: such an
// output must be the file's once written as RIFF.
#include <fcntl.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FuzzInput.h"
#include "ProcessingRun.h"

namespace {

namespace fs = std::filesystem;

fs::path ScratchFolder;  // the outputs, and nothing else
fs::path InputFolder;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "tavrelle fuzz: %s\n", what);
    std::abort();
}

class TQuietView : public TJobView {
public:
    void PreparePainter() override {}
    void DrawProgress(double) override {}
    void ReleasePainter() override {}
    void ShowWarning(const char*) override { ++warnings; }
    void ShowWarningWithReason(const char* text, const std::string& why) override {
        ShowWarning(text);
        warning = text;
        reason = why;
    }
    void ShowDataFormat(const std::string&) override {}
    void CloseView() override {}
    int warnings = 0;
    std::string warning, reason;
};

// Why the reading refused the input: its reason without the file's name.
std::string WhyRefused(const TQuietView& view, const std::string& name) {
    bool refused = view.warning == kInputNotWaveWarning || view.warning == kUnhandledFormatWarning;
    if (!refused) return "";
    std::string suffix = ": " + name;
    Require(view.reason.size() > suffix.size() && view.reason.ends_with(suffix), "a refusal without its reason");
    return view.reason.substr(0, view.reason.size() - suffix.size());
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::uint8_t piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(f);
    return bytes;
}

// The data chunk's 32-bit size field as the input states it; nullopt when
// the walk does not reach one.
std::optional<std::uint32_t> StatedDataField(const std::vector<std::uint8_t>& file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size = Le32(file, at + 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) return size;
        at += 8 + std::size_t(size) + (size & 1u);
    }
    return std::nullopt;
}

// A written output, small as every fuzzed one is: "RIFF" with sizes that add
// up, one data chunk of whole blocks, no chunk the reading drops.
void CheckOutput(const std::vector<std::uint8_t>& out, std::uint32_t frameBytes) {
    Require(out.size() >= 12 && std::memcmp(out.data(), "RIFF", 4) == 0, "output is not RIFF");
    Require(Le32(out, 4) + 8ull == out.size(), "RIFF size does not cover the output");
    Require(std::memcmp(out.data() + 8, "WAVE", 4) == 0, "no WAVE tag");
    std::size_t at = 12;
    for (; at + 8 <= out.size(); at += 8 + Le32(out, at + 4) + (Le32(out, at + 4) & 1u)) {
        const char* tag = reinterpret_cast<const char*>(out.data() + at);
        Require(std::memcmp(tag, "PEAK", 4) && std::memcmp(tag, "ds64", 4), "a dropped chunk was written");
        if (std::memcmp(tag, "data", 4) != 0) continue;
        std::uint32_t size = Le32(out, at + 4);
        Require(at + 8 + std::uint64_t(size) <= out.size(), "data size beyond the output");
        Require(frameBytes > 0 && size % (256u * frameBytes) == 0, "data is not whole blocks");
        return;
    }
    Require(false, "no data chunk");
}

std::uint64_t Le64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint64_t(Le32(b, at)) | std::uint64_t(Le32(b, at + 4)) << 32;
}

// An RF64 output as RIFF: the ds64 chunk taken out, its sizes put back in
// the 32-bit fields.
std::vector<std::uint8_t> AsRiff(const std::vector<std::uint8_t>& rf64) {
    constexpr std::size_t kDs64End = 12 + 8 + 28;
    Require(rf64.size() >= kDs64End && std::memcmp(rf64.data() + 12, "ds64", 4) == 0, "RF64 without ds64 first");
    std::uint64_t riffBytes = Le64(rf64, 20), dataBytes = Le64(rf64, 28);
    Require(riffBytes + 8 == rf64.size(), "ds64 RIFF size does not cover the output");
    std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    riff.insert(riff.end(), rf64.begin() + kDs64End, rf64.end());
    auto put32 = [&riff](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i) riff[at + i] = std::uint8_t(v >> (8 * i));
    };
    put32(4, riffBytes - 36);
    for (std::size_t at = 12; at + 8 <= riff.size(); at += 8 + Le32(riff, at + 4) + (Le32(riff, at + 4) & 1u))
        if (std::memcmp(riff.data() + at, "data", 4) == 0) {
            Require(Le32(riff, at + 4) == 0xFFFFFFFFu, "RF64 data size not at 0xFFFFFFFF");
            put32(at + 4, dataBytes);
            break;
        }
    return riff;
}

struct TOutcome {
    bool succeeded;
    int warnings;
    std::vector<std::uint8_t> output;
    std::uint32_t frameBytes;
    std::string refusal;  // why the reading refused the input
};

TOutcome Run(const TBandLevels& levels, const fs::path& input, int descriptor) {
    fs::path output = ScratchFolder / "out.wav";
    TJobRequest request;
    request.levels = levels;
    request.strictReading = false;
    request.inputPath = input.string();
    request.inputDescriptor = descriptor;
    request.outputPath = output.string();
    TQuietView view;
    TRunResult run = RunJob(view, request);
    TOutcome outcome{run.written, view.warnings, ReadAll(output), run.input ? run.input->frameBytes : 0,
                     WhyRefused(view, request.inputPath)};
    std::size_t entries = std::distance(fs::directory_iterator(ScratchFolder), fs::directory_iterator());
    Require(entries == (outcome.succeeded ? 1u : 0u), "stray files beside the output");
    Require(outcome.succeeded == (outcome.warnings == 0), "a warning and success, or neither");
    std::error_code ignored;
    fs::remove(output, ignored);
    return outcome;
}

// libFuzzer's timer signal has no SA_RESTART: a read of a pipe it cut
// short would end the stream early. It waits while the pipe is read.
class TTimerSignalHeld {
public:
    TTimerSignalHeld() {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, &before_);
    }
    ~TTimerSignalHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

// The same bytes through a pipe fed by a thread of its own.
TOutcome RunPiped(const TBandLevels& levels, const std::vector<std::uint8_t>& file) {
    TTimerSignalHeld held;
    int ends[2];
    Require(pipe2(ends, O_CLOEXEC) == 0, "no pipe");
    std::thread feeder([&file, in = ends[1]] {
        for (std::size_t done = 0; done < file.size();) {
            ssize_t n = write(in, file.data() + done, file.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += std::size_t(n);
        }
        close(in);
    });
    TOutcome outcome = Run(levels, "-", ends[0]);
    // A refused stream is left unread: drain it so the feeder can end.
    std::uint8_t sink[4096];
    while (read(ends[0], sink, sizeof sink) > 0) {
    }
    feeder.join();
    close(ends[0]);
    return outcome;
}

void RemoveScratch() {
    std::error_code ignored;
    fs::remove_all(ScratchFolder, ignored);
    fs::remove_all(InputFolder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "tavrelle-fuzz-riff-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr, "no scratch folder");
    ScratchFolder = pattern;
    pattern = (fs::temp_directory_path() / "tavrelle-fuzz-riff-in-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr, "no scratch folder");
    InputFolder = pattern;
    std::atexit(RemoveScratch);
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kLevelBytes) return 0;
    TBandLevels levels;
    for (std::size_t band = 0; band < kLevelBytes; ++band) levels[band] = LevelFromByte(data[band]);
    std::vector<std::uint8_t> file(data + kLevelBytes, data + size);
    fs::path input = InputFolder / "in.wav";
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        Require(f && std::fwrite(file.data(), 1, file.size(), f) == file.size() && std::fclose(f) == 0,
                "cannot write the input");
    }
    TOutcome named = Run(levels, input, -1);
    if (named.succeeded) CheckOutput(named.output, named.frameBytes);
    std::error_code ignored;
    fs::remove(input, ignored);

    std::optional<std::uint32_t> field = StatedDataField(file);
    bool rf64 = file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) != 0;
    if ((field && *field == 0) || (rf64 && field && *field == 0xFFFFFFFFu)) return 0;
    TOutcome piped = RunPiped(levels, file);
    Require(piped.succeeded == named.succeeded, "a pipe and a file end differently");
    Require(piped.refusal == named.refusal, "a pipe and a file are refused for different reasons");
    bool rf64Start = piped.output.size() >= 4 && std::memcmp(piped.output.data(), "RF64", 4) == 0;
    Require((rf64Start ? AsRiff(piped.output) : piped.output) == named.output,
            "a pipe and a file give different outputs");
    return 0;
}
