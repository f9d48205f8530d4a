// The data phase on the wider formats (24 and 32-bit integers, 32 and
// 64-bit floats, more than two channels) against output files worked out
// apart from the program by format_vectors.py beside this file: the same
// bytes, counts and progress whether the input is a file or a stream, on
// one thread or several, in chunks of any size, through every kernel set.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClassicRun.h"
#include "OutputFile.h"
#include "EngineSizes.h"
#include "KernelIsaNames.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadAll;
using testsupport::TBytes;

struct TFormatVector {
    const char* name;
    const std::uint64_t* taps;  // the bits of the 64 taps
    const char* input;   // the whole input file, in hex
    const char* output;  // the whole output file, in hex
    std::uint64_t clipped, aboveFullScale;
    std::uint64_t blocks;
    std::uint64_t progressBits;  // the progress after the last block, from 20
};

#include "FormatVectors.inc"

TBytes FromHex(const char* hex) {
    auto nibble = [](char c) { return std::uint8_t(c <= '9' ? c - '0' : c - 'a' + 10); };
    TBytes bytes;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(std::uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return bytes;
}

struct TRunMode {
    const char* name;
    unsigned threads;
    std::uint64_t chunkBlocks;  // 0: the engine's choice
    bool stream;  // input and output without a file behind them, read and written in order
};

const TRunMode kModes[] = {
    {"OneThreadFiles", 1, 0, false},
    {"OneThreadStreams", 1, 0, true},
    {"ThreeThreadsChunksOfOneFiles", 3, 1, false},
    {"TwoThreadsChunksOfOneStreams", 2, 1, true},
    {"FourThreadsChunksOfTwoFiles", 4, 2, false},
};

// A write-only stream that keeps what it is given.
std::FILE* OpenCollector(TBytes& bytes) {
    cookie_io_functions_t io = {};
    io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        auto& kept = *static_cast<TBytes*>(cookie);
        kept.insert(kept.end(), data, data + size);
        return ssize_t(size);
    };
    return fopencookie(&bytes, "w", io);
}

struct TOutcome {
    TBytes bytes;
    std::vector<double> progress;
    std::uint64_t clipped = 0, aboveFullScale = 0;
};

TOutcome RunDataPhase(const TFormatVector& vector, const TRunMode& mode, TKernelIsa isa) {
    const TBytes file = FromHex(vector.input);
    double taps[kGridPoints] = {};
    for (int k = 0; k < kTapCount; ++k) taps[k] = std::bit_cast<double>(vector.taps[k]);
    std::FILE* in = mode.stream ? fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb") : std::tmpfile();
    if (!mode.stream) {
        std::fwrite(file.data(), 1, file.size(), in);
        std::rewind(in);
    }
    TInputFile input(in);
    WaveHeader header;
    EXPECT_TRUE(ReadWaveHeader(in, header));
    TOutcome outcome;
    auto out = std::make_unique<TOutputFile>(mode.stream ? OpenCollector(outcome.bytes) : std::tmpfile());
    testsupport::TRecordingView view;
    TEngineOptions options;
    options.threads = mode.threads;
    options.chunkBlocks = mode.chunkBlocks;
    options.isa = isa;
    TDataResult result = ProcessData(DescribeCanonicalInput(header), {in, out->stream()}, taps, options, view.Draw());
    EXPECT_TRUE(result.Written());
    if (!mode.stream) outcome.bytes = ReadAll(out->stream());
    out = nullptr;  // a stream's last bytes arrive as it closes
    outcome.progress = view.progress;
    outcome.clipped = result.clipped;
    outcome.aboveFullScale = result.aboveFullScale;
    return outcome;
}

std::size_t FirstDifference(const TBytes& a, const TBytes& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

using testsupport::IsaName;

class FormatVectors : public testing::TestWithParam<std::tuple<TFormatVector, TRunMode, TKernelIsa>> {};

TEST_P(FormatVectors, GiveTheWorkedOutFileCountsAndProgress) {
    auto [vector, mode, isa] = GetParam();
    if (!IsKernelIsaAvailable(isa)) GTEST_SKIP() << IsaName(isa) << " is not on this processor";
    TOutcome outcome = RunDataPhase(vector, mode, isa);
    TBytes expected = FromHex(vector.output);
    EXPECT_EQ(outcome.bytes.size(), expected.size());
    EXPECT_TRUE(outcome.bytes == expected) << "first differing byte at " << FirstDifference(outcome.bytes, expected);
    EXPECT_EQ(outcome.clipped, vector.clipped);
    EXPECT_EQ(outcome.aboveFullScale, vector.aboveFullScale);
    ASSERT_EQ(outcome.progress.size(), vector.blocks);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(outcome.progress.back()), vector.progressBits);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatVectors,
                         testing::Combine(testing::ValuesIn(kFormatVectors), testing::ValuesIn(kModes),
                                          testing::Values(TKernelIsa::Portable, TKernelIsa::Sse2, TKernelIsa::Avx2,
                                                          TKernelIsa::Avx512)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name + "_" +
                                    IsaName(std::get<2>(row.param));
                         });

}  // namespace
