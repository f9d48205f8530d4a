// The windowed program's command line: what it starts with, what is bad
// usage, and a file name that keeps naming its file after a change of
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "Module.h"

namespace fs = std::filesystem;

namespace {

TCommandLine Read(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tavrelle");
    return ReadCommandLine(int(arguments.size()), arguments.data());
}

TEST(CommandLine, OneFileOrOneOptionAtMostAndDoubleDashEndsTheOptions) {
    struct Case { std::vector<const char*> arguments; TStart start; std::string file; std::string error; };
    const Case cases[] = {
        {{}, TStart::Program, "", ""},
        {{"in put.wav"}, TStart::Program, "in put.wav", ""},
        {{"-"}, TStart::Program, "-", ""},
        {{"--"}, TStart::Program, "", ""},
        {{"--", "-odd.wav"}, TStart::Program, "-odd.wav", ""},
        {{"--", "--help"}, TStart::Program, "--help", ""},
        {{"--", "--"}, TStart::Program, "--", ""},
        {{"--help"}, TStart::Help, "", ""},
        {{"--version"}, TStart::Version, "", ""},
        {{"in.wav", "long.wav"}, TStart::Program, "in.wav", "one argument at most, and long.wav is a second"},
        {{"--", "a.wav", "b.wav"}, TStart::Program, "a.wav", "one argument at most, and b.wav is a second"},
        {{"--help", "in.wav"}, TStart::Help, "", "one argument at most, and in.wav is a second"},
        {{"in.wav", "--version"}, TStart::Program, "in.wav", "one argument at most, and --version is a second"},
        {{"--bogus"}, TStart::Program, "", "unknown option --bogus"},
        {{"-h"}, TStart::Program, "", "unknown option -h"},
        {{"--help=1"}, TStart::Program, "", "unknown option --help=1"},
        {{"in.wav", "-x", "more.wav"}, TStart::Program, "in.wav", "unknown option -x"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string(" [") + argument + "]";
        SCOPED_TRACE("tavrelle" + shown);
        TCommandLine line = Read(c.arguments);
        EXPECT_EQ(line.error, c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(line.start, c.start);
        EXPECT_EQ(line.fileName, c.file);
    }
}

class AbsoluteNameTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = fs::current_path(); }
    void TearDown() override { fs::current_path(previous_); }

    TScratchDir folder_;
    fs::path previous_;
};

TEST_F(AbsoluteNameTest, ANameKeepsItsFileAfterTheFolderChanges) {
    // here/ holds the files; there/ holds decoys of the same names. Each
    // "link" leads into a deep folder of its own, so link/.. is not here.
    for (const char* folder : {"here/sub", "there/sub", "far/deep", "other/deep"})
        fs::create_directories(folder_.File(folder));
    fs::create_directory_symlink(folder_.File("far/deep"), folder_.File("here/link"));
    fs::create_directory_symlink(folder_.File("other/deep"), folder_.File("there/link"));
    const char* names[] = {"in.wav", "./in.wav", "sub/in.wav", "sub/../in.wav", "sub//./in.wav", "link/../in.wav",
                           "-odd.wav", "in put [1] & \xC3\xBC.wav"};
    for (const std::string name : names) {
        SCOPED_TRACE(name);
        std::string real = name.starts_with("link/") ? folder_.File("far/in.wav") : folder_.File("here/" + name);
        WriteBytes(real, "the real " + name);
        WriteBytes(folder_.File("there/" + name), "a decoy");
        fs::current_path(folder_.File("here"));
        std::string absolute = AbsoluteName(name);
        fs::current_path(folder_.File("there"));
        EXPECT_TRUE(fs::path(absolute).is_absolute()) << absolute;
        EXPECT_EQ(ReadText(absolute), "the real " + name);
    }
}

TEST_F(AbsoluteNameTest, ReadsAsThePathWrittenOutWithoutItsDots) {
    fs::current_path(folder_.path());
    struct Case { std::string name, absolute; };
    const Case cases[] = {
        {"in.wav", folder_.File("in.wav")},
        {"./in.wav", folder_.File("in.wav")},
        {"a/./b/./in.wav", folder_.File("a/b/in.wav")},
        {"a/../in.wav", folder_.File("a/../in.wav")},
        {"folder/", folder_.File("folder/")},
        {"/tmp/Elsewhere.WAV", "/tmp/Elsewhere.WAV"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AbsoluteName(c.name), c.absolute) << c.name;
}

}  // namespace
