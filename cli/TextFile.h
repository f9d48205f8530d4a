// A small text file written the way a run writes its output: beside the
// name, renamed over it once complete; "-" is standard output, written in place.
#pragma once

#include <cstddef>
#include <string>

bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason);
// The whole of a small file; refused with the path in the reason when it
// cannot be opened or read, or holds more than maxBytes ("too large for what").
bool ReadTextFile(const std::string& path, std::size_t maxBytes, const char* what, std::string& text,
                  std::string& reason);
