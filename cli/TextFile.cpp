#include "TextFile.h"

#include "OutputFile.h"

bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
    auto output = TOutputFile::Open(path);
    if (!output) {
        reason = path + ": cannot be created";
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), output->stream()) == text.size() && output->Commit();
    if (!written) reason = path + ": cannot be written";
    return written;
}
