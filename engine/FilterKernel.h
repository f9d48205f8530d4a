// The filter's inner loop, compiled once per instruction set and chosen
// once per run: file bytes of whole blocks in, filtered file bytes out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SampleCoding.h"

enum class TSampleFormat { Unhandled, Mono8, Stereo8, Mono16, Stereo16 };

// Portable: plain loops, any processor. Sse2: the x86-64 baseline.
// Avx2 and Avx512 (with its BW, DQ and VL parts): chosen at run time where
// the processor and the system have them. Widest last.
enum class TKernelIsa { Portable, Sse2, Avx2, Avx512 };

// Filters `blocks` blocks of 256 frames from the file bytes at `in` into
// file bytes at `out`. The 63 frames before `in` (in memory, in the same
// format) are the history of the first frame. Every output keeps the
// designed order: 0.0 plus tap k's product for k = 0, 1, ..., 63, with a
// separate multiply and add. Returns how many samples were clipped (held at the range's edge, or NaN written as 0).
using TBlockFilter = std::uint64_t (*)(const double* taps, const std::uint8_t* in, std::uint8_t* out,
                                       std::size_t blocks);

// The same for any handled coding and 1 to kMaxChannels interleaved
// channels, with every count of TFilterCounts (the peak too).
using TCodedBlockFilter = TFilterCounts (*)(const double* taps, const std::uint8_t* in, std::uint8_t* out,
                                            std::size_t blocks, unsigned channels);

// Shared: the 64 taps at `taps` filter every channel. Own: each channel its
// own 64, channel c's from taps + c * 64 (the tap count of EngineSizes.h).
enum class TChannelTaps { Shared, Own };

bool IsKernelIsaAvailable(TKernelIsa isa);
// The widest set of the processor, or the one TAVRELLE_KERNEL names
// (portable, sse2, avx2 or avx512) where the processor has it; read once.
TKernelIsa BestBlockFilterIsa();
// The same no wider than AVX2: the widest set the precise run is built for.
TKernelIsa BestKernelIsa();
// Null for an unhandled format or an instruction set this build lacks.
TBlockFilter SelectBlockFilter(TSampleFormat format, TKernelIsa isa, TChannelTaps taps = TChannelTaps::Shared);
// Null for Unhandled or an instruction set this build lacks; the portable
// set's is SampleKernel's.
TCodedBlockFilter SelectCodedBlockFilter(TSampleCoding coding, TKernelIsa isa,
                                         TChannelTaps taps = TChannelTaps::Shared);

// The per-set tables, one translation unit each.
TBlockFilter SelectPortableBlockFilter(TSampleFormat format, TChannelTaps taps);
TBlockFilter SelectSse2BlockFilter(TSampleFormat format, TChannelTaps taps);
TBlockFilter SelectAvx2BlockFilter(TSampleFormat format, TChannelTaps taps);
TBlockFilter SelectAvx512BlockFilter(TSampleFormat format, TChannelTaps taps);
TCodedBlockFilter SelectSse2CodedFilter(TSampleCoding coding, TChannelTaps taps);
TCodedBlockFilter SelectAvx2CodedFilter(TSampleCoding coding, TChannelTaps taps);
TCodedBlockFilter SelectAvx512CodedFilter(TSampleCoding coding, TChannelTaps taps);
