// How a data-phase fuzzer input is read: a fixed prefix that chooses the
// sample format, the taps' source, the declared size and the run variants,
// then one byte per tap, then the sample bytes. Shared by the target and
// the tool that writes its seeds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "EngineSizes.h"
#include "FuzzInput.h"
#include "SampleCoding.h"

namespace dataphase {

constexpr std::array<TSampleCoding, 6> kCodings = {TSampleCoding::Unsigned8, TSampleCoding::Signed16,
                                                   TSampleCoding::Signed24,  TSampleCoding::Signed32,
                                                   TSampleCoding::Float32,   TSampleCoding::Float64};
constexpr unsigned kMaxFuzzChannels = 8;
constexpr std::array<std::uint32_t, 8> kSampleRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};

enum class TTapSource : std::uint8_t {
    Designed,  // the design from the levels, as a run makes it
    PerByte,   // each tap the designed one changed as its byte says (TapFromByte)
    Huge,      // the design scaled near the double's range, signs mixed
    Count
};

// Shapes of the declared data size against the sample bytes held.
enum class TSizeShape : std::uint8_t {
    HeldThenBlocks,     // the bytes held, then whole silent blocks
    HeldThenPartial,    // the bytes held, whole silent blocks, and part of one more
    FewerThanHeld,      // less than the bytes held
    Count
};

constexpr std::size_t kCodingAt = 0;                      // index into kCodings, modulo its size
constexpr std::size_t kChannelsAt = 1;                    // 1 + byte % kMaxFuzzChannels
constexpr std::size_t kTapSourceAt = 2;                   // TTapSource, modulo Count
constexpr std::size_t kRateAt = 3;                        // index into kSampleRates, modulo its size
constexpr std::size_t kLevelsAt = 4;                      // kLevelBytes level bytes (LevelFromByte)
constexpr std::size_t kSizeAt = kLevelsAt + kLevelBytes;  // low 3 bits: kSilentBlocks index; the rest: TSizeShape
constexpr std::size_t kRemainderAt = kSizeAt + 1;         // two bytes, little-endian: the partial block or the shortfall
constexpr std::size_t kLayoutAt = kRemainderAt + 2;       // bit 0: bytes past the data (bits 2-4: data in eighths); bit 1: chunks kept
constexpr std::size_t kVariantSeedAt = kLayoutAt + 1;
constexpr std::size_t kTapBytesAt = kVariantSeedAt + 1;
constexpr std::size_t kSamplesAt = kTapBytesAt + kTapCount;

constexpr std::uint8_t kPastDataBit = 1;
constexpr std::uint8_t kChunksKeptBit = 2;

// Silent blocks declared past the samples held, chosen by 3 bits; the long
// tails, cut to kMaxSilentBytes, still take many pieces of silence.
constexpr std::array<std::uint64_t, 8> kSilentBlocks = {0, 1, 2, 3, 7, 40, 130, 400};
constexpr std::uint64_t kMaxSilentBytes = 512 * 1024;

// Sample bytes beyond this many blocks of the format are left out: every
// variant filters all of them.
constexpr std::uint64_t kMaxHeldBlocks = 16;

}  // namespace dataphase
