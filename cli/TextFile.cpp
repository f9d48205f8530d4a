#include "TextFile.h"

#include <cerrno>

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
