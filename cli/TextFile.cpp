#include "TextFile.h"

#include "OutputFile.h"

bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason) {
    TOutputFile output;
    std::FILE* out = OpenOutputFile(path, output);
    if (!out) {
        reason = path + ": cannot be created";
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (written)
        written = FinishOutputFile(out, output);
    else
        DiscardOutputFile(out, output);
    if (!written) reason = path + ": cannot be written";
    return written;
}
