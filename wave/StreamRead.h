// Reads of an input stream that a signal does not cut short: stdio gives
// up on a read(2) that a handler without SA_RESTART interrupted, and sets
// the error flag as for a failed read.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

// Up to n bytes, fewer only at the stream's end or on a read error.
inline std::size_t ReadStream(std::FILE* in, void* to, std::size_t n) {
    std::size_t given = 0;
    // errno is left as it was unless a read fails: a caller may still be
    // about to report an earlier error by it.
    while (given < n) {
        given += std::fread(static_cast<std::uint8_t*>(to) + given, 1, n - given, in);
        if (given == n || !std::ferror(in) || errno != EINTR) break;
        std::clearerr(in);
    }
    return given;
}

// The next byte, or EOF at the end or on a read error.
inline int ReadStreamByte(std::FILE* in) {
    std::uint8_t byte;
    return ReadStream(in, &byte, 1) == 1 ? byte : EOF;
}
