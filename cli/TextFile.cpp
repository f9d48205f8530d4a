#include "TextFile.h"

#include "OutputFile.h"
#include "StandardStreams.h"

bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
    auto output = IsStandardStream(path) ? TOutputFile::OnDescriptor(STDOUT_FILENO) : TOutputFile::Open(path);
    std::string shown = IsStandardStream(path) ? "standard output" : path;
    if (!output) {
        reason = shown + ": cannot be created";
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), output->stream()) == text.size() && output->Commit();
    if (!written) reason = shown + ": cannot be written";
    return written;
}
