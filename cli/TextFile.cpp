#include "TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "OutputFile.h"
#include "ProcessingRun.h"
#include "StandardStreams.h"

bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
    errno = 0;
    auto output = IsStandardStream(path) ? TOutputFile::OnDescriptor(STDOUT_FILENO) : TOutputFile::Open(path);
    std::string shown = IsStandardStream(path) ? "standard output" : path;
    auto because = [](int error) { return error ? " (" + ErrorText(error) + ")" : std::string(); };
    if (!output) {
        reason = shown + ": cannot be created" + because(errno);
        return false;
    }
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), output->stream()) == text.size() && output->Commit();
    if (!written) reason = shown + ": cannot be written" + because(errno);
    return written;
}

bool ReadTextFile(const std::string& path, std::size_t maxBytes, const char* what, std::string& text,
                  std::string& reason) {
    reason.clear();
    errno = 0;
    TInputFile in = OpenInputFile(path);
    if (!in) {
        reason = path + ": cannot be opened";
        if (errno) reason += std::string(": ") + std::strerror(errno);
        return false;
    }
    text.assign(maxBytes + 1, '\0');
    std::size_t got = std::fread(text.data(), 1, text.size(), in.stream());
    bool failed = std::ferror(in.stream());
    text.resize(got);
    if (failed) reason = path + ": cannot be read";
    if (got > maxBytes) reason = path + ": too large for " + what;
    return reason.empty();
}

