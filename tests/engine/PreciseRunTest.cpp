// The precise data phase through the run: exact frames, no delay, the flat
// setting exact for every format, rounding and holding, and the same bytes
// for any thread count, chunking, and for pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "OutputFile.h"
#include "PreciseDesign.h"
#include "PreciseRun.h"
#include "ProcessingRun.h"
#include "RecordingView.h"
#include "ScratchDir.h"
#include "WaveFiles.h"

using namespace testsupport;

namespace {

struct TFormat {
    std::uint16_t bits;
    bool isFloat;
};

// A canonical file of these samples: the pad byte behind odd data, sizes that count it.
TBytes WaveOf(TFormat format, std::uint16_t channels, std::uint32_t rate, const TBytes& data) {
    WaveHeader header = CanonicalWaveHeader(format.bits, channels, rate, std::uint32_t(data.size()));
    if (format.isFloat) header.formatTag = kFloatFormatTag;
    header.riffSize += std::uint32_t(data.size() % 2);
    TBytes file = WaveBytes(header, data);
    if (data.size() % 2) file.push_back(0);
    return file;
}

// Random samples that every format holds as they are (finite floats).
TBytes RandomSamples(TFormat format, std::size_t samples, std::uint32_t seed) {
    std::mt19937 random(seed);
    TBytes data;
    for (std::size_t i = 0; i < samples; ++i) {
        if (format.isFloat && format.bits == 32) {
            auto bits = std::bit_cast<std::uint32_t>(float(std::uniform_real_distribution<double>(-2, 2)(random)));
            for (int b = 0; b < 4; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
        } else if (format.isFloat) {
            auto bits = std::bit_cast<std::uint64_t>(std::uniform_real_distribution<double>(-2, 2)(random));
            for (int b = 0; b < 8; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
        } else {
            for (int b = 0; b < format.bits / 8; ++b) data.push_back(std::uint8_t(random()));
        }
    }
    return data;
}

TBytes Float64Samples(const std::vector<double>& values) {
    TBytes data;
    for (double v : values) {
        auto bits = std::bit_cast<std::uint64_t>(v);
        for (int b = 0; b < 8; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
    }
    return data;
}

std::vector<double> Float64Values(const TBytes& data, std::size_t from) {
    std::vector<double> values((data.size() - from) / 8);
    std::memcpy(values.data(), data.data() + from, values.size() * 8);
    return values;
}

TJobRequest PreciseRequest(const std::string& in, const std::string& out, const TBandLevels& levels,
                           unsigned threads = 1) {
    TJobRequest request;
    request.inputPath = in;
    request.outputPath = out;
    request.levels = levels;
    request.threads = threads;
    request.strictReading = false;
    request.design = TFilterDesignKind::Precise;
    return request;
}

bool RunPrecise(const TJobRequest& request, TRunResult& run) {
    TRecordingView view;
    run = RunJob(view, request);
    return run.written;
}

// Writes the bytes into a pipe's end from a thread of its own and closes it.
std::thread FeedAndClose(int fd, const TBytes& bytes) {
    return std::thread([fd, &bytes] {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        close(fd);
    });
}

TBandLevels LowBandTop() {
    TBandLevels levels = kFlatLevels;
    levels[0] = kTopLevel;
    levels[4] = kBottomLevel;
    return levels;
}

TEST(PreciseRun, FlatSettingGivesBackEveryFormatAndChannelCountByteForByte) {
    const TFormat formats[] = {{8, false}, {16, false}, {24, false}, {32, false}, {32, true}, {64, true}};
    TScratchDir dir;
    for (TFormat format : formats)
        for (int channelCount : {1, 2, 5, 32})
            for (unsigned threads : {1u, 4u}) {
                auto channels = std::uint16_t(channelCount);
                TBytes input = WaveOf(format, channels, 44100, RandomSamples(format, 1001u * channels, channels));
                WriteBytes(dir.File("in.wav"), input);
                TRunResult job;
                ASSERT_TRUE(RunPrecise(PreciseRequest(dir.File("in.wav"), dir.File("out.wav"), kFlatLevels, threads), job));
                EXPECT_EQ(ReadBytes(dir.File("out.wav")), input)
                    << format.bits << (format.isFloat ? "-bit float, " : "-bit, ") << channels << " channels";
                EXPECT_EQ(job.data.clipped, 0u);
            }
}

TEST(PreciseRun, OutputFrameMIsTheFilteredInputFrameMWithTheInputsLength) {
    constexpr std::size_t kFrames = 40000, kImpulseAt = 15000;
    const TBandLevels levels = LowBandTop();
    std::vector<double> samples(kFrames, 0.0);
    samples[kImpulseAt] = 0.5;
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveOf({64, true}, 1, 44100, Float64Samples(samples)));
    TRunResult job;
    ASSERT_TRUE(RunPrecise(PreciseRequest(dir.File("in.wav"), dir.File("out.wav"), levels), job));
    TBytes out = ReadBytes(dir.File("out.wav"));
    ASSERT_EQ(out.size(), kWaveHeaderBytes + kFrames * 8);
    std::vector<double> got = Float64Values(out, kWaveHeaderBytes);
    std::vector<double> taps = DesignPreciseTaps(levels, 44100);
    const std::ptrdiff_t reach = std::ptrdiff_t(taps.size() / 2);
    for (std::ptrdiff_t m = 0; m < std::ptrdiff_t(kFrames); ++m) {
        std::ptrdiff_t k = m - std::ptrdiff_t(kImpulseAt);
        double expected = std::abs(k) <= reach ? 0.5 * taps[std::size_t(reach + k)] : 0.0;
        ASSERT_NEAR(got[std::size_t(m)], expected, 1e-12) << "frame " << m;
    }
}

TEST(PreciseRun, HeaderStatesTheInputsWholeFramesWithoutPadding) {
    TScratchDir dir;
    TBytes data = RandomSamples({24, false}, 3 * 777, 3);
    data.push_back(0x55);  // a frame cut short
    WriteBytes(dir.File("in.wav"), WaveOf({24, false}, 3, 48000, data));
    // The chunks' reading keeps the input's head; the strict one writes the canonical head.
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict reading" : "chunks' reading");
        TJobRequest request = PreciseRequest(dir.File("in.wav"), dir.File("out.wav"), LowBandTop());
        request.strictReading = strict;
        TRunResult job;
        ASSERT_TRUE(RunPrecise(request, job));
        TBytes out = ReadBytes(dir.File("out.wav"));
        const std::uint32_t dataBytes = 777 * 9;  // odd: a pad byte follows
        ASSERT_EQ(out.size(), kWaveHeaderBytes + dataBytes + 1);
        std::uint8_t head[kWaveHeaderBytes];
        std::memcpy(head, out.data(), kWaveHeaderBytes);
        WaveHeader header = DecodeWaveHeader(head);
        EXPECT_EQ(header.dataSize, dataBytes);
        EXPECT_EQ(header.riffSize, 36 + dataBytes + 1);
    }
}

// An input without a whole frame gives the head alone; one frame is filtered
// as any other: the impulse's centre tap times its value.
TEST(PreciseRun, NoWholeFrameGivesTheHeadAloneAndOneFrameIsFiltered) {
    struct TCase {
        const char* name;
        TFormat format;
        std::uint16_t channels;
        TBytes data;
        std::size_t frames;
    };
    const TCase cases[] = {
        {"no data", {16, false}, 2, {}, 0},
        {"a frame cut short", {24, false}, 2, {1, 2, 3, 4, 5}, 0},
        {"one frame", {64, true}, 1, Float64Samples({0.5}), 1},
    };
    const TBandLevels levels = LowBandTop();
    const std::vector<double> taps = DesignPreciseTaps(levels, 44100);
    TScratchDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("in.wav"), WaveOf(c.format, c.channels, 44100, c.data));
        TRunResult job;
        ASSERT_TRUE(RunPrecise(PreciseRequest(dir.File("in.wav"), dir.File("out.wav"), levels), job));
        TBytes out = ReadBytes(dir.File("out.wav"));
        const std::size_t dataBytes = c.frames * c.channels * c.format.bits / 8;
        ASSERT_EQ(out.size(), kWaveHeaderBytes + dataBytes);
        std::uint8_t head[kWaveHeaderBytes];
        std::memcpy(head, out.data(), kWaveHeaderBytes);
        EXPECT_EQ(DecodeWaveHeader(head).dataSize, dataBytes);
        if (c.frames == 1) {
            EXPECT_NEAR(Float64Values(out, kWaveHeaderBytes)[0], 0.5 * taps[taps.size() / 2], 1e-12);
        }
    }
}

// Runs a precise data phase on an input opened and read as the run reads it.
template <typename Process>
TBytes RunDirectWith(const std::string& in, const std::string& out, TRunResult& run, Process process) {
    TInputFile input = OpenInputFile(in);
    TRiffWave wave;
    std::string line;
    EXPECT_EQ(ReadInputHeader(input.stream(), false, wave, line), nullptr);
    run.input = DescribeRiffInput(std::move(wave));
    auto output = TOutputFile::Open(out);
    run.data = process(*run.input, TDataStreams{input.stream(), output->stream()});
    EXPECT_TRUE(run.data.Written());
    EXPECT_TRUE(output->Commit());
    return ReadBytes(out);
}

TBytes RunDirect(const std::string& in, const std::string& out, const std::vector<double>& taps,
                 TPreciseOptions options, TRunResult& run) {
    return RunDirectWith(in, out, run, [&](const TWaveInput& input, const TDataStreams& streams) {
        return ProcessPrecise(input, streams, taps, options);
    });
}

TEST(PreciseRun, SameBytesForAnyThreadCountChunkingAndInstructionSet) {
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveOf({16, false}, 2, 44100, RandomSamples({16, false}, 2 * 300001, 9)));
    std::vector<double> taps = DesignPreciseTaps(LowBandTop(), 44100);
    TRunResult first;
    TBytes reference = RunDirect(dir.File("in.wav"), dir.File("ref.wav"), taps, {1, 0}, first);
    ASSERT_EQ(reference.size(), kWaveHeaderBytes + 300001 * 4);
    const TPreciseOptions runs[] = {
        {1, 1}, {4, 1}, {3, 2}, {8, 5, TKernelIsa::Sse2}, {16, 0}, {1, 0, TKernelIsa::Sse2}, {2, 3, TKernelIsa::Portable},
    };
    for (TPreciseOptions options : runs) {
        TRunResult job;
        EXPECT_EQ(RunDirect(dir.File("in.wav"), dir.File("out.wav"), taps, options, job), reference)
            << options.threads << " threads, " << options.chunkHops << " hops a chunk, instruction set "
            << int(options.isa);
        EXPECT_EQ(job.data.clipped, first.data.clipped);
    }
}

// The same with each channel of its own, against the run with every channel's taps alike.
TBytes RunDirectChannels(const std::string& in, const std::string& out,
                         const std::vector<std::vector<double>>& channelTaps, TPreciseOptions options,
                         TRunResult& run) {
    return RunDirectWith(in, out, run, [&](const TWaveInput& input, const TDataStreams& streams) {
        return ProcessPreciseChannels(input, streams, channelTaps, options);
    });
}

// Hops of different lengths meet the chunk edges at other frames for every
// chunking; each channel is still filtered in its own hops.
TEST(PreciseRun, ChannelsOfTheirOwnGiveTheSameBytesForAnyThreadCountChunkingAndInstructionSet) {
    TScratchDir dir;
    // Doubles within full scale: any other hop would change their last bits.
    TBytes data;
    std::mt19937 random(5);
    for (int i = 0; i < 3 * 100001; ++i) {
        auto bits = std::bit_cast<std::uint64_t>(std::uniform_real_distribution<double>(-0.25, 0.25)(random));
        for (int b = 0; b < 8; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
    }
    WriteBytes(dir.File("in.wav"), WaveOf({64, true}, 3, 44100, data));
    const std::vector<std::vector<double>> taps = {DesignPreciseTaps(LowBandTop(), 44100), {1.0},
                                                   DesignPreciseTaps({50, 50, 50, 50, 50, 50, 50, 40, 30}, 44100)};
    ASSERT_NE(taps[0].size(), taps[2].size());
    TRunResult first;
    TBytes reference = RunDirectChannels(dir.File("in.wav"), dir.File("ref.wav"), taps, {1, 0}, first);
    ASSERT_EQ(reference.size(), kWaveHeaderBytes + 100001 * 24);
    EXPECT_EQ(first.data.clipped, 0u);
    const TPreciseOptions runs[] = {
        {1, 1}, {4, 1}, {3, 2}, {8, 5, TKernelIsa::Sse2}, {16, 0}, {2, 3, TKernelIsa::Portable},
    };
    for (TPreciseOptions options : runs) {
        TRunResult job;
        EXPECT_EQ(RunDirectChannels(dir.File("in.wav"), dir.File("out.wav"), taps, options, job), reference)
            << options.threads << " threads, " << options.chunkHops << " hops a chunk, instruction set "
            << int(options.isa);
        EXPECT_EQ(job.data.clipped, first.data.clipped);
    }
}

struct TConversionCase {
    const char* name;
    TFormat format;
    double tap;
    TBytes in, expected;
    std::uint64_t clipped, aboveFullScale;
};

TBytes Le(std::initializer_list<std::int64_t> values, int bytes) {
    TBytes data;
    for (std::int64_t v : values)
        for (int b = 0; b < bytes; ++b) data.push_back(std::uint8_t(std::uint64_t(v) >> (8 * b)));
    return data;
}

TBytes F32(std::initializer_list<float> values) {
    TBytes data;
    for (float v : values) {
        auto bits = std::bit_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
    }
    return data;
}

TEST(PreciseRun, IntegersRoundToNearestAndHoldAtTheRangeFloatsKeepFullScale) {
    const float nan = std::nanf("");
    const TConversionCase cases[] = {
        {"halves round away from zero", {16, false}, 0.5, Le({3, -3, 5, 1, -1, 7}, 2), Le({2, -2, 3, 1, -1, 4}, 2), 0, 0},
        {"s16 held and counted", {16, false}, 3.0, Le({20000, -20000, 10922, -10923}, 2),
         Le({32767, -32768, 32766, -32768}, 2), 3, 0},
        {"u8 around 128", {8, false}, 0.5, TBytes{200, 57, 128, 255}, TBytes{164, 92, 128, 192}, 0, 0},
        {"u8 held", {8, false}, 4.0, TBytes{200, 0, 129}, TBytes{255, 0, 132}, 2, 0},
        {"s16 half above the top held, half below the bottom rounds in", {16, false}, 1.5, Le({21845, -21845, 2}, 2),
         Le({32767, -32768, 3}, 2), 1, 0},
        {"u8 half above the top held", {8, false}, 1.5, TBytes{213, 43, 130}, TBytes{255, 0, 131}, 1, 0},
        {"s24 held", {24, false}, 2.0, Le({5000000, -5000000, 3}, 3), Le({8388607, -8388608, 6}, 3), 2, 0},
        {"s32 rounds", {32, false}, 0.5, Le({2147483647, -2147483647 - 1, 9}, 4),
         Le({1073741824, -1073741824, 5}, 4), 0, 0},
        {"f32 NaN to 0, beyond 1 kept", {32, true}, 2.0, F32({0.75f, nan, -0.25f}), F32({1.5f, 0.0f, -0.5f}), 1, 1},
    };
    TScratchDir dir;
    for (const TConversionCase& c : cases) {
        WriteBytes(dir.File("in.wav"), WaveOf(c.format, 1, 8000, c.in));
        TRunResult job;
        TBytes out = RunDirect(dir.File("in.wav"), dir.File("out.wav"), {c.tap}, {1, 0}, job);
        TBytes data(out.begin() + kWaveHeaderBytes, out.begin() + kWaveHeaderBytes + c.expected.size());
        EXPECT_EQ(data, c.expected) << c.name;
        EXPECT_EQ(job.data.clipped, c.clipped) << c.name;
        EXPECT_EQ(job.data.aboveFullScale, c.aboveFullScale) << c.name;
    }
}

// One sample of a format as the file holds it, from a value it holds exactly.
void AppendSample(TBytes& data, TFormat format, double value) {
    if (format.isFloat && format.bits == 32) {
        auto bits = std::bit_cast<std::uint32_t>(float(value));
        for (int b = 0; b < 4; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
    } else if (format.isFloat) {
        auto bits = std::bit_cast<std::uint64_t>(value);
        for (int b = 0; b < 8; ++b) data.push_back(std::uint8_t(bits >> (8 * b)));
    } else {
        auto stored = std::uint64_t(std::int64_t(value) + (format.bits == 8 ? 128 : 0));
        for (int b = 0; b < format.bits / 8; ++b) data.push_back(std::uint8_t(stored >> (8 * b)));
    }
}

// The rule for one filtered value: integers rounded half away from zero
// and held to their range, floats kept, NaN as silence; what was held or
// beyond full scale counted.
void AppendExpected(TBytes& data, TFormat format, double value, std::uint64_t& clipped, std::uint64_t& above) {
    if (format.isFloat) {
        double kept = format.bits == 32 ? double(float(value)) : value;
        if (!std::isfinite(kept)) {
            ++clipped;
            kept = 0.0;
        } else if (std::fabs(kept) > 1.0) {
            ++above;
        }
        return AppendSample(data, format, kept);
    }
    const double hi = std::ldexp(1.0, format.bits - 1) - 1.0, lo = -hi - 1.0;
    double rounded = std::isnan(value) ? 0.0 : std::round(value);
    if (std::isnan(value) || rounded < lo || rounded > hi) ++clipped;
    AppendSample(data, format, std::clamp(rounded, lo, hi));
}

enum class TLoudSample { None, First, Last };

struct TTailCase {
    std::size_t frames;  // a single tap's hop is 8192 frames
    TLoudSample loud;    // a sample beyond what the coding holds plainly
};

TEST(PreciseRun, EveryCodingAndChannelCountStoresEachSampleByTheRuleAtEveryTailLength) {
    const TFormat formats[] = {{8, false}, {16, false}, {24, false}, {32, false}, {32, true}, {64, true}};
    const TTailCase cases[] = {
        {4, TLoudSample::None},     {5, TLoudSample::None},     {6, TLoudSample::None},    {7, TLoudSample::None},
        {8195, TLoudSample::None},  {8194, TLoudSample::None},  {8193, TLoudSample::None}, {8192, TLoudSample::None},
        {5, TLoudSample::First},    {6, TLoudSample::Last},     {7, TLoudSample::Last},    {8, TLoudSample::Last},
        {8195, TLoudSample::Last},  {8193, TLoudSample::First}, {1, TLoudSample::Last},
    };
    constexpr double kTap = 1.5;  // odd integers become halves; half scale stays inside
    TScratchDir dir;
    std::mt19937 random(21);
    for (TKernelIsa isa : {TKernelIsa::Sse2, TKernelIsa::Avx2})
        for (TFormat format : formats)
            for (int channelCount : {1, 2, 3, 6})
                for (const TTailCase& c : cases) {
                    const std::size_t samples = c.frames * std::size_t(channelCount);
                    const double top = format.isFloat ? 0.6 : std::ldexp(1.0, format.bits - 2) - 1.0;
                    TBytes in, expected;
                    std::uint64_t clipped = 0, above = 0;
                    for (std::size_t i = 0; i < samples; ++i) {
                        double value = std::uniform_real_distribution<double>(-top, top)(random);
                        value = format.isFloat ? double(float(value)) : std::round(value);
                        bool loud = (c.loud == TLoudSample::First && i == 0) ||
                                    (c.loud == TLoudSample::Last && i == samples - 1);
                        if (loud)
                            value = format.isFloat ? (format.bits == 32 ? std::nan("") : -0.9) : 2.0 * top + 1.0;
                        AppendSample(in, format, value);
                        AppendExpected(expected, format, value * kTap, clipped, above);
                    }
                    WriteBytes(dir.File("in.wav"), WaveOf(format, std::uint16_t(channelCount), 8000, in));
                    TRunResult job;
                    TBytes out = RunDirect(dir.File("in.wav"), dir.File("out.wav"), {kTap}, {1, 0, isa}, job);
                    ASSERT_EQ(out.size(), kWaveHeaderBytes + expected.size() + expected.size() % 2);
                    TBytes data(out.begin() + kWaveHeaderBytes, out.begin() + kWaveHeaderBytes + expected.size());
                    const std::string what = "instruction set " + std::to_string(int(isa)) + ", " +
                                             std::to_string(format.bits) +
                                             (format.isFloat ? "-bit float, " : "-bit, ") +
                                             std::to_string(channelCount) + " channels, " + std::to_string(c.frames) +
                                             " frames, loud " + std::to_string(int(c.loud));
                    EXPECT_EQ(data, expected) << what;
                    EXPECT_EQ(job.data.clipped, clipped) << what;
                    EXPECT_EQ(job.data.aboveFullScale, above) << what;
                }
}

TEST(PreciseRun, PipesInAndOutGiveTheRegularFilesDataAndSizes) {
    TScratchDir dir;
    TBytes input = WaveOf({16, false}, 2, 22050, RandomSamples({16, false}, 2 * 50001, 4));
    WriteBytes(dir.File("in.wav"), input);
    TRunResult fileJob;
    ASSERT_TRUE(RunPrecise(PreciseRequest(dir.File("in.wav"), dir.File("file.wav"), LowBandTop(), 2), fileJob));
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::thread feeder = FeedAndClose(in[1], input);
    TBytes piped;
    std::thread drainer([&] {
        std::uint8_t buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) piped.insert(piped.end(), buffer, buffer + n);
    });
    TJobRequest request = PreciseRequest("in", "out", LowBandTop(), 2);
    request.inputDescriptor = in[0];
    request.outputDescriptor = out[1];
    TRunResult pipeJob;
    bool written = RunPrecise(request, pipeJob);
    close(out[1]);
    feeder.join();
    drainer.join();
    close(in[0]);
    close(out[0]);
    ASSERT_TRUE(written);
    // A stream may hold chunks behind its data: the piped RIFF size says "to the end".
    TBytes file = ReadBytes(dir.File("file.wav"));
    ASSERT_EQ(piped.size(), file.size());
    EXPECT_EQ(TBytes(piped.begin() + 8, piped.end()), TBytes(file.begin() + 8, file.end()));
}

TEST(PreciseRun, StreamOfUnstatedSizeIntoAFileStatesItsWholeFrames) {
    TScratchDir dir;
    TBytes data = RandomSamples({16, false}, 2 * 30001, 5);
    TBytes sized = WaveOf({16, false}, 2, 32000, data);
    TBytes unstated = sized;
    for (std::size_t at : {4u, 40u}) std::memset(unstated.data() + at, 0xFF, 4);
    WriteBytes(dir.File("sized.wav"), sized);
    TRunResult sizedJob;
    ASSERT_TRUE(RunPrecise(PreciseRequest(dir.File("sized.wav"), dir.File("sized-out.wav"), LowBandTop()), sizedJob));
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    std::thread feeder = FeedAndClose(in[1], unstated);
    TJobRequest request = PreciseRequest("-", dir.File("stream-out.wav"), LowBandTop());
    request.inputDescriptor = in[0];
    TRunResult streamJob;
    bool written = RunPrecise(request, streamJob);
    feeder.join();
    close(in[0]);
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadBytes(dir.File("stream-out.wav")), ReadBytes(dir.File("sized-out.wav")));
}

}  // namespace

namespace {

// The precise run designs no 64 taps: 20 % once its own design is done, then
// the data's share as each chunk is written, up to exactly 100.
TEST(PreciseRun, ProgressIsTwentyAfterItsDesignThenRisesWithTheDataToAHundred) {
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveOf({16, false}, 2, 44100, RandomSamples({16, false}, 2 * 400001, 3)));
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        TRecordingView view;
        ASSERT_TRUE(RunJob(view, PreciseRequest(dir.File("in.wav"), dir.File("out.wav"), LowBandTop(), threads)).written);
        ASSERT_GE(view.progress.size(), 3u) << "the design and more than one chunk";
        EXPECT_EQ(view.progress.front(), 20.0);
        EXPECT_EQ(view.progress.back(), 100.0);
        EXPECT_TRUE(std::adjacent_find(view.progress.begin(), view.progress.end(), std::greater_equal<double>()) ==
                    view.progress.end())
            << "the progress must rise at every step";
    }
}

}  // namespace

namespace {

// A RIFF file whose data ends in a cut frame, with a chunk behind the data.
TBytes CutFrameWithChunkBehind(const TBytes& wholeFrames, const TBytes& stray) {
    TBytes data = wholeFrames;
    data.insert(data.end(), stray.begin(), stray.end());
    TBytes file = WaveOf({16, false}, 2, 22050, data);
    const TBytes chunk = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    file.insert(file.end(), chunk.begin(), chunk.end());
    std::uint32_t riff = std::uint32_t(file.size() - 8);
    for (int b = 0; b < 4; ++b) file[4 + std::size_t(b)] = std::uint8_t(riff >> (8 * b));
    return file;
}

TBytes RunFromPipe(const TBytes& input, const std::string& out, const TBandLevels& levels, TRunResult& run) {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    std::thread feeder = FeedAndClose(in[1], input);
    TJobRequest request = PreciseRequest("-", out, levels, 2);
    request.inputDescriptor = in[0];
    EXPECT_TRUE(RunPrecise(request, run));
    feeder.join();
    close(in[0]);
    return ReadBytes(out);
}

TBytes RunFromPipe(const TBytes& input, const std::string& out, const TBandLevels& levels) {
    TRunResult run;
    return RunFromPipe(input, out, levels, run);
}

// The cut frame's bytes are silence to every output frame's reach, and a
// stream's data is read to its end before the chunks behind it, even by the
// one-tap filter of a flat setting, which reaches no frame beyond its own.
TEST(PreciseRun, CutLastFrameIsSilenceAndTheChunkBehindItIsKept) {
    // Whole hops of the one-tap filter (8192 frames): no chunk reads past the last whole frame.
    const TBytes frames = RandomSamples({16, false}, 2 * 3 * 8192, 8);
    const TBytes expectedFlat = CutFrameWithChunkBehind(frames, {});
    struct TRow {
        const char* name;
        TBandLevels levels;
        bool fromPipe;
    };
    const TRow rows[] = {{"flat, file", kFlatLevels, false},
                         {"flat, pipe", kFlatLevels, true},
                         {"low band up, file", LowBandTop(), false},
                         {"low band up, pipe", LowBandTop(), true}};
    TScratchDir dir;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<TBytes> outputs;
        for (const TBytes& stray : {TBytes{0x00, 0x00, 0x00}, TBytes{0x55, 0x7F, 0x80}}) {
            TBytes input = CutFrameWithChunkBehind(frames, stray);
            WriteBytes(dir.File("in.wav"), input);
            if (row.fromPipe) {
                outputs.push_back(RunFromPipe(input, dir.File("out.wav"), row.levels));
                continue;
            }
            TRunResult run;
            EXPECT_TRUE(RunPrecise(PreciseRequest(dir.File("in.wav"), dir.File("out.wav"), row.levels), run));
            outputs.push_back(ReadBytes(dir.File("out.wav")));
        }
        EXPECT_EQ(outputs[0], outputs[1]) << "the cut frame's bytes reached an output";
        ASSERT_EQ(outputs[0].size(), expectedFlat.size());
        EXPECT_EQ(TBytes(outputs[0].end() - 12, outputs[0].end()), TBytes(expectedFlat.end() - 12, expectedFlat.end()));
        if (row.levels == kFlatLevels) {
            EXPECT_EQ(outputs[0], expectedFlat);
        }
    }
}

}  // namespace

namespace {

// A stream that ends before its stated size, inside a frame: the output ends
// with the last whole frame it gave, the head says so, and the bytes it did
// not give are counted. The flat setting's one tap gives each frame back.
TEST(PreciseRun, StreamCutShortInsideAFrameEndsWithItsLastWholeFrame) {
    constexpr std::size_t kStatedBytes = 4 * 1000;  // 16-bit stereo: 4 bytes a frame
    const TBytes input = WaveOf({16, false}, 2, 22050, RandomSamples({16, false}, 2 * 1000, 12));
    // Data bytes the stream gives: a frame cut after 1 and 3 bytes, whole frames, a lone byte.
    for (std::size_t given : {2501u, 2503u, 2500u, 1u}) {
        SCOPED_TRACE(given);
        const TBytes cut(input.begin(), input.begin() + std::ptrdiff_t(kWaveHeaderBytes + given));
        TScratchDir dir;
        TRunResult run;
        TBytes out = RunFromPipe(cut, dir.File("out.wav"), kFlatLevels, run);
        const std::size_t whole = given / 4 * 4;
        ASSERT_EQ(out.size(), kWaveHeaderBytes + whole);
        EXPECT_EQ(TBytes(out.begin() + kWaveHeaderBytes, out.end()),
                  TBytes(cut.begin() + kWaveHeaderBytes, cut.begin() + std::ptrdiff_t(kWaveHeaderBytes + whole)));
        std::uint8_t head[kWaveHeaderBytes];
        std::memcpy(head, out.data(), kWaveHeaderBytes);
        EXPECT_EQ(DecodeWaveHeader(head).dataSize, whole);
        EXPECT_EQ(run.data.framesWritten, whole / 4);
        EXPECT_EQ(run.data.missingBytes, kStatedBytes - given);
    }
}


// A stream whose data ends within the filter's reach, before the first
// chunk, holding silence or nothing: the output ends with the frames it
// held, as a longer stream's does, whatever size it stated. Written to a
// pipe that takes a bounded amount, so a run that never ends fails here.
TEST(PreciseRun, StreamEndingWithinTheFiltersReachEndsWithItsFrames) {
    struct TRow {
        const char* name;
        std::uint32_t statedBytes;
        std::size_t givenBytes;  // of silence
    };
    const TRow rows[] = {{"nothing, size not stated", 0xFFFFFFFFu, 0},
                         {"nothing, 4000 bytes stated", 4000, 0},
                         {"one frame, size not stated", 0xFFFFFFFFu, 4},
                         {"a hundred frames and a byte, 4000 stated", 4000, 401}};
    signal(SIGPIPE, SIG_IGN);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TBytes input = WaveOf({16, false}, 2, 22050, TBytes(row.givenBytes, 0));
        for (std::size_t at : {4u, 40u}) std::memset(input.data() + at, 0xFF, 4);
        for (int i = 0; i < 4; ++i) input[40 + std::size_t(i)] = std::uint8_t(row.statedBytes >> (8 * i));
        input.resize(kWaveHeaderBytes + row.givenBytes);
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        std::thread feeder = FeedAndClose(in[1], input);
        constexpr std::size_t kTaken = 1 << 20;
        TBytes piped;
        std::thread drainer([&] {
            std::uint8_t buffer[65536];
            for (ssize_t n; piped.size() < kTaken && (n = read(out[0], buffer, sizeof buffer)) > 0;)
                piped.insert(piped.end(), buffer, buffer + n);
            close(out[0]);
        });
        TJobRequest request = PreciseRequest("-", "-", LowBandTop(), 2);
        request.inputDescriptor = in[0];
        request.outputDescriptor = out[1];
        TRunResult run;
        bool written = RunPrecise(request, run);
        close(out[1]);
        feeder.join();
        drainer.join();
        close(in[0]);
        EXPECT_TRUE(written);
        const std::size_t whole = row.givenBytes / 4 * 4;
        EXPECT_EQ(run.data.framesWritten, whole / 4);
        ASSERT_EQ(piped.size(), kWaveHeaderBytes + whole);
        EXPECT_EQ(TBytes(piped.begin() + kWaveHeaderBytes, piped.end()), TBytes(whole, 0));
    }
}

}  // namespace

namespace {

// A stream that does not say how long it is has no share of the data to
// give out: the progress stays at the design's 20 % until the run ends.
TEST(PreciseRun, StreamOfUnstatedSizeDrawsNoDataProgress) {
    TBytes unstated = WaveOf({16, false}, 2, 32000, RandomSamples({16, false}, 2 * 300001, 6));
    for (std::size_t at : {4u, 40u}) std::memset(unstated.data() + at, 0xFF, 4);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    std::thread feeder = FeedAndClose(in[1], unstated);
    TScratchDir dir;
    TJobRequest request = PreciseRequest("-", dir.File("out.wav"), LowBandTop(), 2);
    request.inputDescriptor = in[0];
    TRecordingView view;
    TRunResult run = RunJob(view, request);
    feeder.join();
    close(in[0]);
    ASSERT_TRUE(run.written);
    EXPECT_EQ(run.data.framesWritten, 300001u);
    EXPECT_EQ(view.progress, std::vector<double>{20.0});
}

}  // namespace
