// A small text file written the way a run writes its output: beside the
// name, renamed over it once complete; "-" is standard output, written in place.
#pragma once

#include <string>

bool WriteTextFile(const std::string& path, const std::string& text, std::string& reason);
