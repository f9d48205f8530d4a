// --design, --plot-designs and the classic design's word on the bands it
// misses (left out with --quiet), through the real tool.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "TestSupport.h"

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::WriteBytes;

namespace {

// Two seconds of a 31 Hz and a 1 kHz tone in 16-bit stereo at 44.1 kHz.
TBytes TwoTones() {
    constexpr std::uint32_t kFrames = 88200;
    TBytes data;
    for (std::uint32_t f = 0; f < kFrames; ++f)
        for (int c = 0; c < 2; ++c) {
            double v = 0.1 * std::sin(2 * M_PI * 31 * f / 44100.0) + 0.1 * std::sin(2 * M_PI * 1000 * f / 44100.0);
            auto bits = std::uint16_t(std::int16_t(std::lround(v * 32767)));
            data.push_back(std::uint8_t(bits));
            data.push_back(std::uint8_t(bits >> 8));
        }
    return testsupport::WaveBytes(CanonicalWaveHeader(16, 2, 44100, std::uint32_t(data.size())), data);
}

const std::string kMissWarning =
    "the 64-tap classic design misses the 31 Hz band by 12.0 dB at 44100 Hz; --design precise follows the sliders";

struct TWarningCase {
    const char* name;
    std::vector<std::string> settings;
    bool warned;
};

TEST(PreciseTool, ClassicRunsSayOnceWhenTheirTapsMissABandByMoreThanThreeDecibels) {
    const TWarningCase cases[] = {
        {"31 Hz raised, classic", {"--design", "classic", "--gains=12,0,0,0,0,0,0,0,0"}, true},
        {"31 Hz raised, strict: classic", {"--strict", "--gains=12,0,0,0,0,0,0,0,0"}, true},
        {"31 Hz raised, precise", {"--design", "precise", "--gains=12,0,0,0,0,0,0,0,0"}, false},
        {"31 Hz raised, default: precise", {"--gains=12,0,0,0,0,0,0,0,0"}, false},
        {"31 Hz raised, strict precise", {"--strict", "--design", "precise", "--gains=12,0,0,0,0,0,0,0,0"}, false},
        {"1 kHz raised: 1.5 dB over", {"--design", "classic", "--gains=0,0,0,0,0,12,0,0,0"}, false},
        {"flat", {"--design", "classic"}, false},
        {"31 Hz raised, quiet", {"--design", "classic", "--gains=12,0,0,0,0,0,0,0,0", "-q"}, false},
    };
    testsupport::TScratchDir dir;
    WriteBytes(dir.File("in.wav"), TwoTones());
    for (const TWarningCase& c : cases) {
        std::vector<std::string> args = c.settings;
        args.insert(args.end(), {dir.File("in.wav"), dir.File("out.wav")});
        auto result = RunTool(args);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        bool warned = result.err.find(kMissWarning) != std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.name << ": " << result.err;
        if (warned) {
            EXPECT_EQ(result.err.find(kMissWarning), result.err.rfind(kMissWarning)) << "said twice";
        }
    }
}

TEST(PreciseTool, ClassicBatchesSayOnceForEachRateWhatTheTapsMiss) {
    testsupport::TScratchDir dir;
    TBytes tones = TwoTones();
    WriteBytes(dir.File("a.wav"), tones);
    WriteBytes(dir.File("b.wav"), tones);
    TBytes at48k = tones;
    std::uint32_t rate = 48000, bytesPerSecond = rate * 4;
    for (int i = 0; i < 4; ++i) {
        at48k[24 + std::size_t(i)] = std::uint8_t(rate >> (8 * i));
        at48k[28 + std::size_t(i)] = std::uint8_t(bytesPerSecond >> (8 * i));
    }
    WriteBytes(dir.File("c.wav"), at48k);
    const std::regex at48kWarning("the 64-tap classic design misses the 31 Hz band by \\d+\\.\\d dB at 48000 Hz");
    struct TRow {
        const char* name;
        std::vector<std::string> settings;
        std::size_t warnings;
    };
    const TRow rows[] = {
        {"classic", {"--design", "classic", "--gains=12,0,0,0,0,0,0,0,0", "-j", "3"}, 2},
        {"classic, one at a time", {"--design", "classic", "--gains=12,0,0,0,0,0,0,0,0", "-j", "1"}, 2},
        {"strict: classic", {"--strict", "--gains=12,0,0,0,0,0,0,0,0", "-j", "3"}, 2},
        {"classic, quiet", {"-q", "--design", "classic", "--gains=12,0,0,0,0,0,0,0,0"}, 0},
        {"precise", {"--design", "precise", "--gains=12,0,0,0,0,0,0,0,0"}, 0},
        {"default: precise", {"--gains=12,0,0,0,0,0,0,0,0"}, 0},
        {"1 kHz raised", {"--design", "classic", "--gains=0,0,0,0,0,12,0,0,0"}, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.settings;
        args.insert(args.end(), {"--output-dir", dir.File(std::string("out-") + row.name), dir.File("a.wav"),
                                 dir.File("b.wav"), dir.File("c.wav")});
        auto result = RunTool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::size_t at44k = 0, lines = 0;
        for (std::size_t at = result.err.find(kMissWarning); at != std::string::npos;
             at = result.err.find(kMissWarning, at + 1))
            ++at44k;
        for (auto it = std::sregex_iterator(result.err.begin(), result.err.end(), at48kWarning);
             it != std::sregex_iterator(); ++it)
            ++lines;
        EXPECT_EQ(at44k + lines, row.warnings) << result.err;
        if (row.warnings) {
            EXPECT_EQ(at44k, 1u) << result.err;
            EXPECT_EQ(lines, 1u) << result.err;
            // Advice comes before the batch's closing line, never inside a file's result line.
            EXPECT_LT(result.err.find(kMissWarning), result.err.find("3 of 3 files written")) << result.err;
        }
    }
}

TEST(PreciseTool, PreciseRunKeepsTheInputsLengthAndFlatGivesItBack) {
    testsupport::TScratchDir dir;
    TBytes input = TwoTones();
    WriteBytes(dir.File("in.wav"), input);
    ASSERT_EQ(RunTool({"-q", "--design", "precise", dir.File("in.wav"), dir.File("flat.wav")}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("flat.wav")), input);
    ASSERT_EQ(RunTool({"-q", "--design", "precise", "--preset", "bass-boost", dir.File("in.wav"), dir.File("out.wav")})
                  .status,
              0);
    EXPECT_EQ(ReadBytes(dir.File("out.wav")).size(), input.size());
    EXPECT_NE(ReadBytes(dir.File("out.wav")), input);
}

TEST(PreciseTool, BatchRunsTheChosenDesign) {
    testsupport::TScratchDir dir;
    WriteBytes(dir.File("in.wav"), TwoTones());
    ASSERT_EQ(RunTool({"-q", "--design", "precise", "--preset", "loudness", dir.File("in.wav"), dir.File("one.wav")})
                  .status,
              0);
    auto batch = RunTool({"-q", "--design", "precise", "--preset", "loudness", "--output-dir", dir.File("batch"),
                          dir.File("in.wav")});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(ReadBytes(dir.File("batch/in.wav")), ReadBytes(dir.File("one.wav")));
}

// Without --design the tool runs the precise design; --strict is the
// windowed program's run (its reading and the 64 taps) unless --design
// names the design beside it. The classic bytes differ from the precise
// ones for every setting here, so each row tells the designs apart.
TEST(PreciseTool, DefaultIsPreciseAndStrictIsTheClassicDesign) {
    struct TRow {
        const char* name;
        std::vector<std::string> run, sameAs;
    };
    const TRow rows[] = {
        {"default is precise", {}, {"--design", "precise"}},
        {"strict is classic", {"--strict"}, {"--design", "classic"}},
        {"strict with precise named", {"--strict", "--design", "precise"}, {"--design", "precise"}},
        {"strict with classic named", {"--strict", "--design", "classic"}, {"--design", "classic"}},
    };
    testsupport::TScratchDir dir;
    WriteBytes(dir.File("in.wav"), TwoTones());
    for (const char* setting : {"--preset=bass-boost", "--gains=-6,3,0,0,-3,0,3,-6,-12"}) {
        ASSERT_EQ(RunTool({"-q", setting, "--design", "classic", dir.File("in.wav"), dir.File("classic.wav")}).status, 0);
        ASSERT_EQ(RunTool({"-q", setting, "--design", "precise", dir.File("in.wav"), dir.File("precise.wav")}).status, 0);
        ASSERT_NE(ReadBytes(dir.File("classic.wav")), ReadBytes(dir.File("precise.wav")));
        for (const TRow& row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", " + setting);
            std::vector<std::string> run = {"-q", setting}, same = {"-q", setting};
            run.insert(run.end(), row.run.begin(), row.run.end());
            same.insert(same.end(), row.sameAs.begin(), row.sameAs.end());
            run.insert(run.end(), {dir.File("in.wav"), dir.File("run.wav")});
            same.insert(same.end(), {dir.File("in.wav"), dir.File("same.wav")});
            ASSERT_EQ(RunTool(run).status, 0);
            ASSERT_EQ(RunTool(same).status, 0);
            EXPECT_EQ(ReadBytes(dir.File("run.wav")), ReadBytes(dir.File("same.wav")));
            // A batch follows the same choice.
            run.erase(run.end() - 2, run.end());
            run.insert(run.end(), {"--output-dir", dir.File("batch"), dir.File("in.wav")});
            ASSERT_EQ(RunTool(run).status, 0);
            EXPECT_EQ(ReadBytes(dir.File("batch/in.wav")), ReadBytes(dir.File("same.wav")));
        }
    }
}

TEST(PreciseTool, UnknownDesignIsBadUsage) {
    auto result = RunTool({"--design", "exact", "--plot", "-", "--rate", "44100"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--design"), std::string::npos) << result.err;
}

struct TPlotCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> present, absent;
};

TEST(PreciseTool, PlotsDrawTheRunsDesignOrAllOfThem) {
    const TPlotCase cases[] = {
        {"classic", {"--design", "classic", "--plot", "-"}, {"realised by the 64 taps", "target curve (grid points)"},
         {"#7a3fc0"}},
        {"strict: classic", {"--strict", "--plot", "-"}, {"realised by the 64 taps"}, {"#7a3fc0"}},
        {"precise", {"--design", "precise", "--plot", "-"}, {"realised by the precise design", "nine-band target"},
         {"64 taps", "#7a3fc0"}},
        {"default: precise", {"--plot", "-"}, {"realised by the precise design", "nine-band target"},
         {"64 taps", "#7a3fc0"}},
        {"designs", {"--plot-designs", "-"}, {"nine-band target", "classic, 64 taps", "precise design", "#7a3fc0"}, {}},
    };
    for (const TPlotCase& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--gains=12,0,0,0,0,0,0,0,0", "--rate", "44100"});
        auto result = RunTool(args);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        for (const std::string& text : c.present) EXPECT_NE(result.out.find(text), std::string::npos) << c.name << ": " << text;
        for (const std::string& text : c.absent) EXPECT_EQ(result.out.find(text), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_EQ(RunTool({"--plot", "a.svg", "--plot-designs", "b.svg", "--rate", "44100"}).status, 2);
}

}  // namespace
