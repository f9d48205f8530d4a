// A name that leads to one of this process's descriptors is written as that
// stream, never renamed over: each way of naming a descriptor must be seen,
// and nothing else taken for one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "OutputFile.h"
#include "TestSupport.h"

namespace {

struct TNameCase {
    const char* name;
    const char* path;  // {fd}: the descriptor asked about, {pid}, {tid}, {dir}: the scratch folder
    bool reaches;
};

void PrintTo(const TNameCase& c, std::ostream* out) { *out << c.name; }

const TNameCase kNames[] = {
    {"DevFd", "/dev/fd/{fd}", true},
    {"ProcSelfFd", "/proc/self/fd/{fd}", true},
    {"ProcThreadSelfFd", "/proc/thread-self/fd/{fd}", true},
    {"ProcPidFd", "/proc/{pid}/fd/{fd}", true},
    {"ProcPidTaskTidFd", "/proc/{pid}/task/{tid}/fd/{fd}", true},
    {"LinkToALinkToDevFd", "{dir}/outer", true},
    {"DevFdThroughAFolderLink", "{dir}/fds/{fd}", true},
    {"AnotherDescriptor", "/dev/fd/{other}", false},
    {"DevFdWithoutANumber", "/dev/fd/", false},
    {"NumberFollowedByLetters", "/dev/fd/{fd}x", false},
    {"ProcSelfFolderOtherThanFd", "/proc/self/ns/{fd}", false},
    {"ProcTaskWithoutFd", "/proc/{pid}/task/{tid}", false},
    {"PlainFile", "{dir}/plain", false},
};

std::string Filled(std::string path, const std::string& key, const std::string& value) {
    for (auto at = path.find(key); at != std::string::npos; at = path.find(key)) path.replace(at, key.size(), value);
    return path;
}

class DescriptorName : public testing::TestWithParam<TNameCase> {};

TEST_P(DescriptorName, ReachesTheDescriptorOnlyWhenItNamesIt) {
    const TNameCase& c = GetParam();
    testsupport::TScratchDir dir;
    std::FILE* file = std::tmpfile();
    std::FILE* other = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_NE(other, nullptr);
    int fd = fileno(file);
    std::string fdPath = "/dev/fd/" + std::to_string(fd);
    ASSERT_EQ(symlink(fdPath.c_str(), dir.File("inner").c_str()), 0);
    ASSERT_EQ(symlink("inner", dir.File("outer").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/fd", dir.File("fds").c_str()), 0);
    testsupport::WriteBytes(dir.File("plain"), "plain");

    std::string path = Filled(c.path, "{fd}", std::to_string(fd));
    path = Filled(path, "{other}", std::to_string(fileno(other)));
    path = Filled(path, "{pid}", std::to_string(getpid()));
    path = Filled(path, "{tid}", std::to_string(syscall(SYS_gettid)));
    path = Filled(path, "{dir}", dir.path());
    EXPECT_EQ(ReachesDescriptor(path, fd), c.reaches) << path;
    std::fclose(other);
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Names, DescriptorName, testing::ValuesIn(kNames), testsupport::TRowName{});

// /dev/stdout is a link to the descriptor's name, one hop away; a folder of
// descriptors named without a number is no descriptor, not even 0.
TEST(DescriptorNameOfAStandardStream, IsItsNumberAndNoOther) {
    EXPECT_TRUE(ReachesDescriptor("/dev/stdout", STDOUT_FILENO));
    EXPECT_FALSE(ReachesDescriptor("/dev/stdout", STDERR_FILENO));
    EXPECT_FALSE(ReachesDescriptor("/dev/fd/", STDIN_FILENO));
    EXPECT_FALSE(ReachesDescriptor("/proc/self/fd/", STDIN_FILENO));
}

// An input already open is read from where it stands, and stays open; a
// folder is refused as a folder, as when it is named.
TEST(InputOnADescriptor, IsReadFromWhereItStandsAndStaysOpen) {
    testsupport::TScratchDir dir;
    testsupport::WriteBytes(dir.File("in.wav"), "headbody");
    int fd = open(dir.File("in.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    {
        TInputFile input = ReadDescriptor(fd);
        ASSERT_TRUE(input);
        char rest[8] = {};
        EXPECT_EQ(std::fread(rest, 1, sizeof rest, input.stream()), 4u);
        EXPECT_EQ(std::string(rest, 4), "body");
    }
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the descriptor was closed with the input";
    close(fd);
}

TEST(InputOnADescriptor, ThatIsAFolderIsRefusedAsAFolder) {
    testsupport::TScratchDir dir;
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_FALSE(ReadDescriptor(fd));
    EXPECT_EQ(errno, EISDIR) << std::strerror(errno);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    close(fd);
}

// An output already open is written from where it stands, and the
// descriptor stays open for the caller once the output is closed.
TEST(OutputOnADescriptor, IsWrittenFromWhereItStandsAndTheDescriptorStaysOpen) {
    testsupport::TScratchDir dir;
    std::string path = dir.File("out.wav");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "log ", 4), 4);
    {
        auto output = TOutputFile::OnDescriptor(fd, false);
        ASSERT_NE(output, nullptr);
        ASSERT_GE(std::fputs("new", output->stream()), 0);
        EXPECT_TRUE(output->Commit());
    }
    EXPECT_EQ(write(fd, " end", 4), 4) << "the descriptor was closed with the output";
    close(fd);
    auto bytes = testsupport::ReadBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "log new end");
}

}  // namespace
