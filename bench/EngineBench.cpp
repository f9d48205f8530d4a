// The filter engine per sample format and instruction set, the data phase
// against the literal block engine it must match, and the filter design.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include <unistd.h>

#include "BlockEngine.h"
#include "ClassicRun.h"
#include "FilterDesign.h"
#include "OutputFile.h"
#include "PreciseDesign.h"
#include "PreciseRun.h"
#include "ResponseCurve.h"
#include "SampleKernel.h"
#include "LiteralEngine.h"

namespace {

struct TFormatCase {
    TSampleFormat format;
    std::uint16_t bits, channels;
};

const TFormatCase kFormats[] = {
    {TSampleFormat::Mono8, 8, 1},
    {TSampleFormat::Stereo8, 8, 2},
    {TSampleFormat::Mono16, 16, 1},
    {TSampleFormat::Stereo16, 16, 2},
};

const TBandLevels kLevels = {0, 10, 20, 30, 50, 70, 80, 90, 100};

void DesignTaps(TClassicDesign& job, std::uint32_t sampleRate) {
    BuildResponseCurve(job.curve, sampleRate, kLevels);
    DesignFilter(job.curve, job.impulse, job.taps);
}

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

WaveHeader HeaderFor(const TFormatCase& f, std::uint32_t dataSize) {
    return CanonicalWaveHeader(f.bits, f.channels, 44100, dataSize);
}

void SetRates(benchmark::State& state, std::uint64_t frames, std::uint64_t bytes) {
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

// The kernels' formats: 8 and 16-bit mono and stereo through their own
// kernels, every other through the kernel of any coding.
struct TKernelFormat {
    TSampleCoding coding;
    unsigned channels;
};

const TKernelFormat kKernelFormats[] = {
    {TSampleCoding::Unsigned8, 1}, {TSampleCoding::Unsigned8, 2}, {TSampleCoding::Signed16, 1},
    {TSampleCoding::Signed16, 2},  {TSampleCoding::Signed24, 2},  {TSampleCoding::Signed32, 2},
    {TSampleCoding::Float32, 2},   {TSampleCoding::Float32, 6},   {TSampleCoding::Float64, 2},
    {TSampleCoding::Signed24, 6},  {TSampleCoding::Signed16, 32},
};
constexpr int kKernelFormatCount = int(std::size(kKernelFormats));

// Integers at random over their range (loud: many are held); floats within
// -1..1, as audio holds them.
std::vector<std::uint8_t> KernelInput(const TKernelFormat& f, std::size_t values) {
    if (f.coding != TSampleCoding::Float32 && f.coding != TSampleCoding::Float64)
        return RandomBytes(values * SampleBytes(f.coding));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> level(-1.0, 1.0);
    std::vector<std::uint8_t> bytes(values * SampleBytes(f.coding));
    for (std::size_t i = 0; i < values; ++i) {
        double v = level(random);
        float narrow = float(v);
        if (f.coding == TSampleCoding::Float32)
            std::memcpy(&bytes[i * 4], &narrow, 4);
        else
            std::memcpy(&bytes[i * 8], &v, 8);
    }
    return bytes;
}

// The kernel alone: 64 blocks in memory, converted, filtered and stored;
// with each channel's own taps (the same ones, laid for each channel).
template <TChannelTaps ChannelTaps>
void BM_Kernel(benchmark::State& state) {
    const TKernelFormat& f = kKernelFormats[state.range(0)];
    auto isa = TKernelIsa(state.range(1));
    TSampleFormat format = FormatOf(f.coding, f.channels);
    TBlockFilter filter = format == TSampleFormat::Unhandled ? nullptr : SelectBlockFilter(format, isa, ChannelTaps);
    TCodedBlockFilter coded = filter ? nullptr : SelectCodedBlockFilter(f.coding, isa, ChannelTaps);
    if (!filter && !coded) {
        state.SkipWithError("instruction set not available");
        return;
    }
    static TClassicDesign job;
    DesignTaps(job, 44100);
    constexpr std::size_t blocks = 64;
    std::size_t frameBytes = f.channels * SampleBytes(f.coding), blockBytes = 256 * frameBytes;
    auto in = KernelInput(f, (kHistoryFrames + blocks * 256) * f.channels);
    std::vector<std::uint8_t> out(blocks * blockBytes);
    std::vector<double> taps;
    for (unsigned c = 0; c < f.channels; ++c) taps.insert(taps.end(), job.taps, job.taps + kTapCount);
    const std::uint8_t* first = in.data() + kHistoryFrames * frameBytes;
    for (auto _ : state) {
        if (filter)
            benchmark::DoNotOptimize(filter(taps.data(), first, out.data(), blocks));
        else
            benchmark::DoNotOptimize(coded(taps.data(), first, out.data(), blocks, f.channels));
        benchmark::ClobberMemory();
    }
    SetRates(state, blocks * 256, blocks * blockBytes);
    state.counters["samples/s"] =
        benchmark::Counter(double(blocks * 256 * f.channels), benchmark::Counter::kIsIterationInvariantRate);
}

// The data phase from a stream in memory to /dev/null: the engine that
// runs, against the literal one.
template <bool Literal>
void BM_DataPhase(benchmark::State& state) {
    const TFormatCase& f = kFormats[state.range(0)];
    std::uint32_t dataSize = std::uint32_t(256 * 64 * f.channels * f.bits / 8);
    auto data = RandomBytes(dataSize);
    static TClassicDesign job;
    DesignTaps(job, 44100);
    const TWaveInput input = DescribeCanonicalInput(HeaderFor(f, dataSize));
    static TLiteralEngine literal;
    for (auto _ : state) {
        std::FILE* in = fmemopen(data.data(), data.size(), "rb");
        std::FILE* out = std::fopen("/dev/null", "wb");
        if (Literal)
            LiteralProcessData(literal, in, out, input.header, job.taps, nullptr);
        else
            ProcessData(input, {in, out}, job.taps, {});
        std::fclose(in);
        std::fclose(out);
    }
    SetRates(state, 256 * 64, dataSize);
}

void BM_EngineDataPhase(benchmark::State& state) { BM_DataPhase<false>(state); }
void BM_LiteralDataPhase(benchmark::State& state) { BM_DataPhase<true>(state); }

// A temporary input file of random data bytes.
TInputFile RandomInput(std::size_t dataSize) {
    TInputFile file(std::tmpfile());
    auto data = RandomBytes(dataSize);
    std::fwrite(data.data(), 1, data.size(), file.stream());
    return file;
}

// 16-bit stereo through temporary files, by thread count.
void BM_EngineThreads(benchmark::State& state) {
    const TFormatCase& f = kFormats[3];
    std::uint32_t dataSize = 16u << 20;
    static TClassicDesign job;
    DesignTaps(job, 44100);
    const TWaveInput input = DescribeCanonicalInput(HeaderFor(f, dataSize));
    TInputFile in = RandomInput(dataSize);
    TEngineOptions options;
    options.threads = unsigned(state.range(0));
    for (auto _ : state) {
        std::fseek(in.stream(), 0, SEEK_SET);
        TOutputFile out(std::tmpfile());
        ProcessData(input, {in.stream(), out.stream()}, job.taps, options);
    }
    SetRates(state, dataSize / 4, dataSize);
}

// The precise design's data phase on one thread: 16-bit stereo at 44.1 kHz
// through temporary files.
void BM_PreciseDataPhase(benchmark::State& state) {
    const TFormatCase& f = kFormats[3];
    std::uint32_t dataSize = 16u << 20;
    const TWaveInput input = DescribeCanonicalInput(HeaderFor(f, dataSize));
    std::vector<double> taps = DesignPreciseTaps(kLevels, 44100);
    TInputFile in = RandomInput(dataSize);
    for (auto _ : state) {
        std::fseek(in.stream(), 0, SEEK_SET);
        TOutputFile out(std::tmpfile());
        ProcessPrecise(input, {in.stream(), out.stream()}, taps, {1, 0});
    }
    SetRates(state, dataSize / 4, dataSize);
}

void BM_PreciseDesign(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DesignPreciseTaps(kLevels, std::uint32_t(state.range(0))));
}

void BM_DesignFilter(benchmark::State& state) {
    static TClassicDesign job;
    for (auto _ : state) {
        DesignTaps(job, 44100);
        benchmark::DoNotOptimize(job.taps[32]);
    }
}

void FormatNames(benchmark::internal::Benchmark* b) { b->ArgNames({"format"})->DenseRange(0, 3); }

void KernelFormatAndIsa(benchmark::internal::Benchmark* b) {
    b->ArgNames({"format", "isa"});
    for (int format = 0; format < kKernelFormatCount; ++format)
        for (int isa = 0; isa < 4; ++isa) b->Args({format, isa});
}

}  // namespace

// BM_Kernel's format: 0 8-bit mono, 1 8-bit stereo, 2 16-bit mono, 3 16-bit
// stereo, 4 24-bit stereo, 5 32-bit stereo, 6 float stereo, 7 float 5.1,
// 8 64-bit float stereo, 9 24-bit 5.1, 10 16-bit 32 channels; the others'
// format: 0 to 3 as those. isa: 0 portable, 1 SSE2, 2 AVX2, 3 AVX-512.
BENCHMARK(BM_Kernel<TChannelTaps::Shared>)->Name("BM_Kernel")->Apply(KernelFormatAndIsa);
BENCHMARK(BM_Kernel<TChannelTaps::Own>)->Name("BM_KernelOwnTaps")->Apply(KernelFormatAndIsa);
BENCHMARK(BM_EngineDataPhase)->Apply(FormatNames);
BENCHMARK(BM_LiteralDataPhase)->Apply(FormatNames);
BENCHMARK(BM_EngineThreads)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DesignFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreciseDataPhase)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreciseDesign)->ArgName("rate")->Arg(44100)->Arg(192000)->Unit(benchmark::kMillisecond);

// The whole one-thread classic run against its kernel, format by format:
// the run from a regular file and from a pipe (reading, chunks and their
// history, filtering, writing and progress) in frames/s beside the
// kernel's frames/s on the same format; their quotient is what the run
// costs around the kernel.
namespace {

struct TRunFormat {
    std::uint16_t bits, channels;
    std::uint32_t rate;
    bool isFloat;
};

// 16-bit stereo, 8-bit mono, 24-bit stereo at 96 kHz, float 5.1.
const TRunFormat kRunFormats[] = {{16, 2, 44100, false}, {8, 1, 44100, false}, {24, 2, 96000, false}, {32, 6, 48000, true}};

WaveHeader RunHeader(const TRunFormat& f, std::uint32_t dataSize) {
    WaveHeader header = CanonicalWaveHeader(f.bits, f.channels, f.rate, dataSize);
    if (f.isFloat) header.formatTag = kFloatFormatTag;
    return header;
}

// About 16 MiB of data in whole blocks.
std::uint32_t RunDataBytes(const TRunFormat& f) {
    std::uint32_t blockBytes = 256u * f.channels * f.bits / 8;
    return (16u << 20) / blockBytes * blockBytes;
}

// Random samples; float ones within -1..1, so that none is NaN.
std::vector<std::uint8_t> RunData(const TRunFormat& f, std::size_t bytes) {
    if (!f.isFloat) return RandomBytes(bytes);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-0.9f, 0.9f);
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t at = 0; at + 4 <= bytes; at += 4) {
        float value = level(random);
        std::memcpy(data.data() + at, &value, 4);
    }
    return data;
}

const double* RunTaps(std::uint32_t rate) {
    static TClassicDesign job;
    DesignTaps(job, rate);
    return job.taps;
}

void SetFrameRate(benchmark::State& state, const TRunFormat& f, std::uint64_t bytes) {
    std::uint64_t frames = bytes / (std::uint64_t(f.channels) * f.bits / 8);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

// The kernel the run takes for the format, on 64 blocks in memory.
void BM_RunKernel(benchmark::State& state) {
    const TRunFormat& f = kRunFormats[state.range(0)];
    WaveHeader header = RunHeader(f, 0);
    TSampleCoding coding = SampleCodingOf(header);
    TBlockFilter vectorised = SelectBlockFilter(FormatOf(coding, f.channels), BestBlockFilterIsa());
    TCodedBlockFilter coded = SelectCodedBlockFilter(coding, BestBlockFilterIsa());
    constexpr std::size_t blocks = 64;
    std::size_t frameBytes = std::size_t(f.channels) * f.bits / 8, blockBytes = 256 * frameBytes;
    auto in = RunData(f, kHistoryFrames * frameBytes + blocks * blockBytes);
    std::vector<std::uint8_t> out(blocks * blockBytes);
    const double* taps = RunTaps(f.rate);
    const std::uint8_t* first = in.data() + kHistoryFrames * frameBytes;
    for (auto _ : state) {
        if (vectorised)
            benchmark::DoNotOptimize(vectorised(taps, first, out.data(), blocks));
        else
            benchmark::DoNotOptimize(coded(taps, first, out.data(), blocks, f.channels));
        benchmark::ClobberMemory();
    }
    SetFrameRate(state, f, blocks * blockBytes);
}

// The run from a regular file into a new temporary file, left to the cache.
void BM_RunFromFile(benchmark::State& state) {
    const TRunFormat& f = kRunFormats[state.range(0)];
    std::uint32_t dataSize = RunDataBytes(f);
    const TWaveInput input = DescribeCanonicalInput(RunHeader(f, dataSize));
    TInputFile in(std::tmpfile());
    auto data = RunData(f, dataSize);
    std::fwrite(data.data(), 1, data.size(), in.stream());
    std::fflush(in.stream());
    const double* taps = RunTaps(f.rate);
    for (auto _ : state) {
        std::fseek(in.stream(), 0, SEEK_SET);
        TOutputFile out(std::tmpfile());
        ProcessData(input, {in.stream(), out.stream()}, taps, {});
    }
    SetFrameRate(state, f, dataSize);
}

// The run from a pipe that a thread of the benchmark keeps full.
void BM_RunFromPipe(benchmark::State& state) {
    const TRunFormat& f = kRunFormats[state.range(0)];
    std::uint32_t dataSize = RunDataBytes(f);
    const TWaveInput input = DescribeCanonicalInput(RunHeader(f, dataSize));
    auto data = RunData(f, dataSize);
    const double* taps = RunTaps(f.rate);
    for (auto _ : state) {
        int ends[2];
        if (pipe(ends) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        std::thread feeder([&] {
            for (std::size_t at = 0; at < data.size();) {
                ssize_t n = write(ends[1], data.data() + at, data.size() - at);
                if (n <= 0) break;
                at += std::size_t(n);
            }
            close(ends[1]);
        });
        std::FILE* in = fdopen(ends[0], "rb");
        TOutputFile out(std::tmpfile());
        ProcessData(input, {in, out.stream()}, taps, {});
        feeder.join();
        std::fclose(in);
    }
    SetFrameRate(state, f, dataSize);
}

void RunFormats(benchmark::internal::Benchmark* b) { b->ArgNames({"format"})->DenseRange(0, 3); }

}  // namespace

// format: 0 16-bit stereo, 1 8-bit mono, 2 24-bit stereo 96 kHz, 3 float 5.1.
BENCHMARK(BM_RunKernel)->Apply(RunFormats);
BENCHMARK(BM_RunFromFile)->Apply(RunFormats)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFromPipe)->Apply(RunFormats)->UseRealTime()->Unit(benchmark::kMillisecond);
