// The engine that runs (chunked, vectorised, threaded) against the literal
// block engine, which shifts its delay line frame by frame: the same output
// bytes, the same clipped-sample count and the same progress values in the
// same order, for every format, level setting, input shape, kernel,
// thread count and chunk size.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "BlockEngine.h"
#include "ClassicRun.h"
#include "FilterDesign.h"
#include "OutputFile.h"
#include "ProcessingRun.h"
#include "ResponseCurve.h"
#include "LiteralEngine.h"
#include "KernelIsaNames.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadAll;
using testsupport::TBytes;
using testsupport::TRecordingView;

enum class TSignal { Random, FullScaleSquare, LoudDc, Silence };

struct TInputCase {
    const char* name;
    std::uint16_t bits, channels;
    std::uint32_t sampleRate;
    TSignal signal;
    std::uint32_t dataSize;    // as the header declares it
    std::int64_t suppliedData;  // bytes of data the file really holds; -1: dataSize
    std::uint32_t extraBytes = 0;  // a further chunk behind the data
    std::int32_t blockAlign = -1;  // -1: consistent with the format
};

enum class TTapKind { Designed, Huge, NonFinite, WithNaN };

struct TTapCase {
    const char* name;
    TTapKind kind;
    TBandLevels levels;
};

TBytes MakeData(const TInputCase& c, std::size_t bytes) {
    std::mt19937 random(c.dataSize * 31u + c.bits * 7u + c.channels);
    TBytes data(bytes);
    std::size_t sampleBytes = c.bits == 8 ? 1 : 2;
    for (std::size_t i = 0; i < bytes; ++i) {
        std::size_t sample = i / sampleBytes, frame = sample / c.channels;
        bool high = i % sampleBytes == sampleBytes - 1;
        bool up = (frame / 7) % 2 == 0;
        switch (c.signal) {
            case TSignal::Random: data[i] = std::uint8_t(random()); break;
            case TSignal::FullScaleSquare:
                if (sampleBytes == 1) data[i] = up ? 0xFF : 0x00;
                else data[i] = high ? (up ? 0x7F : 0x80) : (up ? 0xFF : 0x00);
                break;
            case TSignal::LoudDc: data[i] = sampleBytes == 1 ? 0xF0 : (high ? 0x70 : 0x00); break;
            case TSignal::Silence: data[i] = sampleBytes == 1 ? 0x80 : 0x00; break;
        }
    }
    return data;
}

WaveHeader MakeHeader(const TInputCase& c) {
    WaveHeader h = CanonicalWaveHeader(c.bits, c.channels, c.sampleRate, c.dataSize);
    if (c.blockAlign >= 0) {
        h.blockAlign = std::uint16_t(c.blockAlign);
        h.byteRate = c.sampleRate * h.blockAlign;
    }
    h.riffSize = 36 + c.dataSize + c.extraBytes;
    return h;
}

TBytes MakeFileBytes(const TInputCase& c) {
    std::size_t supplied = c.suppliedData < 0 ? c.dataSize : std::size_t(c.suppliedData);
    TBytes file = testsupport::WaveBytes(MakeHeader(c), MakeData(c, supplied));
    if (c.extraBytes >= 8) {
        const char tag[] = {'L', 'I', 'S', 'T'};
        file.insert(file.end(), tag, tag + 4);
        std::uint32_t size = c.extraBytes - 8;
        for (int i = 0; i < 4; ++i) file.push_back(std::uint8_t(size >> (8 * i)));
        for (std::uint32_t i = 0; i < size; ++i) file.push_back(std::uint8_t(i * 37 + 11));
    }
    return file;
}

void MakeTaps(const TTapCase& t, std::uint32_t sampleRate, double (&taps)[kGridPoints]) {
    static TClassicDesign job;
    job = TClassicDesign{};
    BuildResponseCurve(job.curve, sampleRate, t.levels);
    DesignFilter(job.curve, job.impulse, job.taps);
    std::copy(std::begin(job.taps), std::end(job.taps), taps);
    switch (t.kind) {
        case TTapKind::Designed: break;
        case TTapKind::Huge:
            for (int k = 0; k < kTapCount; ++k) taps[k] *= (k % 3 == 0 ? -1e305 : 1e304);
            break;
        case TTapKind::NonFinite:  // what a design sum of exactly 0 gives
            for (int k = 0; k < kTapCount; ++k) taps[k] = job.impulse[(k + kGridPoints - 32) % kGridPoints] / 0.0;
            taps[5] = std::numeric_limits<double>::quiet_NaN();
            break;
        case TTapKind::WithNaN: taps[40] = std::numeric_limits<double>::quiet_NaN(); break;
    }
}

struct TOutcome {
    TBytes bytes;
    std::vector<double> progress;
    std::uint64_t clipped = 0;
};

// A stream over a copy of the bytes, standing at the first data byte.
std::FILE* OpenInput(const TBytes& file, WaveHeader& header) {
    std::FILE* in = std::tmpfile();
    std::fwrite(file.data(), 1, file.size(), in);
    std::rewind(in);
    ReadWaveHeader(in, header);
    return in;
}

TOutcome RunLiteral(const TBytes& file, const double* taps) {
    TOutcome outcome;
    WaveHeader header;
    std::FILE* in = OpenInput(file, header);
    std::FILE* out = std::tmpfile();
    static TLiteralEngine engine;
    engine = TLiteralEngine{};
    TRecordingView view;
    LiteralProcessData(engine, in, out, header, taps, &view);
    std::fclose(in);
    outcome.bytes = ReadAll(out);
    std::fclose(out);
    outcome.progress = view.progress;
    outcome.clipped = engine.clipped;
    return outcome;
}

// A stream without a file behind it, like a pipe: read strictly in order.
std::FILE* OpenStreamInput(const TBytes& file, WaveHeader& header) {
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    ReadWaveHeader(in, header);
    return in;
}

enum class TInputKind { File, Stream };

TOutcome RunEngine(const TBytes& file, const double* taps, const TEngineOptions& options,
                   TInputKind kind = TInputKind::File) {
    TOutcome outcome;
    WaveHeader header;
    TInputFile in(kind == TInputKind::File ? OpenInput(file, header) : OpenStreamInput(file, header));
    std::FILE* out = std::tmpfile();
    TRecordingView view;
    TDataResult result = ProcessData(DescribeCanonicalInput(header), {in.stream(), out}, taps, options, view.Draw());
    EXPECT_TRUE(result.Written());
    off_t end = ftello(out);
    outcome.bytes = ReadAll(out);
    std::fclose(out);
    EXPECT_EQ(end, off_t(outcome.bytes.size())) << "the output stream should stand behind what was written";
    outcome.progress = view.progress;
    outcome.clipped = result.clipped;
    return outcome;
}

// Bitwise, so that equal NaNs or -0 against +0 cannot hide a difference.
bool SameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
    // memcmp must not see the null data of an empty vector, even for 0 bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

std::size_t FirstDifference(const TBytes& a, const TBytes& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

void ExpectSameOutcome(const TOutcome& literal, const TOutcome& engine) {
    EXPECT_EQ(literal.bytes.size(), engine.bytes.size());
    EXPECT_TRUE(literal.bytes == engine.bytes) << "first differing byte at " << FirstDifference(literal.bytes, engine.bytes);
    EXPECT_EQ(literal.clipped, engine.clipped);
    EXPECT_EQ(literal.progress.size(), engine.progress.size());
    EXPECT_TRUE(SameDoubles(literal.progress, engine.progress));
}

const TInputCase kInputs[] = {
    {"Mono8Random", 8, 1, 11025, TSignal::Random, 256 * 9, -1},
    {"Stereo8Random", 8, 2, 22050, TSignal::Random, 512 * 6, -1},
    {"Mono16Random", 16, 1, 44100, TSignal::Random, 512 * 7, -1},
    {"Stereo16Random", 16, 2, 48000, TSignal::Random, 1024 * 5, -1},
    {"Mono8Square", 8, 1, 8000, TSignal::FullScaleSquare, 256 * 4, -1},
    {"Stereo16Square", 16, 2, 44100, TSignal::FullScaleSquare, 1024 * 4, -1},
    {"Mono16LoudDc", 16, 1, 96000, TSignal::LoudDc, 512 * 3, -1},
    {"Stereo8LoudDc", 8, 2, 32000, TSignal::LoudDc, 512 * 3, -1},
    {"Stereo16Silence", 16, 2, 44100, TSignal::Silence, 1024 * 3, -1},
    {"Empty", 16, 2, 44100, TSignal::Random, 0, -1},
    {"Mono8PartialBlock", 8, 1, 11025, TSignal::Random, 1000, -1},
    {"Stereo16UnderOneBlock", 16, 2, 44100, TSignal::Random, 300, -1},
    {"Mono16OddByteCount", 16, 1, 22050, TSignal::Random, 1001, -1},
    {"Stereo8Truncated", 8, 2, 44100, TSignal::Random, 512 * 8, 1500},
    {"Stereo16TruncatedInsideFrame", 16, 2, 44100, TSignal::Random, 1024 * 6, 2049},
    {"Mono16DataMissing", 16, 1, 44100, TSignal::Random, 512 * 5, 0},
    {"Stereo16ExtraChunk", 16, 2, 44100, TSignal::Random, 1024 * 2 + 100, -1, 700},
    {"Mono8ExtraChunk", 8, 1, 8000, TSignal::Random, 300, -1, 64},
    {"Stereo16LongSilentTail", 16, 2, 44100, TSignal::Random, 1024 * 300, 5000},
    {"Mono8LongSilentTail", 8, 1, 8000, TSignal::FullScaleSquare, 256 * 200, 300},
    {"Stereo16HeaderBlockAlignTwo", 16, 2, 44100, TSignal::Random, 1024 * 3, -1, 0, 2},
    // Formats the engine does not filter: the header alone, and every block's progress.
    {"Unhandled12Bit", 12, 2, 44100, TSignal::Random, 768 * 3, -1},
    {"UnhandledThirtyThreeChannels", 16, 33, 44100, TSignal::Random, 16896 * 2, -1},
    {"UnhandledStereo24BlockAlignEight", 24, 2, 44100, TSignal::Random, 2048 * 2 + 10, -1, 0, 8},
};

const TTapCase kTapSets[] = {
    {"Flat", TTapKind::Designed, {50, 50, 50, 50, 50, 50, 50, 50, 50}},
    {"AllUp", TTapKind::Designed, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"AllDown", TTapKind::Designed, {100, 100, 100, 100, 100, 100, 100, 100, 100}},
    {"Zigzag", TTapKind::Designed, {0, 100, 0, 100, 0, 100, 0, 100, 0}},
    // At 8000 Hz these levels make the taps' design sum negative.
    {"NegativeSum", TTapKind::Designed, {100, 100, 0, 0, 100, 100, 100, 0, 0}},
    {"Huge", TTapKind::Huge, {0, 20, 40, 60, 80, 100, 80, 60, 40}},
    {"NonFinite", TTapKind::NonFinite, {50, 50, 50, 50, 50, 50, 50, 50, 50}},
    {"OneNaN", TTapKind::WithNaN, {30, 50, 70, 50, 30, 50, 70, 50, 30}},
};

std::string NameOf(const TInputCase& input, const TTapCase& taps) { return std::string(input.name) + "_" + taps.name; }

class EngineMatchesLiteral : public ::testing::TestWithParam<std::tuple<TInputCase, TTapCase>> {};

TEST_P(EngineMatchesLiteral, OnOneThread) {
    auto [input, tapCase] = GetParam();
    double taps[kGridPoints];
    MakeTaps(tapCase, input.sampleRate, taps);
    TBytes file = MakeFileBytes(input);
    ExpectSameOutcome(RunLiteral(file, taps), RunEngine(file, taps, TEngineOptions{}));
}

INSTANTIATE_TEST_SUITE_P(AllCases, EngineMatchesLiteral,
                         ::testing::Combine(::testing::ValuesIn(kInputs), ::testing::ValuesIn(kTapSets)),
                         [](const auto& row) { return NameOf(std::get<0>(row.param), std::get<1>(row.param)); });

TEST(EngineMatchesLiteral, TheNegativeSumCaseReallyIsNegative) {
    TClassicDesign job;
    BuildResponseCurve(job.curve, 8000, kTapSets[4].levels);
    DesignFilter(job.curve, job.impulse, job.taps);
    double sum = 0.0;
    for (int i = 0; i < 32; ++i) sum = sum + job.impulse[i] + job.impulse[255 - i];
    EXPECT_LT(sum, 0.0);
}

using testsupport::IsaName;

// Every kernel this processor can run, not only the one chosen for it.
class EveryKernelMatchesLiteral : public ::testing::TestWithParam<TKernelIsa> {};

TEST_P(EveryKernelMatchesLiteral, OnEveryFormat) {
    if (!IsKernelIsaAvailable(GetParam())) GTEST_SKIP() << "not on this processor";
    TEngineOptions options;
    options.isa = GetParam();
    // Measuring the peak takes the kernel of any coding.
    for (bool measuresPeak : {false, true})
        for (const TInputCase& input : kInputs)
            for (const TTapCase& tapCase : {kTapSets[3], kTapSets[5], kTapSets[6]}) {
                SCOPED_TRACE(NameOf(input, tapCase) + (measuresPeak ? "_MeasuringThePeak" : ""));
                options.measuresPeak = measuresPeak;
                double taps[kGridPoints];
                MakeTaps(tapCase, input.sampleRate, taps);
                TBytes file = MakeFileBytes(input);
                ExpectSameOutcome(RunLiteral(file, taps), RunEngine(file, taps, options));
            }
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernelMatchesLiteral,
                         ::testing::Values(TKernelIsa::Portable, TKernelIsa::Sse2, TKernelIsa::Avx2, TKernelIsa::Avx512),
                         [](const auto& row) { return IsaName(row.param); });

// Chunks of 1, 2, 3, 7 blocks and the default put chunk edges on every
// block edge, next to truncation points and inside the silent tail. Files
// are read and written at their places by the workers; streams in order.
class ThreadedEngineMatchesLiteral
    : public ::testing::TestWithParam<std::tuple<unsigned, std::uint64_t, TInputKind>> {};

TEST_P(ThreadedEngineMatchesLiteral, OnEveryInput) {
    auto [threads, chunkBlocks, kind] = GetParam();
    TEngineOptions options;
    options.threads = threads;
    options.chunkBlocks = chunkBlocks;
    for (const TInputCase& input : kInputs)
        for (const TTapCase& tapCase : {kTapSets[1], kTapSets[6]}) {
            SCOPED_TRACE(NameOf(input, tapCase));
            double taps[kGridPoints];
            MakeTaps(tapCase, input.sampleRate, taps);
            TBytes file = MakeFileBytes(input);
            ExpectSameOutcome(RunLiteral(file, taps), RunEngine(file, taps, options, kind));
        }
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndChunks, ThreadedEngineMatchesLiteral,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 8u),
                                            ::testing::Values(std::uint64_t(1), std::uint64_t(2), std::uint64_t(3),
                                                              std::uint64_t(7), std::uint64_t(0)),
                                            ::testing::Values(TInputKind::File, TInputKind::Stream)),
                         [](const auto& row) {
                             return std::to_string(std::get<0>(row.param)) + "Threads_Chunk" +
                                    std::to_string(std::get<1>(row.param)) +
                                    (std::get<2>(row.param) == TInputKind::File ? "_File" : "_Stream");
                         });

// The whole run through RunJob on files: the design's 64 progress values,
// then one per block, and the same file for one thread as for many.
class RunJobOnFiles : public ::testing::Test {
protected:
    std::string Write(const char* name, const TBytes& bytes) {
        testsupport::WriteBytes(dir_.File(name), bytes);
        return dir_.File(name);
    }

    testsupport::TScratchDir dir_;
};

TEST_F(RunJobOnFiles, GivesTheLiteralBytesAndProgressWithAnyThreadCount) {
    const TInputCase input = {"Stereo16", 16, 2, 44100, TSignal::Random, 1024 * 40 + 500, -1, 300};
    const TTapCase& tapCase = kTapSets[3];
    TBytes file = MakeFileBytes(input);
    double taps[kGridPoints];
    MakeTaps(tapCase, input.sampleRate, taps);
    TOutcome literal = RunLiteral(file, taps);

    TJobRequest request;
    request.inputPath = Write("in.wav", file);
    request.levels = tapCase.levels;
    for (unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        request.threads = threads;
        request.outputPath = dir_.File("out" + std::to_string(threads) + ".wav");
        TRecordingView view;
        TRunResult run = RunJob(view, request);
        ASSERT_TRUE(run.written);
        EXPECT_TRUE(view.Warnings().empty());
        EXPECT_TRUE(testsupport::ReadBytes(request.outputPath) == literal.bytes);
        ASSERT_EQ(view.progress.size(), 64 + literal.progress.size());
        EXPECT_EQ(view.progress[63], 20.0);
        std::vector<double> blockProgress(view.progress.begin() + 64, view.progress.end());
        EXPECT_TRUE(SameDoubles(blockProgress, literal.progress));
        EXPECT_EQ(run.data.clipped, literal.clipped);
    }
}

// Counts the process's threads at every block drawn.
struct TThreadCountingView : TJobView {
    void PreparePainter() override {}
    void DrawProgress(double) override {
        auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        mostThreads = std::max(mostThreads, std::size_t(std::distance(begin(tasks), end(tasks))));
    }
    void ReleasePainter() override {}
    void ShowWarning(const char*) override {}
    void ShowDataFormat(const std::string&) override {}
    void CloseView() override {}
    std::size_t mostThreads = 0;
};

TEST(EnginePool, StartsOnlyForARunOfSeveralChunksAndNoMoreThreadsThanChunks) {
    // 64 blocks of 16-bit stereo make one chunk; 16 threads are asked for,
    // or more than the 64 a run may have.
    struct Row { const char* name; std::uint32_t blocks; std::size_t threadsStarted; unsigned asked = 16; };
    const Row rows[] = {{"one block", 1, 0},         {"one chunk", 64, 0},         {"two chunks", 65, 2},
                        {"five chunks", 4 * 64 + 1, 5}, {"twenty chunks", 20 * 64, 16},
                        {"a hundred chunks, a hundred threads asked", 100 * 64, 64, 100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TInputCase input = {row.name, 16, 2, 44100, TSignal::Random, row.blocks * 1024, -1};
        TBytes file = MakeFileBytes(input);
        WaveHeader header;
        TInputFile in(OpenInput(file, header));
        TOutputFile out(std::tmpfile());
        double taps[kGridPoints];
        MakeTaps(kTapSets[0], input.sampleRate, taps);
        TThreadCountingView view;
        view.DrawProgress(0.0);
        std::size_t before = view.mostThreads;
        TEngineOptions options;
        options.threads = row.asked;
        EXPECT_TRUE(ProcessData(DescribeCanonicalInput(header), {in.stream(), out.stream()}, taps, options,
                                [&](double p) { view.DrawProgress(p); })
                        .Written());
        // A sanitizer may start a thread of its own with the first pool.
        if (row.threadsStarted == 0)
            EXPECT_EQ(view.mostThreads, before);
        else {
            EXPECT_GE(view.mostThreads, before + row.threadsStarted);
            EXPECT_LE(view.mostThreads, before + row.threadsStarted + 1);
        }
    }
}

// A stream that keeps no bytes: it counts them and notes whether any behind
// the header is not 16-bit silence, so a header declaring 4 GB can run to
// its end.
struct TSilenceCounter {
    std::uint64_t bytes = 0;
    bool onlySilence = true;
};

std::FILE* OpenSilenceCounter(TSilenceCounter& counter) {
    cookie_io_functions_t io = {};
    io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        static const char zeros[4096] = {};
        auto& c = *static_cast<TSilenceCounter*>(cookie);
        std::size_t skip = c.bytes < kWaveHeaderBytes ? std::min<std::size_t>(size, kWaveHeaderBytes - c.bytes) : 0;
        for (std::size_t at = skip; at < size; at += sizeof zeros) {
            std::size_t n = std::min(sizeof zeros, size - at);
            if (std::memcmp(data + at, zeros, n) != 0) c.onlySilence = false;
        }
        c.bytes += size;
        return ssize_t(size);
    };
    return fopencookie(&counter, "w", io);
}

TEST(EngineSilentTail, AHeaderDeclaringFourGigabytesOnAShortFileRunsToItsEnd) {
    const TInputCase input = {"Stereo16Huge", 16, 2, 44100, TSignal::Silence, 0xFFFFFFF0u, 4096};
    for (const TTapCase& tapCase : {kTapSets[0], kTapSets[6]}) {
        SCOPED_TRACE(tapCase.name);
        WaveHeader header;
        TInputFile in(OpenInput(MakeFileBytes(input), header));
        TSilenceCounter counter;
        std::FILE* out = OpenSilenceCounter(counter);
        double taps[kGridPoints];
        MakeTaps(tapCase, input.sampleRate, taps);
        TRecordingView view;
        TEngineOptions options;
        options.threads = 4;
        TDataResult result = ProcessData(DescribeCanonicalInput(header), {in.stream(), out}, taps, options, view.Draw());
        ASSERT_TRUE(result.Written());
        std::fclose(out);

        std::uint64_t blocks = BlockCount(header);
        EXPECT_EQ(counter.bytes, kWaveHeaderBytes + blocks * 1024);
        EXPECT_TRUE(counter.onlySilence);
        ASSERT_EQ(view.progress.size(), blocks);
        double progress = 20.0, share = ProgressPerBlock(header);
        for (std::uint64_t b = 0; b < blocks; ++b) progress = progress + share;
        EXPECT_EQ(view.progress.back(), progress);
        EXPECT_EQ(result.clipped, tapCase.kind == TTapKind::NonFinite ? blocks * 512 : 0u);
    }
}

// Each channel through taps of its own: the left channel's taps and the
// right one's laid one after the other, as the kernels take them.
std::vector<double> LaidTaps(const std::vector<const double*>& ofChannel) {
    std::vector<double> laid;
    for (const double* taps : ofChannel) laid.insert(laid.end(), taps, taps + kTapCount);
    return laid;
}

TOutcome RunLiteralChannels(const TBytes& file, const double* left, const double* right) {
    TOutcome outcome;
    WaveHeader header;
    std::FILE* in = OpenInput(file, header);
    std::FILE* out = std::tmpfile();
    static TLiteralEngine engine;
    engine = TLiteralEngine{};
    TRecordingView view;
    LiteralProcessData(engine, in, out, header, left, &view, right);
    std::fclose(in);
    outcome.bytes = ReadAll(out);
    std::fclose(out);
    outcome.progress = view.progress;
    outcome.clipped = engine.clipped;
    return outcome;
}

TOutcome RunEngineChannels(const TBytes& file, const std::vector<double>& laid, const TEngineOptions& options,
                           TInputKind kind = TInputKind::File) {
    TOutcome outcome;
    WaveHeader header;
    TInputFile in(kind == TInputKind::File ? OpenInput(file, header) : OpenStreamInput(file, header));
    std::FILE* out = std::tmpfile();
    TRecordingView view;
    TDataResult result =
        ProcessChannelData(DescribeCanonicalInput(header), {in.stream(), out}, laid.data(), options, view.Draw());
    EXPECT_TRUE(result.Written());
    outcome.bytes = ReadAll(out);
    std::fclose(out);
    outcome.progress = view.progress;
    outcome.clipped = result.clipped;
    return outcome;
}

// Left and right of their own through every kernel, thread count and chunk
// size, against the literal engine's two delay lines; pairs that clip, that
// are not finite on one side only, or whose sides are swapped.
class EveryKernelWithChannelTapsMatchesLiteral
    : public ::testing::TestWithParam<std::tuple<TKernelIsa, unsigned, std::uint64_t>> {};

TEST_P(EveryKernelWithChannelTapsMatchesLiteral, OnEveryInput) {
    auto [isa, threads, chunkBlocks] = GetParam();
    if (!IsKernelIsaAvailable(isa)) GTEST_SKIP() << "not on this processor";
    TEngineOptions options;
    options.isa = isa;
    options.threads = threads;
    options.chunkBlocks = chunkBlocks;
    const std::pair<int, int> pairs[] = {{3, 2}, {2, 3}, {1, 5}, {0, 6}, {7, 1}};
    for (const TInputCase& input : kInputs)
        for (auto [left, right] : pairs) {
            if (input.channels > 2) continue;  // the literal engine has two channels
            SCOPED_TRACE(NameOf(input, kTapSets[left]) + "_" + kTapSets[right].name);
            double leftTaps[kGridPoints], rightTaps[kGridPoints];
            MakeTaps(kTapSets[left], input.sampleRate, leftTaps);
            MakeTaps(kTapSets[right], input.sampleRate, rightTaps);
            // A mono file has the left channel alone.
            std::vector<const double*> ofChannel = {leftTaps, rightTaps};
            ofChannel.resize(input.channels);
            TBytes file = MakeFileBytes(input);
            ExpectSameOutcome(RunLiteralChannels(file, leftTaps, rightTaps),
                              RunEngineChannels(file, LaidTaps(ofChannel), options));
        }
}

INSTANTIATE_TEST_SUITE_P(KernelsThreadsAndChunks, EveryKernelWithChannelTapsMatchesLiteral,
                         ::testing::Combine(::testing::Values(TKernelIsa::Portable, TKernelIsa::Sse2,
                                                              TKernelIsa::Avx2, TKernelIsa::Avx512),
                                            ::testing::Values(1u, 3u),
                                            ::testing::Values(std::uint64_t(1), std::uint64_t(0))),
                         [](const auto& row) {
                             return IsaName(std::get<0>(row.param)) + "_" + std::to_string(std::get<1>(row.param)) +
                                    "Threads_Chunk" + std::to_string(std::get<2>(row.param));
                         });

// Every channel given the same taps of its own: the bytes, clipped count and
// progress of the shared taps, for every kernel and tap set (huge, not finite).
TEST(ChannelTapsAllTheSame, GiveTheSharedTapsOutcomeOnEveryKernel) {
    for (TKernelIsa isa : {TKernelIsa::Portable, TKernelIsa::Sse2, TKernelIsa::Avx2, TKernelIsa::Avx512}) {
        if (!IsKernelIsaAvailable(isa)) continue;
        TEngineOptions options;
        options.isa = isa;
        for (const TInputCase& input : kInputs)
            for (const TTapCase& tapCase : kTapSets) {
                SCOPED_TRACE(IsaName(isa) + "_" + NameOf(input, tapCase));
                double taps[kGridPoints];
                MakeTaps(tapCase, input.sampleRate, taps);
                TBytes file = MakeFileBytes(input);
                std::vector<const double*> ofChannel(input.channels, taps);
                ExpectSameOutcome(RunEngine(file, taps, options), RunEngineChannels(file, LaidTaps(ofChannel), options));
            }
    }
}

}  // namespace

namespace {

// A stream that does not say how long it is runs to its end in whole blocks,
// and with no share to give out, every block leaves the progress at 20 %.
TEST(EngineUnstatedStream, RunsToItsEndAndEachBlockDrawsTwenty) {
    const TInputCase input = {"Stereo16", 16, 2, 44100, TSignal::Random, 1024 * 10 + 100, -1};
    const TBytes file = MakeFileBytes(input);
    WaveHeader header;
    TInputFile in(OpenStreamInput(file, header));
    TWaveInput unstated = DescribeCanonicalInput(header);
    unstated.container = TContainer::Riff;
    unstated.sizeUnstated = true;
    std::FILE* out = std::tmpfile();
    double taps[kGridPoints];
    MakeTaps(kTapSets[0], input.sampleRate, taps);
    TRecordingView view;
    TDataResult result = ProcessData(unstated, {in.stream(), out}, taps, TEngineOptions{}, view.Draw());
    ASSERT_TRUE(result.Written());
    EXPECT_EQ(result.framesWritten, 11u * 256);
    EXPECT_EQ(ReadAll(out).size(), kWaveHeaderBytes + 11u * 1024);
    std::fclose(out);
    EXPECT_EQ(view.progress, std::vector<double>(11, 20.0));
}

// The 16-bit silent tail of a short file on a regular output is a hole the
// file system does not store: 32 MiB stated, 4 KiB held, well under 1 MiB on disk.
// Whether the temporary folder's file system keeps a file's holes.
bool TemporaryFilesKeepHoles() {
    std::FILE* probe = std::tmpfile();
    struct stat info;
    bool sparse = probe && ftruncate(fileno(probe), 32 << 20) == 0 && fstat(fileno(probe), &info) == 0 &&
                  std::uint64_t(info.st_blocks) * 512 < (1u << 20);
    if (probe) std::fclose(probe);
    return sparse;
}

TEST(EngineSilentTail, OnARegularOutputIsLeftAsAHole) {
    if (!TemporaryFilesKeepHoles()) GTEST_SKIP() << "the temporary folder's file system writes holes out";
    for (std::uint16_t channels : {std::uint16_t(1), std::uint16_t(2)}) {
        SCOPED_TRACE(channels);
        const TInputCase input = {"Sixteen", 16, channels, 44100, TSignal::Random, 32u << 20, 4096};
        WaveHeader header;
        TInputFile in(OpenInput(MakeFileBytes(input), header));
        std::FILE* out = std::tmpfile();
        double taps[kGridPoints];
        MakeTaps(kTapSets[0], input.sampleRate, taps);
        TEngineOptions options;
        options.threads = 2;
        ASSERT_TRUE(ProcessData(DescribeCanonicalInput(header), {in.stream(), out}, taps, options).Written());
        ASSERT_EQ(std::fflush(out), 0);
        struct stat info;
        ASSERT_EQ(fstat(fileno(out), &info), 0);
        EXPECT_EQ(std::uint64_t(info.st_size), kWaveHeaderBytes + (32u << 20));
        EXPECT_LT(std::uint64_t(info.st_blocks) * 512, 1u << 20);
        std::fclose(out);
    }
}

}  // namespace

namespace {

const TInputCase kLongInput = {"Stereo16Long", 16, 2, 44100, TSignal::Random, 1024 * 600, -1};

// A failing write ends the run with the failure, whatever chunks are still
// being filtered, and no further block is reported done.
TEST(EngineWriteFailure, EndsTheRunAndIsReported) {
    TBytes file = MakeFileBytes(kLongInput);
    for (unsigned threads : {1u, 4u})
        for (TInputKind kind : {TInputKind::File, TInputKind::Stream}) {
            SCOPED_TRACE(std::to_string(threads) + (kind == TInputKind::File ? " file" : " stream"));
            WaveHeader header;
            TInputFile in(kind == TInputKind::File ? OpenInput(file, header) : OpenStreamInput(file, header));
            TOutputFile full(std::fopen("/dev/full", "wb"));  // every write fails: the disk is full
            ASSERT_NE(full.stream(), nullptr);
            double taps[kGridPoints];
            MakeTaps(kTapSets[0], kLongInput.sampleRate, taps);
            TRecordingView view;
            TEngineOptions options;
            options.threads = threads;
            options.chunkBlocks = 16;
            TDataResult result =
                ProcessData(DescribeCanonicalInput(header), {in.stream(), full.stream()}, taps, options, view.Draw());
            EXPECT_EQ(result.failure, TDataFailure::WriteFailed);
            EXPECT_EQ(result.error, ENOSPC);
            EXPECT_LT(view.progress.size(), BlockCount(header));
        }
}

// The same for a regular file that cannot grow (a file size limit), where
// the output is written at its places.
TEST(EngineWriteFailure, OnARegularFileThatCannotGrow) {
    TBytes file = MakeFileBytes(kLongInput);
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::FILE* in = std::tmpfile();
        std::fwrite(file.data(), 1, file.size(), in);
        std::rewind(in);
        std::FILE* out = std::tmpfile();
        pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {100 * 1024, 100 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
            WaveHeader header;
            ReadWaveHeader(in, header);
            static double taps[kGridPoints];
            MakeTaps(kTapSets[0], kLongInput.sampleRate, taps);
            TEngineOptions options;
            options.threads = threads;
            TDataResult result = ProcessData(DescribeCanonicalInput(header), {in, out}, taps, options);
            _exit(result.failure == TDataFailure::WriteFailed ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::fclose(in);
        std::fclose(out);
    }
}

}  // namespace
