// "-" for a file name: standard input where the tool reads, standard output
// where it writes. A file named "-" is reached as "./-".
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <string>

inline bool IsStandardStream(const std::string& name) { return name == "-"; }

// The error number of the first flush of a report stream that failed, so
// the tool's last word can say why although later calls cleared errno.
inline int& ReportStreamError() {
    static int error = 0;
    return error;
}

// Flushes a stream of the tool's own lines, keeping why it failed.
inline bool FlushReport(std::FILE* stream) {
    if (std::fflush(stream) == 0) return true;
    if (ReportStreamError() == 0) ReportStreamError() = errno;
    return false;
}
