// "-" for a file name: standard input where the tool reads, standard output
// where it writes. A file named "-" is reached as "./-".
#pragma once

#include <unistd.h>

#include <string>

inline bool IsStandardStream(const std::string& name) { return name == "-"; }
