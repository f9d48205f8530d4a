// tavrelle-cli --threads against the literal engine's own executable: the
// same output file for any thread count, and bad counts refused as usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

using TArgs = std::vector<std::string>;

TArgs Joined(std::initializer_list<TArgs> parts) {
    TArgs all;
    for (const TArgs& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string Shown(const TArgs& args) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    return shown;
}

class ThreadsOption : public ::testing::Test {
protected:
    int Run(const TArgs& argv) { return testsupport::Run(argv).status; }
    std::string Path(const char* name) const { return dir_.File(name); }

    testsupport::TScratchDir dir_;
};

TEST_F(ThreadsOption, GivesTheLiteralEnginesFileForAnyThreadCount) {
    // 10 s of noise: more chunks than threads, and an end that is not a whole block.
    std::string input = Path("in.wav");
    ASSERT_EQ(Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", input, "synth", "10.0003", "whitenoise", "gain",
                   "-2"}),
              0);
    const TArgs levels = {"--levels", "0,10,20,30,50,70,80,90,100"};
    ASSERT_EQ(Run(Joined({{TAVRELLE_LITERAL}, levels, {input, Path("literal.wav")}})), 0);
    auto literal = testsupport::ReadBytes(Path("literal.wav"));
    ASSERT_GT(literal.size(), 44u);
    for (const TArgs& threads : {TArgs{"--threads", "1"}, TArgs{"--threads", "3"}, TArgs{"--threads", "16"}, TArgs{}}) {
        SCOPED_TRACE(Shown(threads));
        std::string output = Path("out.wav");
        ASSERT_EQ(Run(Joined({{testsupport::ToolPath(), "--quiet", "--design", "classic"}, threads, levels, {input, output}})),
                  0);
        EXPECT_TRUE(testsupport::ReadBytes(output) == literal);
    }
}

TEST_F(ThreadsOption, RefusesCountsOutsideOneToSixtyFour) {
    std::string input = Path("in.wav");
    ASSERT_EQ(Run({"sox", "-n", "-r", "8000", "-b", "8", "-c", "1", input, "synth", "0.1", "sine", "440"}), 0);
    // The last has no count: the input's name stands where the count should.
    for (const TArgs& count : {TArgs{"0"}, TArgs{"65"}, TArgs{"-1"}, TArgs{"two"}, TArgs{}}) {
        SCOPED_TRACE(Shown(count));
        EXPECT_EQ(Run(Joined({{testsupport::ToolPath(), "--threads"}, count, {input, Path("out.wav")}})), 2);
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }
}

}  // namespace
