/*
 * Supplies fixtures for tests that work on real files: a scratch folder that lives as long as its
 * object, whole-file reads and writes, and WAVE files joined from an encoded header and raw data.
 * Samples16 turns sample values into data bytes, and WriteWave puts them behind the result of
 * HeaderBytes and saves the whole through WriteBytes. Failing to make the folder or open a file
 * for writing throws, while an unreadable file reads as empty.
 */
#include "TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

TScratchDir::TScratchDir() {
    // An empty TMPDIR counts as unset; otherwise the folder would land directly under the root.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavrelle-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable array ending in a null
    // character.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = name.data();
}

TScratchDir::~TScratchDir() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Tests take rights away; give them back so everything can be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TScratchDir::Entries() const {
    std::vector<std::string> names;
    // The names come in the order the file system gives them, which is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    return names;
}

std::vector<std::uint8_t> HeaderBytes(const WaveHeader& header) {
    std::uint8_t bytes[kWaveHeaderBytes];
    EncodeWaveHeader(header, bytes);
    return {bytes, bytes + kWaveHeaderBytes};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void WriteWave(const std::string& path, const WaveHeader& header, const std::vector<std::uint8_t>& data) {
    auto bytes = HeaderBytes(header);
    bytes.insert(bytes.end(), data.begin(), data.end());
    WriteBytes(path, bytes);
}

std::vector<std::uint8_t> Samples16(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        // Going through the unsigned type keeps the bit pattern of negative samples: -2 becomes
        // 0xFFFE and is stored as FE, then FF.
        auto bits = std::uint16_t(s);
        bytes.push_back(std::uint8_t(bits));
        bytes.push_back(std::uint8_t(bits >> 8));
    }
    return bytes;
}

}  // namespace testsupport
