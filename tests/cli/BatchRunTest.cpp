#include "BatchRun.h"

#include <gtest/gtest.h>

#include "BatchInputs.h"

#include <filesystem>
#include <tuple>

#include "RunReport.h"
#include "TestSupport.h"

namespace {

TEST(BatchRun, OutputTakesTheInputsFileNameInTheFolder) {
    struct {
        const char* dir;
        const char* input;
        const char* output;
    } cases[] = {
        {"out", "a.wav", "out/a.wav"},          {"out/", "x/y/a.wav", "out/a.wav"},
        {"out//", "/abs/b.wav", "out/b.wav"},   {"/", "c.wav", "/c.wav"},
        {".", "../d.wav", "./d.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchOutputPath(c.dir, c.input), c.output) << c.dir << " " << c.input;
}

TEST(BatchRun, RefusesOutputsOnInputsAndOutputsTakenTwice) {
    testsupport::TScratchDir dir;
    std::filesystem::create_directories(dir.File("out"));
    testsupport::WriteBytes(dir.File("a.wav"), "a");
    testsupport::WriteBytes(dir.File("out/b.wav"), "b");
    std::filesystem::create_hard_link(dir.File("a.wav"), dir.File("out/hard.wav"));
    std::vector<std::string> inputs = {
        dir.File("a.wav"),          // fine
        dir.File("out/b.wav"),      // its own output
        dir.File("x/hard.wav"),     // lands on a.wav through the hard link
        dir.File("y/a.wav"),        // a.wav's output name again
        dir.File("out/../a.wav"),   // a.wav under another spelling: same output name as the first
    };
    auto refusals = RefusedBatchOutputs(inputs, dir.File("out"));
    ASSERT_EQ(refusals.size(), inputs.size());
    EXPECT_EQ(refusals[0], "");
    EXPECT_EQ(refusals[1], kSameFilesWarning);
    EXPECT_EQ(refusals[2], "Output file " + dir.File("out/hard.wav") + " is the input " + dir.File("a.wav"));
    EXPECT_EQ(refusals[3], "Output file " + dir.File("out/a.wav") + " is already the output of " + dir.File("a.wav"));
    EXPECT_EQ(refusals[4], "Output file " + dir.File("out/a.wav") + " is already the output of " + dir.File("a.wav"));
}

// Files not there yet have no identity: their names alone tell an output
// that lands on an input, so that each is told what it is, not what it meets.
TEST(BatchRun, RefusesByNameAnOutputOnAnInputNotThereYet) {
    testsupport::TScratchDir dir;
    std::vector<std::string> inputs = {dir.File("c.wav"), dir.File("out/c.wav")};
    auto refusals = RefusedBatchOutputs(inputs, dir.File("out"));
    ASSERT_EQ(refusals.size(), inputs.size());
    EXPECT_EQ(refusals[0], "Output file " + dir.File("out/c.wav") + " is the input " + dir.File("out/c.wav"));
    EXPECT_EQ(refusals[1], kSameFilesWarning);
}

}  // namespace

TEST(ClipReport, ReadsRightForOneManyAndAFewInAMillion) {
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {1, 800, "clipped 1 sample (0.12 %); lower the boosted bands"},
        {1234, 2468000, "clipped 1234 samples (0.05 %); lower the boosted bands"},
        {3, 10000000, "clipped 3 samples (less than 0.01 %); lower the boosted bands"},
        {1, 10000, "clipped 1 sample (0.01 %); lower the boosted bands"},
        {99, 1000000, "clipped 99 samples (less than 0.01 %); lower the boosted bands"},
        {512, 512, "clipped 512 samples (100.00 %); lower the boosted bands"},
    };
    for (const auto& [clipped, samples, text] : cases) EXPECT_EQ(ClipMessage(clipped, samples), text);
}

TEST(MissingDataReport, ReadsRightForOneAndMany) {
    EXPECT_EQ(MissingDataMessage(1), "1 byte of data were missing: the input ends before its data chunk does");
    EXPECT_EQ(MissingDataMessage(2), "2 bytes of data were missing: the input ends before its data chunk does");
}

TEST(AboveFullScaleReport, ReadsRightForOneManyAndAFewInAMillion) {
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {1, 800, "1 sample above full scale (0.12 %)"},
        {1234, 2468000, "1234 samples above full scale (0.05 %)"},
        {3, 10000000, "3 samples above full scale (less than 0.01 %)"},
        {1, 4294967296, "1 sample above full scale (less than 0.01 %)"},
        {512, 512, "512 samples above full scale (100.00 %)"},
    };
    for (const auto& [above, samples, text] : cases) EXPECT_EQ(AboveFullScaleMessage(above, samples), text);
}

TEST(BatchSummary, CountsReadRightForOneManyAndNone) {
    const struct {
        std::size_t files, failed, skipped;
        const char* line;
    } rows[] = {
        {1, 0, 0, "1 of 1 file written"},
        {9, 0, 0, "9 of 9 files written"},
        {1, 1, 0, "no file written: it ended with a warning"},
        {6, 6, 0, "no file written: all 6 ended with a warning"},
        {2, 1, 0, "1 of 2 files written, the other one ended with a warning"},
        {6, 4, 0, "2 of 6 files written, the other 4 ended with a warning"},
        {1, 0, 1, "0 of 1 file written, 1 skipped as its output was there"},
        {9, 0, 6, "3 of 9 files written, 6 skipped as their outputs were there"},
        {9, 2, 6, "1 of 9 files written, 6 skipped as their outputs were there, 2 ended with a warning"},
        {3, 1, 2, "0 of 3 files written, 2 skipped as their outputs were there, 1 ended with a warning"},
    };
    for (const auto& row : rows) EXPECT_EQ(BatchSummary(row.files, row.failed, row.skipped), row.line);
}

// The name a --type asking another format gives each output.
TEST(OutputName, TakesTheTypesExtensionInPlaceOfTheInputs) {
    const struct {
        const char* input;
        const char* extension;
        const char* output;
    } rows[] = {
        {"a/01.wav", "", "a/01.wav"},          {"a/01.wav", "flac", "a/01.flac"},
        {"a/01.wav", ".flac", "a/01.flac"},    {"01.WAV", "aiff", "01.aiff"},
        {"a.b/01", "flac", "a.b/01.flac"},     {"a/.hidden", "flac", "a/.hidden.flac"},
        {"a/01.live.wav", "ogg", "a/01.live.ogg"},
    };
    for (const auto& row : rows) EXPECT_EQ(OutputNameFor(row.input, row.extension), row.output) << row.input;
}

TEST(AudioExtension, TakesTheListedExtensionsInAnyCase) {
    for (const char* name : {"a.wav", "a.WAV", "b.Flac", "c.aif", "d.aifc", "e.w64", "f.caf", "g.oga", "h.opus",
                             "i.mp3", "j.wave", "k.ogg", "l.aiff"})
        EXPECT_TRUE(HasAudioExtension(name)) << name;
    for (const char* name : {"cover.jpg", "notes.txt", "wav", ".wav", "a.wav.part", "a.m3u"})
        EXPECT_FALSE(HasAudioExtension(name)) << name;
}
