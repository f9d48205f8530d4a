// What tavrelle-cli says to a user who asks for help or gets the usage wrong.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"

using testsupport::RunTool;

namespace {

TEST(UsageTest, HelpFitsEightyColumns) {
    auto help = RunTool({"--help"});
    ASSERT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_GT(count, 20) << help.out;
    // Wrapping keeps every word of a long description.
    EXPECT_NE(help.out.find("sliders at every band, with no delay and no\n"
                            "                              padding\n"),
              std::string::npos)
        << help.out;
}

}  // namespace
