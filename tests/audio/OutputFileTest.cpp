// An output is put under its name only when committed; one dropped on the
// way leaves the name as it was and nothing beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "TestSupport.h"

namespace {

using testsupport::TScratchDir;

struct TOutputCase {
    const char* name;
    bool oldFile;  // the name held a file before
    bool commit;
    const char* expected;  // what the name holds afterwards, or null for nothing
};

void PrintTo(const TOutputCase& c, std::ostream* out) { *out << c.name; }

const TOutputCase kCases[] = {
    {"CommittedNewOutputIsPlaced", false, true, "new"},
    {"CommittedOutputReplacesTheOldFile", true, true, "new"},
    {"DroppedNewOutputLeavesNoFile", false, false, nullptr},
    {"DroppedOutputLeavesTheOldFile", true, false, "old"},
};

std::string Text(const std::string& path) {
    auto bytes = testsupport::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

class OutputFile : public testing::TestWithParam<TOutputCase> {};

TEST_P(OutputFile, NameHoldsTheCommittedOutputOrWhatItHeldBefore) {
    const TOutputCase& c = GetParam();
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    if (c.oldFile) testsupport::WriteBytes(path, {'o', 'l', 'd'});
    {
        auto output = TOutputFile::Open(path);
        ASSERT_NE(output, nullptr);
        ASSERT_GE(std::fputs("new", output->stream()), 0);
        if (c.commit) {
            EXPECT_TRUE(output->Commit());
        }
    }
    if (c.expected) {
        EXPECT_EQ(Text(path), c.expected);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.wav"});
    } else {
        EXPECT_TRUE(dir.Entries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFile, testing::ValuesIn(kCases),
                         testsupport::TRowName{});

TEST(OutputFileCommit, KeepsTheModeOfTheFileItReplaces) {
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    auto output = TOutputFile::Open(path);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->Commit());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST(UnfinishedOutputs, AreRemovedWhileStillOpen) {
    TScratchDir dir;
    auto output = TOutputFile::Open(dir.File("out.wav"));
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(dir.Entries().size(), 1u);  // the temporary beside the name
    RemoveUnfinishedOutputs();
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
