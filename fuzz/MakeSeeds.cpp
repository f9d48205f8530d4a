// Writes the fuzzer's seed corpus into the folder named on the command line:
// small valid files of the four sample formats and a few hostile shapes,
// each behind the nine level bytes the fuzzer reads first.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "WaveHeader.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// Builds each input as level bytes, an encoded header and patterned data; main pairs these with
// names and Write stores them. The header's declared size and dataBytes are independent, which is
// how the table gets truncated data (5000 declared, 300 present) and surplus bytes (100 declared,
// 400 present).
TBytes Seed(const WaveHeader& h, std::size_t dataBytes, std::uint8_t levelSeed) {
    TBytes bytes;
    // LevelFromByte later reduces these modulo 101: seed 100 at band 1 stores 123, which reads as
    // level 22.
    for (std::size_t band = 0; band < kLevelBytes; ++band) bytes.push_back(std::uint8_t(levelSeed + 23 * band));
    std::uint8_t header[kWaveHeaderBytes];
    EncodeWaveHeader(h, header);
    bytes.insert(bytes.end(), header, header + kWaveHeaderBytes);
    for (std::size_t i = 0; i < dataBytes; ++i) bytes.push_back(std::uint8_t(i * 37 + (i >> 4)));
    return bytes;
}

bool Write(const std::string& folder, const std::string& name, const TBytes& bytes) {
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // A full disk may show only when the buffer is flushed, so the close result counts too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    WaveHeader oddAlign = CanonicalWaveHeader(16, 2, 8000, 700);
    // Two 16-bit channels take 4 bytes a frame, so 3 contradicts the other header fields.
    oddAlign.blockAlign = 3;
    WaveHeader wide = CanonicalWaveHeader(24, 1, 48000, 600);
    // All inputs are built in memory before the first is written.
    struct {
        const char* name;
        TBytes bytes;
    } seeds[] = {
        {"mono8.wav", Seed(CanonicalWaveHeader(8, 1, 11025, 600), 600, 0)},
        {"stereo8.wav", Seed(CanonicalWaveHeader(8, 2, 22050, 1200), 1200, 50)},
        {"mono16.wav", Seed(CanonicalWaveHeader(16, 1, 44100, 1200), 1200, 100)},
        {"stereo16.wav", Seed(CanonicalWaveHeader(16, 2, 48000, 2048), 2048, 7)},
        {"empty-data.wav", Seed(CanonicalWaveHeader(16, 2, 44100, 0), 0, 50)},
        {"short-data.wav", Seed(CanonicalWaveHeader(16, 1, 16000, 5000), 300, 90)},
        {"chunk-behind-data.wav", Seed(CanonicalWaveHeader(8, 1, 8000, 100), 400, 30)},
        {"declares-4gib.wav", Seed(CanonicalWaveHeader(16, 2, 44100, 0xFFFFFFFFu), 64, 10)},
        {"odd-block-align.wav", Seed(oddAlign, 700, 70)},
        {"24-bit.wav", Seed(wide, 600, 20)},
    };
    // Despite their .wav names the files start with level bytes, not a RIFF header. The first
    // failure stops the loop and leaves earlier files in place.
    for (const auto& seed : seeds)
        if (!Write(folder, seed.name, seed.bytes)) {
            std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), seed.name);
            return 1;
        }
    return 0;
}
