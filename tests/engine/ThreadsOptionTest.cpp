// tavrelle-cli --threads against the literal engine's own executable: the
// same output file for any thread count, and bad counts refused as usage.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ThreadsOption : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("tavrelle-threads-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    int Run(const std::string& command) {
        int status = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    static std::vector<char> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(ThreadsOption, GivesTheLiteralEnginesFileForAnyThreadCount) {
    // 10 s of noise: more chunks than threads, and an end that is not a whole block.
    std::string input = Path("in.wav");
    ASSERT_EQ(Run("sox -n -r 44100 -b 16 -c 2 " + input + " synth 10.0003 whitenoise gain -2"), 0);
    const std::string levels = "--levels 0,10,20,30,50,70,80,90,100 ";
    ASSERT_EQ(Run(std::string(TAVRELLE_LITERAL) + " " + levels + input + " " + Path("literal.wav")), 0);
    auto literal = Bytes(Path("literal.wav"));
    ASSERT_GT(literal.size(), 44u);
    for (const char* threads : {"--threads 1 ", "--threads 3 ", "--threads 16 ", ""}) {
        SCOPED_TRACE(threads);
        std::string output = Path("out.wav");
        ASSERT_EQ(Run(std::string(TAVRELLE_CLI) + " --quiet " + threads + levels + input + " " + output), 0);
        EXPECT_TRUE(Bytes(output) == literal);
    }
}

TEST_F(ThreadsOption, RefusesCountsOutsideOneToSixtyFour) {
    std::string input = Path("in.wav");
    ASSERT_EQ(Run("sox -n -r 8000 -b 8 -c 1 " + input + " synth 0.1 sine 440"), 0);
    for (const char* threads : {"0", "65", "-1", "two", ""}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(Run(std::string(TAVRELLE_CLI) + " --threads " + threads + " " + input + " " + Path("out.wav")), 2);
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }
}

}  // namespace
