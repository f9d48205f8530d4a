// An input that arrives slowly (a FIFO or a pipe whose writer pauses): the
// output of what has arrived is written, and the progress drawn, before
// the rest comes; the bytes are those of the input given at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "ClassicRun.h"
#include "FilterDesign.h"
#include "LiteralEngine.h"
#include "PreciseDesign.h"
#include "PreciseRun.h"
#include "ResponseCurve.h"
#include "RowNames.h"
#include "WaveInput.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBlockBytes = 256 * 4;  // 16-bit stereo
const TBandLevels kLevels = {0, 10, 20, 30, 50, 70, 80, 90, 100};

struct TArrivalRow {
    const char* name;
    bool precise;
    unsigned threads;
    std::uint32_t dataBytes;
    // What the writer gives before it pauses.
    std::uint32_t firstBytes;
};

void PrintTo(const TArrivalRow& row, std::ostream* out) { *out << row.name; }

const TArrivalRow kRows[] = {
    // Less than one chunk in all: the old reading waited for all of it.
    {"ClassicHalfOfOneChunk", false, 1, 40 * kBlockBytes, 20 * kBlockBytes},
    // Only whole blocks can be filtered: the half block waits for the rest.
    {"ClassicWholeBlocksOfAPartBlock", false, 1, 40 * kBlockBytes, 20 * kBlockBytes + kBlockBytes / 2},
    // A pool: the chunks read before the pause are all written before the
    // reader waits for more.
    {"ClassicPoolAcrossChunks", false, 4, 200 * kBlockBytes, 100 * kBlockBytes},
    {"PreciseThreeQuarters", true, 1, 4 * 44100 * 4, 3 * 44100 * 4},
    {"PrecisePoolThreeQuarters", true, 4, 8 * 44100 * 4, 6 * 44100 * 4},
};

TBytes RandomData(std::size_t count) {
    std::mt19937 random(26);
    TBytes bytes(count);
    for (auto& b : bytes) b = std::uint8_t(random());
    return bytes;
}

TBytes Content(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    TBytes bytes;
    std::uint8_t piece[65536];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
    return bytes;
}

struct TClassicTaps {
    TClassicDesign design;
    TClassicTaps() {
        BuildResponseCurve(design.curve, 44100, kLevels);
        DesignFilter(design.curve, design.impulse, design.taps);
    }
};

TDataResult RunRow(const TArrivalRow& row, const TWaveInput& input, const TDataStreams& streams,
                   const TProgressDraw& draw) {
    if (!row.precise) {
        static TClassicTaps taps;
        TEngineOptions options;
        options.threads = row.threads;
        return ProcessData(input, streams, taps.design.taps, options, draw);
    }
    static const std::vector<double> taps = DesignPreciseTaps(kLevels, 44100);
    TPreciseOptions options;
    options.threads = row.threads;
    return ProcessPrecise(input, streams, taps, options, draw);
}

// The same output, computed apart: the literal engine for the classic
// design, the run from a regular file (read at its places) for the precise one.
TBytes Reference(const TArrivalRow& row, const WaveHeader& header, const TBytes& data) {
    std::FILE* in = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), in);
    std::rewind(in);
    std::FILE* out = std::tmpfile();
    if (row.precise) {
        RunRow(row, DescribeCanonicalInput(header), {in, out}, nullptr);
    } else {
        static TClassicTaps taps;
        static TLiteralEngine literal;
        literal = TLiteralEngine{};
        LiteralProcessData(literal, in, out, header, taps.design.taps, nullptr);
    }
    TBytes bytes = Content(out);
    std::fclose(in);
    std::fclose(out);
    return bytes;
}

class DataArrival : public testing::TestWithParam<TArrivalRow> {};

TEST_P(DataArrival, OutputAndProgressFollowTheDataBeforeTheRestArrives) {
    const TArrivalRow& row = GetParam();
    const WaveHeader header = CanonicalWaveHeader(16, 2, 44100, row.dataBytes);
    const TBytes data = RandomData(row.dataBytes);
    // The classic design's bar: 80 % shared out by the stated blocks, the
    // whole blocks given so far drawn. The precise one holds back what its
    // outputs reach beyond, so only its rise is asked for.
    std::uint32_t wholeBlocks = row.firstBytes / kBlockBytes, blocks = row.dataBytes / kBlockBytes;
    double expected = row.precise ? 20.0 : 20.0 + 80.0 * wholeBlocks / blocks;

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* in = fdopen(ends[0], "rb");
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(in && out);
    std::atomic<double> shown{0.0};
    double shownBeforeRest = 0.0;
    std::thread feeder([&] {
        auto write = [&](std::size_t from, std::size_t to) {
            for (ssize_t n; from < to && (n = ::write(ends[1], data.data() + from, to - from)) > 0;) from += std::size_t(n);
        };
        write(0, row.firstBytes);
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto reached = [&] { return row.precise ? shown.load() > expected : shown.load() >= expected - 1e-9; };
        while (!reached() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        shownBeforeRest = shown.load();
        write(row.firstBytes, data.size());
        close(ends[1]);
    });
    TDataResult result = RunRow(row, DescribeCanonicalInput(header), {in, out}, [&](double p) { shown = p; });
    feeder.join();
    EXPECT_TRUE(result.Written());
    if (row.precise)
        EXPECT_GT(shownBeforeRest, expected);
    else
        EXPECT_NEAR(shownBeforeRest, expected, 1e-9);
    EXPECT_NEAR(shown.load(), 100.0, 1e-9);
    EXPECT_TRUE(Content(out) == Reference(row, header, data)) << "the output differs from the input given at once";
    std::fclose(in);
    std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Rows, DataArrival, testing::ValuesIn(kRows), testsupport::TRowName{});

}  // namespace
