// A batch with more runs at once (-j) than the limit on open descriptors
// leaves room for: the tool raises the soft limit to the hard one and
// lowers -j to what fits, so every file is written; a limit too tight for
// even one run fails each file with its reason, never silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "FailingCalls.h"
#include "TestSupport.h"

using testsupport::ReadBytes;
using testsupport::TBytes;
using testsupport::WriteBytes;

namespace {

constexpr std::size_t kFiles = 300;
const std::string kGains = "--gains=6,4,2,0,-3,0,3,-6,-12";

// What one run holds at most, counted by hand: the input, the output's
// folder, the temporary, and the file an in-place copy goes into; beside
// the runs, the three standard descriptors.
constexpr unsigned kHeldByRun = 4;
constexpr unsigned kStandard = 3;

TBytes Tone(std::uint32_t frames, std::uint32_t period) {
    std::vector<std::int16_t> samples;
    for (std::uint32_t f = 0; f < frames; ++f) {
        auto level = std::int16_t(int(f % period) * 50000 / int(period) - 25000);
        samples.insert(samples.end(), {level, std::int16_t(-level)});
    }
    TBytes data = testsupport::Samples16(samples);
    return testsupport::WaveBytes(CanonicalWaveHeader(16, 2, 22050, std::uint32_t(data.size())), data);
}

struct TLimitRow {
    const char* name;
    std::uint64_t soft, hard;
    bool raisingRefused;         // setrlimit fails, as where the system forbids it
    bool earlierLinkedOutputs;   // each output exists with a second name: copied in place
    std::optional<unsigned> lowered;  // the limit the -j notice names; none when -j fits
    unsigned inherited = 0;      // descriptors the tool starts with beside the standard ones
};

void PrintTo(const TLimitRow& row, std::ostream* os) { *os << row.name; }

const TLimitRow kRows[] = {
    {"HardLimit64", 64, 64, false, false, 64},
    {"HardLimit64InPlaceCopies", 64, 64, false, true, 64},
    {"SoftLimit64RaisedToTheHard", 64, 4096, false, false, std::nullopt},
    {"RaisingRefused", 64, 4096, true, false, 64},
    {"HardLimit64With30Inherited", 64, 64, false, false, 64, 30},
};

// The tool started by bash with that many more descriptors open on /dev/null,
// as a parent that leaks its own would start it.
testsupport::TChildResult RunInheriting(unsigned inherited, const std::vector<std::string>& args,
                                        const testsupport::TChildOptions& options) {
    std::string command = "exec \"$0\" \"$@\"";
    for (unsigned fd = 3; fd < 3 + inherited; ++fd) command.append(" ").append(std::to_string(fd)).append("</dev/null");
    std::vector<std::string> argv = {"bash", "-c", command, testsupport::ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, options);
}

class OpenFileLimit : public ::testing::TestWithParam<TLimitRow> {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kFiles; ++i) {
            inputs.push_back(dir.File("in" + std::to_string(i) + ".wav"));
            WriteBytes(inputs.back(), Tone(std::uint32_t(500 + 13 * i), std::uint32_t(40 + i % 30)));
        }
        auto reference = testsupport::RunTool(BatchArgs("-j", "8", dir.File("reference")));
        ASSERT_EQ(reference.status, 0) << reference.err;
    }

    std::vector<std::string> BatchArgs(const std::string& jobs, const std::string& n, const std::string& out) const {
        std::vector<std::string> args = {kGains, jobs, n, "--output-dir", out};
        args.insert(args.end(), inputs.begin(), inputs.end());
        return args;
    }

    void PutEarlierLinkedOutputs(const std::string& out) const {
        std::filesystem::create_directories(out);
        for (std::size_t i = 0; i < kFiles; ++i) {
            std::string name = "in" + std::to_string(i) + ".wav";
            WriteBytes(out + "/" + name, Tone(100, 10));
            std::filesystem::create_hard_link(out + "/" + name, dir.File("link" + std::to_string(i) + ".wav"));
        }
    }

    testsupport::TScratchDir dir;
    std::vector<std::string> inputs;
};

TEST_P(OpenFileLimit, HighJobsWriteEveryFile) {
    const TLimitRow& row = GetParam();
    if (row.raisingRefused && !testsupport::CanPreload())
        GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
    std::string out = dir.File("out");
    if (row.earlierLinkedOutputs) PutEarlierLinkedOutputs(out);
    testsupport::TChildOptions options{.openFileLimit = std::pair{row.soft, row.hard}};
    auto args = BatchArgs("-j", "1024", out);
    auto result = row.raisingRefused ? testsupport::RunToolFailing(
                                           {.call = "setrlimit", .times = 0, .error = EPERM}, args, options)
                  : row.inherited ? RunInheriting(row.inherited, args, options)
                                  : testsupport::RunTool(args, options);
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 2000);
    EXPECT_EQ(result.err.find("Too many open files"), std::string::npos) << result.err.substr(0, 2000);
    ASSERT_EQ(dir.Entries("out"), dir.Entries("reference"));
    for (const std::string& name : dir.Entries("reference"))
        ASSERT_EQ(ReadBytes(out + "/" + name), ReadBytes(dir.File("reference/" + name))) << name;

    std::smatch notice;
    const std::regex lowered("(^|\n)tavrelle-cli: -j 1024 lowered to ([0-9]+) to fit the open-file limit of ([0-9]+)\n");
    bool noticed = std::regex_search(result.err, notice, lowered);
    ASSERT_EQ(noticed, row.lowered.has_value()) << result.err.substr(0, 2000);
    if (!noticed) return;
    EXPECT_EQ(std::stoul(notice[3]), *row.lowered);
    unsigned runs = unsigned(std::stoul(notice[2]));
    EXPECT_GE(runs, 1u);
    EXPECT_LE(kStandard + row.inherited + runs * kHeldByRun, *row.lowered);
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenFileLimit, ::testing::ValuesIn(kRows), testsupport::TRowName{});

std::string Literally(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Room for the standard descriptors and the input alone: no run can open
// its output. Each file is reported with the reason, and the tool fails.
TEST(OpenFileLimitTooTight, ReportsEveryFileFailed) {
    testsupport::TScratchDir dir;
    std::vector<std::string> args = {"-q", "-j", "4", "--output-dir", dir.File("out")};
    constexpr std::size_t kFew = 12;
    for (std::size_t i = 0; i < kFew; ++i) {
        args.push_back(dir.File("in" + std::to_string(i) + ".wav"));
        WriteBytes(args.back(), Tone(300, 20));
    }
    auto result = testsupport::RunTool(args, {.openFileLimit = std::pair{5u, 5u}});
    EXPECT_EQ(result.status, kExitRetry);
    for (std::size_t i = 0; i < kFew; ++i) {
        std::string name = "in" + std::to_string(i) + ".wav";
        // "IN -> OUT: <format>; File Error: ...", or "IN: File Error: ..." when
        // the input itself could not be opened.
        std::regex failed("(^|\n)" + Literally(dir.File(name)) + "( -> " + Literally(dir.File("out/" + name)) +
                          ")?: [^\n]*File Error: [^\n]*\\(Too many open files: [^\n]*\\)\n");
        EXPECT_TRUE(std::regex_search(result.err, failed)) << name << "\n" << result.err;
    }
    EXPECT_NE(result.err.find("no file written: all 12 ended with a warning\n"), std::string::npos) << result.err;
    EXPECT_TRUE(dir.Entries("out").empty());
}

}  // namespace
