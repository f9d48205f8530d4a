// Each of descriptors 0, 1 and 2 found closed is opened on /dev/null, 0 for
// reading and 1 and 2 for writing, and remembered as closed at the start;
// one found open is left as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>

#include "StandardDescriptors.h"
#include "TestSupport.h"

namespace {

struct TClosedCase {
    const char* name;
    bool closed[3];
};

void PrintTo(const TClosedCase& c, std::ostream* out) { *out << c.name; }

const TClosedCase kClosed[] = {
    {"Input", {true, false, false}},    {"Output", {false, true, false}},      {"Error", {false, false, true}},
    {"OutputAndError", {false, true, true}}, {"InputAndError", {true, false, true}}, {"AllThree", {true, true, true}},
    {"None", {false, false, false}},
};

// What a descriptor is: 'r' or 'w' on /dev/null, 'p' on the test's pipe,
// 'c' closed, '?' anything else.
char Kind(int fd, const struct stat& null, const struct stat& pipe) {
    struct stat info;
    if (fstat(fd, &info) != 0) return 'c';
    if (info.st_dev == pipe.st_dev && info.st_ino == pipe.st_ino) return 'p';
    if (!S_ISCHR(info.st_mode) || info.st_rdev != null.st_rdev) return '?';
    int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
    return mode == O_RDONLY ? 'r' : mode == O_WRONLY ? 'w' : '?';
}

class StandardDescriptors : public testing::TestWithParam<TClosedCase> {};

TEST_P(StandardDescriptors, ClosedOnesAreOpenedOnDevNullAndRememberedTheOthersKept) {
    const TClosedCase& c = GetParam();
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    struct stat pipeInfo;
    ASSERT_EQ(fstat(report[1], &pipeInfo), 0);
    pid_t child = fork();
    if (child == 0) {
        // The open ones are the pipe, to be told from /dev/null.
        int writer = fcntl(report[1], F_DUPFD, 10);
        for (int fd = 0; fd <= 2; ++fd) {
            if (c.closed[fd])
                close(fd);
            else
                dup2(writer, fd);
        }
        close(report[0]);
        close(report[1]);
        char kinds[7] = {OpenClosedStandardDescriptors() ? 'y' : 'n'};
        for (int fd = 0; fd <= 2; ++fd) kinds[fd + 1] = Kind(fd, null, pipeInfo);
        for (int fd = 0; fd <= 2; ++fd) kinds[fd + 4] = WasClosedAtStart(fd) ? 'C' : 'O';
        _exit(write(writer, kinds, sizeof kinds) == sizeof kinds ? 0 : 1);
    }
    close(report[1]);
    char kinds[8] = {};
    ASSERT_EQ(read(report[0], kinds, 7), 7);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string expected = "y";
    for (int fd = 0; fd <= 2; ++fd) expected += c.closed[fd] ? (fd == 0 ? 'r' : 'w') : 'p';
    for (int fd = 0; fd <= 2; ++fd) expected += c.closed[fd] ? 'C' : 'O';
    EXPECT_EQ(std::string(kinds), expected);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, StandardDescriptors, testing::ValuesIn(kClosed), testsupport::TRowName{});

// A closed descriptor that cannot be opened (here: no descriptor past 1 is
// allowed) is told, so that the program stops before a file takes its number.
TEST(StandardDescriptorThatCannotBeOpened, IsTold) {
    pid_t child = fork();
    if (child == 0) {
        close(STDERR_FILENO);
        const rlimit two = {2, 2};
        if (setrlimit(RLIMIT_NOFILE, &two) != 0) _exit(2);
        _exit(OpenClosedStandardDescriptors() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: told it was opened, 2: the limit was not set";
}

}  // namespace
