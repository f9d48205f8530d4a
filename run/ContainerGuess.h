// What an input that is no WAVE file seems to be, from its first bytes,
// to name it in a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "FLAC audio?", "AIFF audio?", ...; empty when the bytes say nothing known.
std::string GuessContainer(const std::uint8_t* bytes, std::size_t count);
