#include "ValidBits.h"

#include <cstdlib>

namespace {

std::int64_t LoadSigned(const std::uint8_t* p, std::uint32_t bytes) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    unsigned unused = 64 - 8 * bytes;
    return std::int64_t(v << unused) >> unused;
}

void StoreSigned(std::int64_t value, std::uint8_t* p, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; ++i) p[i] = std::uint8_t(std::uint64_t(value) >> (8 * i));
}

}  // namespace

void NarrowToValidBits(std::uint8_t* samples, std::size_t count, std::uint32_t containerBytes, unsigned padBits) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = samples + i * containerBytes;
        StoreSigned(LoadSigned(p, containerBytes) >> padBits, p, containerBytes);
    }
}

void WidenFromValidBits(std::uint8_t* samples, std::size_t count, std::uint32_t containerBytes, unsigned padBits,
                        TFilterCounts& counts) {
    const std::int64_t containerHi = (std::int64_t(1) << (8 * containerBytes - 1)) - 1;
    const std::int64_t hi = containerHi >> padBits, lo = -hi - 1;
    // The filter held values at the container's edges and counted them with
    // their share of its full scale: of the valid width's, that is larger.
    counts.peakOver *= double(containerHi) / double(hi);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = samples + i * containerBytes;
        std::int64_t v = LoadSigned(p, containerBytes);
        if (v > hi || v < lo) {
            bool heldByFilter = v == containerHi || v == -containerHi - 1;
            if (!heldByFilter) {
                ++counts.clipped;
                // The value before the filter's rounding lay within a step of this one.
                counts.NoteOver(double(std::llabs(v) + 1) / double(hi));
            }
            v = v > hi ? hi : lo;
        }
        StoreSigned(v * (std::int64_t(1) << padBits), p, containerBytes);
    }
}
