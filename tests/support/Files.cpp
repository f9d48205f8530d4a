/*
 * Moves whole files between disk and memory in binary mode, so no byte is translated on the way.
 * Writing reports a failure by throwing, but a read that cannot open its file gives the same empty
 * result as an empty file; Exists tells the two apart.
 */
#include "Files.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

void WriteBytes(const std::string& path, const TBytes& bytes) {
    WriteBytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void WriteBytes(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers it too.
    if (!out) throw std::runtime_error("cannot write " + path);
}

TBytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

TBytes ReadAll(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    TBytes bytes;
    std::uint8_t buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

}  // namespace testsupport
