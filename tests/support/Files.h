// Whole files written and read back in one call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using TBytes = std::vector<std::uint8_t>;

// Replaces the file's content; throws when it cannot be written.
void WriteBytes(const std::string& path, const TBytes& bytes);
void WriteBytes(const std::string& path, std::string_view text);
// Empty when the file cannot be read.
TBytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
// Everything a stream holds, read from its start.
TBytes ReadAll(std::FILE* stream);
// True for anything under the name, a dangling symbolic link too.
bool Exists(const std::string& path);

}  // namespace testsupport
