#include "TrailingList.h"

#include <algorithm>
#include <cstring>

#include "LittleEndian.h"

namespace {

constexpr std::size_t kListHeadBytes = 12;  // "LIST", its size, "INFO"

bool PrintableTag(const std::uint8_t* tag) {
    return std::all_of(tag, tag + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

std::uint64_t Padded(std::uint64_t size) { return size + (size & 1); }

// The INFO list's text chunks fill [from, end) exactly.
bool TextChunksFill(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
    std::size_t at = from;
    while (at + 8 <= end) {
        if (!PrintableTag(bytes + at)) return false;
        std::uint64_t next = at + 8 + Padded(Get32(bytes + at + 4));
        // The last text chunk may lack its pad byte.
        if (next > end && next - 1 == end && (Get32(bytes + at + 4) & 1)) return true;
        if (next > end) return false;
        at = std::size_t(next);
    }
    return at == end;
}

// A list starting at `at` that ends where the bytes do, with or without its pad byte.
bool ListEndsTheBytes(const std::uint8_t* bytes, std::size_t at, std::size_t count) {
    if (std::memcmp(bytes + at, "LIST", 4) != 0 || std::memcmp(bytes + at + 8, "INFO", 4) != 0) return false;
    std::uint64_t size = Get32(bytes + at + 4);
    std::uint64_t end = at + 8 + size;
    if (end != count && Padded(end - at - 8) + at + 8 != count) return false;
    return size >= 4 && TextChunksFill(bytes, at + kListHeadBytes, std::size_t(end));
}

}  // namespace

std::size_t TrailingListBytes(const std::uint8_t* bytes, std::size_t count, std::uint64_t dataBytes,
                              std::uint32_t frameBytes) {
    if (frameBytes == 0 || count < kListHeadBytes || count > dataBytes) return 0;
    for (std::size_t at = count - kListHeadBytes + 1; at-- > 0;) {
        std::size_t listBytes = count - at;
        if ((dataBytes - listBytes) % frameBytes != 0) continue;
        if (ListEndsTheBytes(bytes, at, count)) return listBytes;
    }
    return 0;
}
