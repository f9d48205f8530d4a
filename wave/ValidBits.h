// PCM whose valid bits lie above zero padding in a wider container: 20 bits
// in 3 bytes (wvunpack, DAT recorders), 12 in 2, 24 in 4. The design filters
// the valid bits as an integer of their width: the container's samples are
// narrowed to it before the filter (the padding, zero in a well-formed
// file, dropped) and its outputs, held to that width, widened back with
// the padding zero, so that the output holds valid samples of that width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SampleCoding.h"

// The valid bits shifted down over the padding, in place: `count` samples
// of a signed container of 2, 3 or 4 bytes.
void NarrowToValidBits(std::uint8_t* samples, std::size_t count, std::uint32_t containerBytes, unsigned padBits);

// The filter's outputs, integers of the valid width stored in the
// container, held to that width (counted with their share of its full
// scale) and shifted back up over zero padding, in place.
void WidenFromValidBits(std::uint8_t* samples, std::size_t count, std::uint32_t containerBytes, unsigned padBits,
                        TFilterCounts& counts);
