// A tag list behind samples whose size is not stated: GStreamer's wavenc
// into a pipe writes its data size as a placeholder and ends the stream
// with a "LIST" chunk of form "INFO" (empty, 12 bytes, when it has no
// tags). Bytes behind such data cannot be told from samples in general;
// only a whole, well-formed INFO list that ends exactly where the input
// does is taken for a chunk.
#pragma once

#include <cstddef>
#include <cstdint>

// The most of an input's end searched for that list.
constexpr std::size_t kTrailingListWindow = 4096;

// The size of the INFO list that `bytes` (the last `count` bytes of the
// data, at most kTrailingListWindow) end with, its pad byte included, or 0:
// "LIST", its size, "INFO", then text chunks of printable tags that fill it
// exactly. dataBytes is the data's whole length: the samples before the
// list must be whole frames of frameBytes.
std::size_t TrailingListBytes(const std::uint8_t* bytes, std::size_t count, std::uint64_t dataBytes,
                              std::uint32_t frameBytes);
