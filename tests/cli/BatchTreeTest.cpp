// Batches over folder trees, --parents, --skip-existing and outputs two
// inputs would share, in one table run on one fixture tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "TestSupport.h"
#include "WaveHeader.h"

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::WriteBytes;

namespace {

// A short mono file whose samples tell it from the others.
TBytes SmallWave(std::int16_t seed) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 600; ++i) samples.push_back(std::int16_t((i * 37 + seed * 1000) % 20000 - 10000));
    TBytes data = testsupport::Samples16(samples);
    return testsupport::WaveBytes(CanonicalWaveHeader(16, 1, 8000, std::uint32_t(data.size())), data);
}

const TBytes kOld = SmallWave(9);  // what an output there before the run holds

// in/ as a library holds it: clashing names in two albums, a folder deeper
// down, an extension in capitals, files that are not audio, a hidden folder,
// the tool's temporary and recovery files, a link back up (a loop) and a
// link to a folder outside.
void MakeTree(const testsupport::TScratchDir& dir) {
    for (const char* folder : {"in/a", "in/b/deep", "in/.hidden", "elsewhere"})
        fs::create_directories(dir.File(folder));
    WriteBytes(dir.File("in/a/01.wav"), SmallWave(1));
    WriteBytes(dir.File("in/b/01.wav"), SmallWave(2));
    WriteBytes(dir.File("in/b/deep/02.WAV"), SmallWave(3));
    WriteBytes(dir.File("in/.hidden/h.wav"), SmallWave(4));
    WriteBytes(dir.File("elsewhere/e.wav"), SmallWave(5));
    WriteBytes(dir.File("in/a/.tavrelle-0123456789"), SmallWave(6));
    WriteBytes(dir.File("in/a/03.wav.tavrelle-recover-0123456789"), SmallWave(7));
    WriteBytes(dir.File("in/a/cover.jpg"), "not audio");
    WriteBytes(dir.File("in/a/notes.txt"), "not audio");
    fs::create_directory_symlink("..", dir.File("in/a/up"));
    fs::create_directory_symlink("../elsewhere", dir.File("in/linked"));
}

std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && !it->is_symlink()) files.insert(fs::relative(it->path(), root).string());
    return files;
}

struct TTreeRow {
    const char* name;
    std::vector<std::string> args;  // run in the scratch folder
    std::vector<std::string> before;  // outputs there before the run, holding kOld
    int status;
    std::map<std::string, std::string> written;  // output: the input it is the run of
    std::vector<std::string> kept;  // outputs that still hold kOld
    std::string said;  // on standard output or error
};

void PrintTo(const TTreeRow& row, std::ostream* out) { *out << row.name; }

const std::map<std::string, std::string> kWholeTree = {
    {"out/a/01.wav", "in/a/01.wav"},
    {"out/b/01.wav", "in/b/01.wav"},
    {"out/b/deep/02.WAV", "in/b/deep/02.WAV"},
    {"out/linked/e.wav", "elsewhere/e.wav"},
};

const std::map<std::string, std::string> kAllButTheFirst = {
    {"out/b/01.wav", "in/b/01.wav"},
    {"out/b/deep/02.WAV", "in/b/deep/02.WAV"},
    {"out/linked/e.wav", "elsewhere/e.wav"},
};

const TTreeRow kTreeRows[] = {
    {"TreeKeepsEachPathBelowTheFolder", {"-r", "--output-dir", "out", "in"}, {}, kExitWritten, kWholeTree, {},
     "4 of 4 files written"},
    {"SlashesAndDotsSpellTheSameTree", {"-r", "--output-dir", "out/", "./in/"}, {}, kExitWritten, kWholeTree, {},
     "./in/a/01.wav -> out/a/01.wav: "},
    {"FileInputsKeepTheirNamesOnly", {"--output-dir", "out", "in/a/01.wav", "in/b/deep/02.WAV"}, {}, kExitWritten,
     {{"out/01.wav", "in/a/01.wav"}, {"out/02.WAV", "in/b/deep/02.WAV"}}, {}, "2 of 2 files written"},
    {"ClashingFileNamesAreRefusedBeforeAnyRun", {"--output-dir", "out", "in/a/01.wav", "in/b/01.wav"}, {}, kExitUsage,
     {}, {}, "tavrelle-cli: --output-dir: in/a/01.wav and in/b/01.wav would both be written to out/01.wav ("},
    {"ClashingFoldersAreRefusedBeforeAnyRun", {"-r", "--output-dir", "out", "in/a", "in/b"}, {}, kExitUsage, {}, {},
     "tavrelle-cli: --output-dir: in/a/01.wav and in/b/01.wav would both be written to out/01.wav ("},
    {"OneFileNamedTwiceIsRefused", {"--output-dir", "out", "in/a/01.wav", "./in/a/01.wav"}, {}, kExitUsage, {}, {},
     "in/a/01.wav and ./in/a/01.wav would both be written to out/01.wav"},
    {"ParentsKeepTheWholePath", {"--parents", "--output-dir", "out", "in/a/01.wav", "./in/b/../b/01.wav"}, {},
     kExitWritten, {{"out/in/a/01.wav", "in/a/01.wav"}, {"out/in/b/01.wav", "in/b/01.wav"}}, {},
     "2 of 2 files written"},
    {"ParentsRefuseAPathAboveWhereItStarts", {"--parents", "--output-dir", "out", "in/../../x.wav"}, {}, kExitUsage,
     {}, {}, "tavrelle-cli: --parents: in/../../x.wav climbs above"},
    {"AFolderWithoutRIsBadUsage", {"--output-dir", "out", "in"}, {}, kExitUsage, {}, {},
     "tavrelle-cli: in is a folder: give -r to take the audio files below it\n"},
    {"OutputFolderInsideTheTreeIsLeftOut", {"-r", "--output-dir", "in/out", "in"}, {"in/out/z.wav"}, kExitWritten,
     {{"in/out/a/01.wav", "in/a/01.wav"},
      {"in/out/b/01.wav", "in/b/01.wav"},
      {"in/out/b/deep/02.WAV", "in/b/deep/02.WAV"},
      {"in/out/linked/e.wav", "elsewhere/e.wav"}},
     {"in/out/z.wav"}, "4 of 4 files written"},
    {"SkipExistingLeavesWhatIsThere", {"-r", "-n", "--output-dir", "out", "in"}, {"out/a/01.wav"}, kExitWritten,
     kAllButTheFirst, {"out/a/01.wav"}, "in/a/01.wav -> out/a/01.wav: skipped, the output is there\n"},
    {"SkipExistingCountsWhatItLeft", {"-r", "--skip-existing", "--output-dir", "out", "in"}, {"out/a/01.wav"},
     kExitWritten, kAllButTheFirst, {"out/a/01.wav"}, "3 of 4 files written, 1 skipped as its output was there\n"},
    {"WithoutSkipExistingTheOutputIsReplaced", {"-r", "--output-dir", "out", "in"}, {"out/a/01.wav"}, kExitWritten,
     kWholeTree, {}, "4 of 4 files written"},
    {"SkipExistingLeavesAOneFileOutput", {"-n", "in/a/01.wav", "one.wav"}, {"one.wav"}, kExitWritten, {}, {"one.wav"},
     "in/a/01.wav -> one.wav: skipped, the output is there\n"},
    {"SkipExistingWritesAOneFileOutputNotThere", {"-n", "in/a/01.wav", "one.wav"}, {}, kExitWritten,
     {{"one.wav", "in/a/01.wav"}}, {}, "16-bit MONO at 8000Hz. (1200 bytes)\n"},
};

class TreeBatch : public ::testing::TestWithParam<TTreeRow> {};

TEST_P(TreeBatch, WritesKeepsOrRefusesEachOutput) {
    const TTreeRow& row = GetParam();
    testsupport::TScratchDir dir;
    MakeTree(dir);
    for (const std::string& output : row.before) {
        fs::create_directories(fs::path(dir.File(output)).parent_path());
        WriteBytes(dir.File(output), kOld);
    }
    // What one-file runs of the inputs write, in a folder of its own.
    testsupport::TScratchDir reference;
    std::map<std::string, TBytes> runOf;
    for (const auto& [output, input] : row.written) {
        std::string made = reference.File(std::to_string(runOf.size()) + ".wav");
        ASSERT_EQ(RunTool({"-q", dir.File(input), made}).status, 0);
        runOf[output] = ReadBytes(made);
    }
    auto filesBefore = FilesBelow(dir.path());

    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto result = RunTool(args, {.workingFolder = dir.path()});

    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_NE((result.out + result.err).find(row.said), std::string::npos) << result.out << result.err;
    std::set<std::string> made;
    for (const std::string& file : FilesBelow(dir.path()))
        if (!filesBefore.count(file)) made.insert(file);
    std::set<std::string> expected;
    for (const auto& [output, input] : row.written)
        if (!filesBefore.count(output)) expected.insert(output);
    EXPECT_EQ(made, expected);
    for (const auto& [output, input] : row.written)
        EXPECT_TRUE(ReadBytes(dir.File(output)) == runOf[output]) << output << " is not the run of " << input;
    for (const std::string& output : row.kept) EXPECT_TRUE(ReadBytes(dir.File(output)) == kOld) << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, TreeBatch, ::testing::ValuesIn(kTreeRows), testsupport::TRowName{});

}  // namespace
