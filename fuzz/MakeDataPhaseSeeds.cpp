// Writes the data-phase fuzzer's seed corpus into the folder named on the
// command line: each sample coding, mono to eight channels, every tap
// source, declared sizes past, inside and short of the samples held, and
// data that ends before the file.
#include <cstdio>
#include <string>
#include <vector>

#include "DataPhaseInput.h"
#include "FuzzInput.h"

namespace {

using namespace dataphase;
using TBytes = std::vector<std::uint8_t>;

// Turns a table of cases into fuzzer inputs: main walks the table, Bytes lays each case out at the
// offsets the fuzz target reads, and Write stores it as one file. A salt that grows by one per row
// varies the rate, levels, variants and samples. The output is the same on every run.
struct TSeed {
    const char* name;
    std::uint8_t coding, channels;
    TTapSource taps;
    std::uint8_t silentChoice;  // index into kSilentBlocks
    TSizeShape shape;
    // Taken modulo the block's bytes for HeldThenPartial, modulo the held bytes plus one for
    // FewerThanHeld; HeldThenBlocks ignores it.
    std::uint16_t remainder;
    std::uint8_t layout;
    std::size_t sampleBytes;
};

TBytes Bytes(const TSeed& s, std::uint8_t salt) {
    // With no sample bytes the input is exactly kSamplesAt long, the shortest the target does not
    // skip.
    TBytes bytes(kSamplesAt + s.sampleBytes);
    bytes[kCodingAt] = s.coding;
    // Stored less one because the target adds it back, so channels must be 1 to 8.
    bytes[kChannelsAt] = std::uint8_t(s.channels - 1);
    bytes[kTapSourceAt] = std::uint8_t(s.taps);
    bytes[kRateAt] = salt;
    for (std::size_t band = 0; band < kLevelBytes; ++band) bytes[kLevelsAt + band] = std::uint8_t(salt * 13 + 23 * band);
    bytes[kSizeAt] = std::uint8_t(s.silentChoice | std::uint8_t(s.shape) << 3);
    bytes[kRemainderAt] = std::uint8_t(s.remainder);
    bytes[kRemainderAt + 1] = std::uint8_t(s.remainder >> 8);
    bytes[kLayoutAt] = s.layout;
    // The target takes the low bit to pick an unbuffered full-device run, so odd salts get one.
    bytes[kVariantSeedAt] = std::uint8_t(salt * 31);
    // Mostly designed taps, a few changed (the per-byte source only).
    for (std::size_t k = 0; k < kTapCount; ++k) bytes[kTapBytesAt + k] = std::uint8_t(k % 9 == 0 ? 0xA0 + k * 7 : k);
    // The shift keeps the pattern from repeating every 256 bytes: at salt 0, byte 0 is 0 and byte
    // 256 is 8.
    for (std::size_t i = 0; i < s.sampleBytes; ++i) bytes[kSamplesAt + i] = std::uint8_t(i * 37 + (i >> 5) + salt);
    return bytes;
}

bool Write(const std::string& folder, const std::string& name, const TBytes& bytes) {
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first so that the file is closed even after a short write, and a failed final
    // flush counts.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Gives 21: the past-data bit plus five eighths, so 2400 held bytes leave 1500 as data.
    constexpr std::uint8_t kPastData = kPastDataBit | 5 << 2;
    const TSeed seeds[] = {
        {"u8-mono.seed", 0, 1, TTapSource::Designed, 0, TSizeShape::HeldThenBlocks, 0, 0, 1000},
        {"u8-stereo-silent-tail.seed", 0, 2, TTapSource::PerByte, 6, TSizeShape::HeldThenPartial, 77, 0, 1500},
        {"s16-mono-huge.seed", 1, 1, TTapSource::Huge, 1, TSizeShape::HeldThenBlocks, 0, 0, 1400},
        {"s16-stereo-short.seed", 1, 2, TTapSource::Designed, 0, TSizeShape::FewerThanHeld, 900, 0, 3000},
        {"s24-three.seed", 2, 3, TTapSource::PerByte, 2, TSizeShape::HeldThenPartial, 1001, kPastData, 2400},
        {"s32-five.seed", 3, 5, TTapSource::Designed, 0, TSizeShape::HeldThenBlocks, 0, kChunksKeptBit, 2600},
        {"f32-stereo-loud.seed", 4, 2, TTapSource::PerByte, 1, TSizeShape::HeldThenBlocks, 0, 0, 2048},
        {"f64-eight.seed", 5, 8, TTapSource::Designed, 7, TSizeShape::HeldThenPartial, 3000, kPastData, 4096},
        {"u8-mono-many-blocks.seed", 0, 1, TTapSource::PerByte, 2, TSizeShape::HeldThenPartial, 100, 0, 4000},
        {"no-samples.seed", 1, 2, TTapSource::PerByte, 5, TSizeShape::HeldThenPartial, 10, 0, 0},
    };
    // The salt follows table order, so a row inserted in the middle changes the bytes of every
    // later seed.
    std::uint8_t salt = 0;
    for (const TSeed& seed : seeds)
        if (!Write(folder, seed.name, Bytes(seed, salt++))) {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), seed.name);
            return 1;
        }
    return 0;
}
