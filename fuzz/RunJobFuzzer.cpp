// Fuzzes the whole run: the input's first nine bytes are the band levels
// (an odd first byte gives the first channel the levels the other way round),
// the rest is written to a file and equalized by RunJob into a scratch
// folder. Besides crashes, leaks and hangs it traps on a wrong outcome: a
// valid header of a handled sample format must give a complete output of
// 44 + OutputDataSize bytes under MakeOutputHeader's header, a valid header of
// any other format the format warning and no file, anything else exactly one
// warning and no file.
//
// Bounded time per input: a short file may declare up to 4 GiB of data, and
// every declared block costs the same filtering whether the file supplies it
// or not. The target therefore checks the header arithmetic (block count,
// output size, output header) on the declared size as it stands, and then
// lowers a declared size that reaches more than a few blocks past the file's
// end to one with the same remainder of a block, so the run still covers
// every byte of the file, the silence after it and a partial last block.
// Runs near 4 GiB themselves are proven by the reliability tests.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProcessingRun.h"
#include "FuzzInput.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBlocksPastEnd = 4;

fs::path ScratchFolder;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tavrelle fuzz: %s\n", what);
    std::abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

class TCountingView : public TJobView {
public:
    void PreparePainter() override { ++prepared; }
    void DrawProgress(double) override {}
    void ReleasePainter() override { ++released; }
    void ShowWarning(const char* text) override {
        ++warnings;
        warning = text;
    }
    void ShowDataFormat(const std::string& line) override { Require(line.size() <= 52, "format line too long"); }
    void CloseView() override { ++closed; }

    int prepared = 0, released = 0, warnings = 0, closed = 0;
    std::string warning;
};

// The header checks, written out apart from the code under test.
bool Acceptable(const std::uint8_t* raw) {
    auto u16 = [raw](int at) { return unsigned(raw[at] | raw[at + 1] << 8); };
    auto u32 = [u16](int at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    return std::memcmp(raw, "RIFF", 4) == 0 && std::memcmp(raw + 8, "WAVE", 4) == 0 &&
           std::memcmp(raw + 12, "fmt ", 4) == 0 && u32(16) == 16 && u16(20) == 1 &&
           std::memcmp(raw + 36, "data", 4) == 0 && !(u16(32) == 0 && u32(40) > 0);
}

// Samples a run filters: 8 to 32-bit integers in 1 to 32 channels, in
// frames of exactly their size (a valid header is PCM).
bool Handled(const std::uint8_t* raw) {
    auto u16 = [raw](int at) { return unsigned(raw[at] | raw[at + 1] << 8); };
    unsigned channels = u16(22), blockAlign = u16(32), bits = u16(34);
    bool width = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return width && channels >= 1 && channels <= 32 && blockAlign == channels * bits / 8;
}

// The frame the engine writes, 0 for a format it does not filter: 8 to
// 32-bit integers and 32 or 64-bit floats in 1 to 32 channels, blockAlign
// stating the frame except for 8 and 16-bit mono and stereo.
std::uint32_t ExpectedFrameBytes(const WaveHeader& h) {
    unsigned bits = h.bitsPerSample;
    bool integer = h.formatTag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool floating = h.formatTag == 3 && (bits == 32 || bits == 64);
    if (!(integer || floating) || h.channels < 1 || h.channels > 32) return 0;
    std::uint32_t frame = bits / 8 * h.channels;
    bool widthAlone = integer && bits <= 16 && h.channels <= 2;
    return widthAlone || h.blockAlign == frame ? frame : 0;
}

void CheckHeaderArithmetic(const WaveHeader& h) {
    std::uint64_t step = 256u * std::uint64_t(h.blockAlign);
    std::uint64_t blocks = step == 0 ? 0 : (std::uint64_t(h.dataSize) + step - 1) / step;
    Require(BlockCount(h) == blocks, "block count");
    Require(FrameBytes(h) == ExpectedFrameBytes(h), "frame bytes");
    std::uint64_t bytes = blocks * 256u * ExpectedFrameBytes(h);
    Require(OutputDataBytes(h) == bytes, "output data bytes");
    Require(OutputDataSize(h) == (bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : bytes), "output data size");
    WaveHeader out = MakeOutputHeader(h);
    std::uint8_t a[kWaveHeaderBytes], b[kWaveHeaderBytes];
    EncodeWaveHeader(h, a);
    EncodeWaveHeader(out, b);
    Require(std::memcmp(a, b, 4) == 0 && std::memcmp(a + 8, b + 8, 32) == 0, "output header keeps the format");
    Require(out.dataSize == OutputDataSize(h), "output header size");
}

// The declared size lowered so the run ends a few blocks past the file's end.
void BoundDeclaredSize(std::vector<std::uint8_t>& file) {
    std::uint8_t raw[kWaveHeaderBytes];
    std::memcpy(raw, file.data(), kWaveHeaderBytes);
    WaveHeader h = DecodeWaveHeader(raw);
    std::uint64_t step = 256u * std::uint64_t(h.blockAlign);
    if (step == 0) return;
    std::uint64_t readPerBlock = 256u * std::max<std::uint32_t>(FrameBytes(h), 1);
    std::uint64_t present = file.size() - kWaveHeaderBytes;
    std::uint64_t cap = (present + readPerBlock - 1) / readPerBlock + kBlocksPastEnd;
    if (BlockCount(h) <= cap) return;
    std::uint64_t rest = h.dataSize % step;
    h.dataSize = std::uint32_t((cap - 1) * step + (rest ? rest : step));
    EncodeWaveHeader(h, raw);
    std::memcpy(file.data() + 40, raw + 40, 4);
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Require(f != nullptr, "cannot write the input");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    Require(std::fclose(f) == 0, "cannot write the input");
}

void CheckOutcome(bool succeeded, const TCountingView& view, const std::vector<std::uint8_t>& file,
                  const fs::path& output) {
    Require(view.prepared == 1 && view.released == 1 && view.closed == 1, "painter and close once each");
    bool valid = false, handled = false;
    WaveHeader h;
    if (file.size() >= kWaveHeaderBytes) {
        std::uint8_t raw[kWaveHeaderBytes];
        std::memcpy(raw, file.data(), kWaveHeaderBytes);
        h = DecodeWaveHeader(raw);
        valid = Acceptable(raw);
        handled = Handled(raw);
    }
    Require(succeeded == (valid && handled), "outcome differs from the header's validity and format");
    if (!succeeded) {
        Require(view.warnings == 1, "one warning for a refused input");
        Require((view.warning == kUnhandledFormatWarning) == valid, "the format warning for exactly a valid header");
        Require(!fs::exists(output), "a refused input left an output");
    } else {
        Require(view.warnings == 0, "a warning on success");
        std::error_code error;
        Require(fs::file_size(output, error) == kWaveHeaderBytes + OutputDataSize(h), "output size");
        std::uint8_t expected[kWaveHeaderBytes], written[kWaveHeaderBytes];
        EncodeWaveHeader(MakeOutputHeader(h), expected);
        std::FILE* f = std::fopen(output.c_str(), "rb");
        Require(f && std::fread(written, 1, kWaveHeaderBytes, f) == kWaveHeaderBytes, "output header unreadable");
        std::fclose(f);
        Require(std::memcmp(expected, written, kWaveHeaderBytes) == 0, "output header");
    }
    std::size_t entries = std::distance(fs::directory_iterator(ScratchFolder), fs::directory_iterator());
    Require(entries == (succeeded ? 2u : 1u), "stray files beside the output");
}

void RemoveScratch() {
    std::error_code ignored;
    fs::remove_all(ScratchFolder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "tavrelle-fuzz-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr, "no scratch folder");
    ScratchFolder = pattern;
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kLevelBytes) return 0;
    TJobRequest request;
    for (std::size_t band = 0; band < kLevelBytes; ++band) request.levels[band] = LevelFromByte(data[band]);
    // An odd first byte gives the first channel, which every file has, the
    // levels the other way round: its own taps beside the others' shared ones.
    if (data[0] & 1)
        std::reverse_copy(request.levels.begin(), request.levels.end(), request.channelLevels[0].begin());
    std::vector<std::uint8_t> file(data + kLevelBytes, data + size);
    if (file.size() >= kWaveHeaderBytes) {
        std::uint8_t raw[kWaveHeaderBytes];
        std::memcpy(raw, file.data(), kWaveHeaderBytes);
        CheckHeaderArithmetic(DecodeWaveHeader(raw));
        BoundDeclaredSize(file);
    }

    fs::path input = ScratchFolder / "in.wav", output = ScratchFolder / "out.wav";
    WriteFile(input, file);
    request.inputPath = input.string();
    request.outputPath = output.string();
    request.sync = false;  // a flush to disk per input would slow the fuzzing a hundredfold
    TCountingView view;
    bool succeeded = RunJob(view, request).written;
    CheckOutcome(succeeded, view, file, output);
    std::error_code ignored;
    fs::remove(output, ignored);
    fs::remove(input, ignored);
    return 0;
}
