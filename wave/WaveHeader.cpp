#include "WaveHeader.h"

#include <cstring>

#include "EngineSizes.h"
#include "LittleEndian.h"
#include "StreamRead.h"

namespace {

bool TagIs(const char (&tag)[4], const char* expected) { return std::memcmp(tag, expected, 4) == 0; }

}  // namespace

void DecodeFormatBody(const std::uint8_t* body, WaveHeader& h) {
    h.formatTag = Get16(body + 0);
    h.channels = Get16(body + 2);
    h.sampleRate = Get32(body + 4);
    h.byteRate = Get32(body + 8);
    h.blockAlign = Get16(body + 12);
    h.bitsPerSample = Get16(body + 14);
}

WaveHeader DecodeWaveHeader(const std::uint8_t (&b)[kWaveHeaderBytes]) {
    WaveHeader h;
    std::memcpy(h.riffTag, b + 0, 4);
    h.riffSize = Get32(b + 4);
    std::memcpy(h.waveTag, b + 8, 4);
    std::memcpy(h.fmtTag, b + 12, 4);
    h.fmtSize = Get32(b + 16);
    DecodeFormatBody(b + 20, h);
    std::memcpy(h.dataTag, b + 36, 4);
    h.dataSize = Get32(b + 40);
    return h;
}

void EncodeWaveHeader(const WaveHeader& h, std::uint8_t (&b)[kWaveHeaderBytes]) {
    std::memcpy(b + 0, h.riffTag, 4);
    Put32(b + 4, h.riffSize);
    std::memcpy(b + 8, h.waveTag, 4);
    std::memcpy(b + 12, h.fmtTag, 4);
    Put32(b + 16, h.fmtSize);
    Put16(b + 20, h.formatTag);
    Put16(b + 22, h.channels);
    Put32(b + 24, h.sampleRate);
    Put32(b + 28, h.byteRate);
    Put16(b + 32, h.blockAlign);
    Put16(b + 34, h.bitsPerSample);
    std::memcpy(b + 36, h.dataTag, 4);
    Put32(b + 40, h.dataSize);
}

bool ReadWaveHeader(std::FILE* in, WaveHeader& header) {
    std::uint8_t bytes[kWaveHeaderBytes] = {};
    EncodeWaveHeader(header, bytes);
    std::size_t got = ReadStream(in, bytes, kWaveHeaderBytes);
    header = DecodeWaveHeader(bytes);
    return got == kWaveHeaderBytes;
}

bool WriteWaveHeader(std::FILE* out, const WaveHeader& header) {
    std::uint8_t bytes[kWaveHeaderBytes];
    EncodeWaveHeader(header, bytes);
    return std::fwrite(bytes, 1, kWaveHeaderBytes, out) == kWaveHeaderBytes;
}

WaveHeader CanonicalWaveHeader(std::uint16_t bitsPerSample, std::uint16_t channels, std::uint32_t sampleRate,
                               std::uint32_t dataSize) {
    WaveHeader h;
    std::memcpy(h.riffTag, "RIFF", 4);
    std::memcpy(h.waveTag, "WAVE", 4);
    std::memcpy(h.fmtTag, "fmt ", 4);
    std::memcpy(h.dataTag, "data", 4);
    h.riffSize = 36 + dataSize;
    h.fmtSize = 16;
    h.formatTag = 1;
    h.channels = channels;
    h.sampleRate = sampleRate;
    h.blockAlign = std::uint16_t(std::uint32_t(channels) * bitsPerSample / 8);
    h.byteRate = sampleRate * h.blockAlign;
    h.bitsPerSample = bitsPerSample;
    h.dataSize = dataSize;
    return h;
}

bool IsValidWaveHeader(const WaveHeader& h) { return CanonicalHeaderFault(h).empty(); }

std::string CanonicalHeaderFault(const WaveHeader& h) {
    using std::to_string;
    if (!TagIs(h.riffTag, "RIFF") || !TagIs(h.waveTag, "WAVE")) return "not RIFF/WAVE";
    if (!TagIs(h.fmtTag, "fmt ")) return "no format chunk at byte 12";
    if (h.fmtSize != 16) return "format chunk of " + to_string(h.fmtSize) + " bytes, not 16";
    if (h.formatTag != 1) return "format " + to_string(h.formatTag) + ", not PCM (1)";
    if (!TagIs(h.dataTag, "data")) return "no data chunk at byte 36";
    // Without a frame size the block loop could never advance.
    if (h.blockAlign == 0 && h.dataSize > 0) return "block align 0";
    return "";
}

std::string DescribeWaveFormat(const WaveHeader& h) {
    std::string line = std::to_string(h.bitsPerSample);
    line += "-bit ";
    line += h.channels == 1 ? "MONO at " : "STEREO at ";
    line += std::to_string(h.sampleRate);
    line += "Hz. (";
    line += std::to_string(h.dataSize);
    line += " bytes)";
    return line;
}

namespace {

TSampleCoding CodingOfSample(std::uint16_t formatTag, std::uint16_t bitsPerSample) {
    if (formatTag == kPcmFormatTag) {
        switch (bitsPerSample) {
            case 8: return TSampleCoding::Unsigned8;
            case 16: return TSampleCoding::Signed16;
            case 24: return TSampleCoding::Signed24;
            case 32: return TSampleCoding::Signed32;
            default: return TSampleCoding::Unhandled;
        }
    }
    if (formatTag == kFloatFormatTag) {
        if (bitsPerSample == 32) return TSampleCoding::Float32;
        if (bitsPerSample == 64) return TSampleCoding::Float64;
    }
    return TSampleCoding::Unhandled;
}

}  // namespace

TSampleCoding SampleCodingOf(const WaveHeader& h) {
    TSampleCoding coding = CodingOfSample(h.formatTag, h.bitsPerSample);
    bool channelsFit = h.channels >= 1 && h.channels <= kMaxChannels;
    if (coding == TSampleCoding::Unhandled || !channelsFit) return TSampleCoding::Unhandled;
    // 8- and 16-bit mono and stereo were always read by their width alone,
    // blockAlign only setting the step between blocks; every other format
    // must state its frame as it is.
    bool original = (coding == TSampleCoding::Unsigned8 || coding == TSampleCoding::Signed16) && h.channels <= 2;
    if (!original && h.blockAlign != SampleBytes(coding) * h.channels) return TSampleCoding::Unhandled;
    return coding;
}

namespace {

// The encodings files hold most often that the engine does not filter.
const char* EncodingName(std::uint16_t formatTag) {
    switch (formatTag) {
        case 0x0002: return "ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG";
        case 0x0055: return "MP3";
        default: return nullptr;
    }
}

std::string EncodingFault(const WaveHeader& h) {
    using std::to_string;
    if (h.formatTag == kPcmFormatTag) return to_string(h.bitsPerSample) + "-bit PCM";
    if (h.formatTag == kFloatFormatTag) return to_string(h.bitsPerSample) + "-bit float";
    if (h.formatTag == kExtensibleFormatTag) return "extensible format that is not plain PCM or float";
    const char* name = EncodingName(h.formatTag);
    std::string tag = "format " + to_string(h.formatTag);
    return name ? std::string(name) + " (" + tag + ")" : tag;
}

}  // namespace

std::string UnhandledFormatReason(const WaveHeader& h) {
    using std::to_string;
    TSampleCoding coding = CodingOfSample(h.formatTag, h.bitsPerSample);
    if (coding == TSampleCoding::Unhandled) return EncodingFault(h);
    if (h.channels == 0) return "no channels";
    if (h.channels > kMaxChannels) return to_string(h.channels) + " channels, more than " + to_string(kMaxChannels);
    std::uint32_t frame = SampleBytes(coding) * h.channels;
    if (h.blockAlign != frame)
        return "block align " + to_string(h.blockAlign) + ", not " + to_string(frame);
    return "";
}

std::uint32_t FrameBytes(const WaveHeader& h) { return SampleBytes(SampleCodingOf(h)) * h.channels; }

std::uint64_t BlockCount(const WaveHeader& h, std::uint64_t dataBytes) {
    std::uint64_t step = std::uint64_t(kBlockFrames) * std::uint64_t(h.blockAlign);
    if (step == 0) return 0;
    return dataBytes / step + (dataBytes % step != 0);
}

std::uint64_t BlockCount(const WaveHeader& h) { return BlockCount(h, h.dataSize); }

std::uint64_t OutputDataBytes(const WaveHeader& h, std::uint64_t dataBytes) {
    return BlockCount(h, dataBytes) * std::uint64_t(kBlockFrames) * FrameBytes(h);
}

std::uint64_t OutputDataBytes(const WaveHeader& h) { return OutputDataBytes(h, h.dataSize); }

std::uint32_t OutputDataSize(const WaveHeader& h) {
    return Saturated32(OutputDataBytes(h));
}

WaveHeader MakeOutputHeader(const WaveHeader& in) {
    WaveHeader out = in;
    out.dataSize = OutputDataSize(in);
    if (OutputDataBytes(in) > kUnstatedSize)
        out.riffSize = kUnstatedSize;  // too long to state: the usual "to the end of the file"
    else
        out.riffSize = in.riffSize + (out.dataSize - in.dataSize);
    return out;
}
