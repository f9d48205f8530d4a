// The tool's default reading of WAVE files as other programs write them:
// every accepted layout gives the samples that --strict gives for the same
// samples behind the canonical 44-byte header; --strict keeps refusing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "RunWarnings.h"
#include "TestSupport.h"

using testsupport::ReadBytes;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::WriteBytes;

namespace {

void Append(TBytes& to, const TBytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

TBytes Le(std::uint64_t value, int bytes) {
    TBytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
    return out;
}

// A chunk as RIFF lays it out: tag, size, body, a pad byte after an odd body.
TBytes Chunk(const char* tag, const TBytes& body, std::uint64_t statedSize = UINT64_MAX) {
    TBytes out(tag, tag + 4);
    Append(out, Le(statedSize == UINT64_MAX ? body.size() : statedSize, 4));
    Append(out, body);
    if (body.size() % 2) out.push_back(0);
    return out;
}

TBytes Riff(const std::vector<TBytes>& chunks) {
    TBytes body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) Append(body, c);
    TBytes out = {'R', 'I', 'F', 'F'};
    Append(out, Le(body.size(), 4));
    Append(out, body);
    return out;
}

// RF64 as ffmpeg writes it: a ds64 chunk first with the 64-bit sizes, the
// 32-bit ones at 0xFFFFFFFF.
TBytes Rf64(const std::vector<TBytes>& chunks, std::uint64_t dataBytes) {
    TBytes rest;
    for (const auto& c : chunks) Append(rest, c);
    TBytes ds64 = Le(4 + 36 + rest.size(), 8);
    Append(ds64, Le(dataBytes, 8));
    Append(ds64, Le(0, 8));
    Append(ds64, Le(0, 4));
    TBytes out = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
    Append(out, Chunk("ds64", ds64));
    Append(out, rest);
    return out;
}

struct TFormat {
    std::uint16_t tag = 1;
    std::uint16_t bits = 16;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t BlockAlign() const { return std::uint16_t(channels * bits / 8); }
};

// The 16-byte body of a format chunk.
TBytes FormatBody(const TFormat& f, std::uint16_t tag) {
    TBytes out = Le(tag, 2);
    Append(out, Le(f.channels, 2));
    Append(out, Le(f.rate, 4));
    Append(out, Le(std::uint64_t(f.rate) * f.BlockAlign(), 4));
    Append(out, Le(f.BlockAlign(), 2));
    Append(out, Le(f.bits, 2));
    return out;
}

TBytes Fmt(const TFormat& f) { return Chunk("fmt ", FormatBody(f, f.tag)); }

// WAVE_FORMAT_EXTENSIBLE with the sub-format of f.tag (or subFormat).
TBytes ExtensibleFmt(const TFormat& f, std::uint16_t validBits, std::uint16_t subFormat,
                     const std::uint8_t lastGuidByte = 0x71) {
    TBytes body = FormatBody(f, 0xFFFE);
    Append(body, Le(22, 2));
    Append(body, Le(validBits, 2));
    Append(body, Le(0, 4));
    Append(body, Le(subFormat, 2));
    Append(body, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, lastGuidByte});
    return Chunk("fmt ", body);
}

// Samples of a few tones in the format's own coding.
TBytes Samples(const TFormat& f, std::uint32_t frames) {
    TBytes out;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < f.channels; ++c) {
            double v = 0.4 * std::sin(0.013 * i * (c + 1)) + 0.2 * std::sin(0.41 * i);
            if (f.tag == 3 && f.bits == 32) {
                float x = float(v);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                Append(out, Le(u, 4));
            } else if (f.tag == 3) {
                std::uint64_t u;
                std::memcpy(&u, &v, 8);
                Append(out, Le(u, 8));
            } else if (f.bits == 8) {
                out.push_back(std::uint8_t(std::lround(128 + v * 127)));
            } else {
                double full = std::ldexp(1.0, f.bits - 1) - 1;
                Append(out, Le(std::uint64_t(std::int64_t(std::llround(v * full))), f.bits / 8));
            }
        }
    return out;
}

// The same samples behind the canonical 44-byte header.
TBytes Canonical(const TFormat& f, const TBytes& samples) {
    WaveHeader h = CanonicalWaveHeader(f.bits, f.channels, f.rate, std::uint32_t(samples.size()));
    h.formatTag = f.tag;
    return testsupport::WaveBytes(h, samples);
}

const std::string kGains = "--gains=6,4,2,0,-3,0,3,-6,-12";
// These rows compare readings under the 64-tap design, whose padding to whole blocks they expect.
const std::string kClassic = "--design=classic";
const TBytes kJunk = {'j', 'u', 'n', 'k', '!', '!'};
const TBytes kList = Chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 2, 0, 0, 0, 'x', 0});

struct TLayoutRow {
    const char* name;
    TFormat format;
    // The file around the samples (which are given whole).
    std::function<TBytes(const TFormat&, const TBytes&)> layout;
    // Samples that the file holds of those given (the rest is cut off).
    std::size_t heldBytes = SIZE_MAX;
    std::string formatLine = "";  // checked when given
    std::string errLine = "";
};

const TFormat kStereo16;
const TFormat kMono8{1, 8, 1, 22050};
const TFormat kSix24{1, 24, 6, 48000};
const TFormat kFloat32{3, 32, 2, 44100};
const TFormat kFloat64{3, 64, 1, 8000};

const std::vector<TLayoutRow> kLayouts = {
    {"JunkBeforeFmt", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Riff({Chunk("JUNK", kJunk), Fmt(f), Chunk("data", s)}); }},
    {"OddSizedChunkIsPadded", kMono8,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("odd ", {1, 2, 3}), Chunk("data", s)}); }},
    {"ListAfterData", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s), kList}); }},
    {"ListBeforeData", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), kList, Chunk("data", s)}); }},
    {"OddDataThenList", kMono8,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s), kList}); }},
    {"Fmt18WithCbSize0", kStereo16,
     [](const TFormat& f, const TBytes& s) {
         TBytes body = FormatBody(f, 1);
         Append(body, Le(0, 2));
         return Riff({Chunk("fmt ", body), Chunk("data", s)});
     }},
    {"Fmt20ReadsItsFirst16", kStereo16,
     [](const TFormat& f, const TBytes& s) {
         TBytes body = FormatBody(f, 1);
         Append(body, Le(0xABCD, 4));
         return Riff({Chunk("fmt ", body), Chunk("data", s)});
     }},
    {"ExtensiblePcm24SixChannels", kSix24,
     [](const TFormat& f, const TBytes& s) {
         return Riff({ExtensibleFmt(f, 24, 1), Chunk("fact", Le(s.size() / f.BlockAlign(), 4)), Chunk("data", s)});
     },
     SIZE_MAX, "24-bit 6-CHANNEL at 48000Hz. (" + std::to_string(18 * 300) + " bytes)"},
    {"ExtensibleFloat32", kFloat32,
     [](const TFormat& f, const TBytes& s) { return Riff({ExtensibleFmt(f, 32, 3), Chunk("data", s)}); }, SIZE_MAX,
     "32-bit FLOAT STEREO at 44100Hz. (" + std::to_string(8 * 300) + " bytes)"},
    {"Float32", kFloat32, [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s)}); }},
    {"Float64", kFloat64, [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s)}); },
     SIZE_MAX, "64-bit FLOAT MONO at 8000Hz. (2400 bytes)"},
    {"UnstatedDataSizeRunsToTheEnd", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s, 0xFFFFFFFFu)}); }},
    {"DataSizeZeroRunsToTheEnd", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s, 0)}); }},
    {"CutShortFileIsFilteredToItsEnd", kStereo16,
     [](const TFormat& f, const TBytes& s) {
         TBytes file = Riff({Fmt(f), Chunk("data", s)});
         file.resize(file.size() - 400);
         return file;
     },
     4 * 300 - 400, "", "400 bytes of data were missing: the input ends before its data chunk does"},
    {"Rf64IsWrittenAsRiffWhenSmall", kSix24,
     [](const TFormat& f, const TBytes& s) {
         return Rf64({Fmt(f), kList, Chunk("data", s, 0xFFFFFFFFu)}, s.size());
     }},
    {"LevelEnvelopeAfterData", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s), Chunk("levl", TBytes(40, 9))}); }},
    {"FactAndPeak", kFloat32,
     [](const TFormat& f, const TBytes& s) {
         return Riff({Fmt(f), Chunk("fact", Le(300, 4)), Chunk("PEAK", TBytes(24, 7)), Chunk("data", s)});
     }},
};

class DefaultReading : public ::testing::TestWithParam<TLayoutRow> {
protected:
    testsupport::TScratchDir dir;
};

// The bytes after a canonical file's 44-byte header.
TBytes DataOf(const TBytes& wave) { return wave.size() < 44 ? TBytes{} : TBytes(wave.begin() + 44, wave.end()); }

std::uint32_t Get32(const TBytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

struct TChunkBytes {
    std::string tag;
    TBytes body;
};

// The chunks of a RIFF/WAVE file; a data chunk whose size is 0, 0xFFFFFFFF
// or beyond the file holds the rest of the file.
std::vector<TChunkBytes> ChunksOf(const TBytes& file) {
    std::vector<TChunkBytes> chunks;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::string tag(file.begin() + long(at), file.begin() + long(at) + 4);
        std::size_t size = Get32(file, at + 4), left = file.size() - at - 8;
        if (tag == "data" && (size == 0 || size > left)) size = left;
        chunks.push_back({tag, TBytes(file.begin() + long(at) + 8, file.begin() + long(at + 8 + size))});
        at += 8 + size + size % 2;
    }
    return chunks;
}

// The input's chunks in their places around the filtered data: "PEAK",
// "levl" and "ds64" left out, "fact" counting the output's frames.
TBytes ExpectedOutput(const TBytes& input, const TBytes& filtered, std::uint32_t frames) {
    std::vector<TBytes> chunks;
    for (const auto& c : ChunksOf(input)) {
        if (c.tag == "PEAK" || c.tag == "levl" || c.tag == "ds64") continue;
        TBytes body = c.tag == "data" ? filtered : c.body;
        if (c.tag == "fact") std::copy_n(Le(frames, 4).begin(), 4, body.begin());
        chunks.push_back(Chunk(c.tag.c_str(), body));
    }
    return Riff(chunks);
}

TEST_P(DefaultReading, GivesTheSamplesOfTheCanonicalCopy) {
    const TLayoutRow& row = GetParam();
    TBytes samples = Samples(row.format, 300);
    TBytes file = row.layout(row.format, samples);
    samples.resize(std::min(samples.size(), row.heldBytes));
    WriteBytes(dir.File("in.wav"), file);
    WriteBytes(dir.File("canonical.wav"), Canonical(row.format, samples));

    auto result = RunTool({"-q", kClassic, kGains, dir.File("in.wav"), dir.File("out.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    // Float samples have no --strict reading: the canonical copy is read by default too.
    std::vector<std::string> reference = {"-q", kClassic, kGains, dir.File("canonical.wav"), dir.File("ref.wav")};
    if (row.format.tag == 1) reference.insert(reference.begin(), "--strict");
    auto expected = RunTool(reference);
    ASSERT_EQ(expected.status, 0) << expected.err;

    TBytes out = ReadBytes(dir.File("out.wav")), ref = ReadBytes(dir.File("ref.wav"));
    ASSERT_GT(ref.size(), 44u + samples.size() - 1);
    auto outChunks = ChunksOf(out);
    auto data = std::find_if(outChunks.begin(), outChunks.end(), [](const auto& c) { return c.tag == "data"; });
    ASSERT_NE(data, outChunks.end());
    EXPECT_TRUE(data->body == DataOf(ref));
    std::uint32_t frames = std::uint32_t(DataOf(ref).size() / row.format.BlockAlign());
    EXPECT_TRUE(out == ExpectedOutput(file, DataOf(ref), frames));
    if (!row.formatLine.empty()) {
        EXPECT_EQ(result.out, row.formatLine + "\n");
    }
    EXPECT_EQ(result.err, row.errLine.empty() ? "" : row.errLine + "\n");
}

TEST_P(DefaultReading, StrictTakesOnlyALayoutThatBeginsWithTheCanonicalHeader) {
    const TLayoutRow& row = GetParam();
    WriteBytes(dir.File("in.wav"), row.layout(row.format, Samples(row.format, 300)));
    auto result = RunTool({"-q", "--strict", dir.File("in.wav"), dir.File("out.wav")});
    TBytes file = ReadBytes(dir.File("in.wav"));
    bool canonicalStart = row.format.tag == 1 && file[16] == 16 && std::memcmp(file.data() + 36, "data", 4) == 0;
    EXPECT_EQ(result.status, canonicalStart ? 0 : 1);
    if (canonicalStart) {
        EXPECT_EQ(result.err, "");
    } else {
        // Why is the strict reading's own table; here only that a reason and the name are given.
        EXPECT_TRUE(result.err.starts_with(std::string(kWarningCaption) + ": " + kInputNotWaveWarning + " (")) << result.err;
        EXPECT_TRUE(result.err.ends_with(": " + dir.File("in.wav") + ")\n")) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DefaultReading, ::testing::ValuesIn(kLayouts),
                         testsupport::TRowName{});

struct TRefusalRow {
    const char* name;
    TBytes file;
    const char* warning;
    const char* reason;  // in parentheses after the warning, before the file's name
    std::string formatLine = "";
};

TBytes SomeData() { return Samples(kStereo16, 10); }

TBytes WithTag(TBytes file, std::size_t at, const char* tag) {
    std::memcpy(file.data() + at, tag, 4);
    return file;
}

const char* const kNotPlain = "extensible format that is not plain PCM or float";

const std::vector<TRefusalRow> kRefusals = {
    {"EmptyFile", {}, kInputNotWaveWarning, "empty input"},
    {"CutInsideTheRiffHeader", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}, kInputNotWaveWarning,
     "cut inside the RIFF header"},
    {"RifxIsNotWave", WithTag(Riff({Fmt(kStereo16), Chunk("data", SomeData())}), 0, "RIFX"), kInputNotAudioWarning,
     "not RIFF/WAVE or RF64"},
    {"LowerCaseWaveTag", WithTag(Riff({Fmt(kStereo16), Chunk("data", SomeData())}), 8, "wave"),
     kInputNotAudioWarning, "not RIFF/WAVE or RF64"},
    {"DataBeforeFmt", Riff({Chunk("data", SomeData()), Fmt(kStereo16)}), kInputNotWaveWarning,
     "data chunk before the format chunk"},
    {"UpperCaseFmtTagIsNoFormat", Riff({Chunk("FMT ", FormatBody(kStereo16, 1)), Chunk("data", SomeData())}),
     kInputNotWaveWarning, "data chunk before the format chunk"},
    {"FmtOf14Bytes", Riff({Chunk("fmt ", TBytes(14, 1)), Chunk("data", SomeData())}), kInputNotWaveWarning,
     "format chunk of 14 bytes"},
    {"NoDataChunk", Riff({Fmt(kStereo16), kList}), kInputNotWaveWarning, "no data chunk"},
    {"ChunkHeaderCutShort", [] {
         TBytes f = Riff({Fmt(kStereo16)});
         Append(f, {'d', 'a', 't', 'a', 10});
         return f;
     }(), kInputNotWaveWarning, "cut inside a chunk header"},
    {"ChunkCutShort", Riff({Fmt(kStereo16), Chunk("JUNK", kJunk, 4000)}), kInputNotWaveWarning,
     "cut inside the \"JUNK\" chunk"},
    {"ChunkStatingAlmost4GiB", Riff({Fmt(kStereo16), Chunk("JUNK", kJunk, 0xFFFFFFF0u)}), kInputNotWaveWarning,
     "cut inside the \"JUNK\" chunk"},
    {"UnprintableChunkCutShort", Riff({Fmt(kStereo16), Chunk("\x01\x02\x03\x04", kJunk, 4000)}),
     kInputNotWaveWarning, "cut inside a chunk"},
    {"AdpcmEncoding", Riff({Fmt({2, 4, 1, 8000}), Chunk("data", TBytes(10, 0))}), kUnhandledFormatWarning,
     "ADPCM (format 2)", "4-bit MONO at 8000Hz. (10 bytes)"},
    {"MuLaw", Riff({Fmt({7, 8, 1, 8000}), Chunk("data", TBytes(10, 0))}), kUnhandledFormatWarning,
     "mu-law (format 7)", "8-bit MONO at 8000Hz. (10 bytes)"},
    {"UnknownEncoding", Riff({Fmt({0x1234, 16, 1, 8000}), Chunk("data", TBytes(10, 0))}), kUnhandledFormatWarning,
     "format 4660", "16-bit MONO at 8000Hz. (10 bytes)"},
    {"TwelveBitPcm", Riff({Fmt({1, 12, 2, 8000}), Chunk("data", TBytes(12, 0))}), kUnhandledFormatWarning,
     "12-bit PCM", "12-bit STEREO at 8000Hz. (12 bytes)"},
    {"SixteenBitFloat", Riff({Fmt({3, 16, 1, 8000}), Chunk("data", TBytes(10, 0))}), kUnhandledFormatWarning,
     "16-bit float", "16-bit FLOAT MONO at 8000Hz. (10 bytes)"},
    {"NoChannels", Riff({Fmt({1, 16, 0, 8000}), Chunk("data", TBytes(10, 0))}), kUnhandledFormatWarning,
     "no channels", "16-bit 0-CHANNEL at 8000Hz. (10 bytes)"},
    {"ExtensibleWithAnotherSubFormat", Riff({ExtensibleFmt(kSix24, 24, 1, 0x72), Chunk("data", TBytes(36, 0))}),
     kUnhandledFormatWarning, kNotPlain, "24-bit 6-CHANNEL at 48000Hz. (36 bytes)"},
    {"ExtensibleALaw", Riff({ExtensibleFmt(kSix24, 24, 6), Chunk("data", TBytes(36, 0))}), kUnhandledFormatWarning,
     kNotPlain, "24-bit 6-CHANNEL at 48000Hz. (36 bytes)"},
    {"ValidBitsAboveTheContainer", Riff({ExtensibleFmt(kSix24, 28, 1), Chunk("data", TBytes(36, 0))}),
     kUnhandledFormatWarning, kNotPlain, "24-bit 6-CHANNEL at 48000Hz. (36 bytes)"},
    {"OneValidBit", Riff({ExtensibleFmt(kSix24, 1, 1), Chunk("data", TBytes(36, 0))}), kUnhandledFormatWarning,
     kNotPlain, "24-bit 6-CHANNEL at 48000Hz. (36 bytes)"},
    {"FloatValidBitsBelowTheContainer", Riff({ExtensibleFmt(kFloat32, 24, 3), Chunk("data", TBytes(36, 0))}),
     kUnhandledFormatWarning, kNotPlain, "32-bit STEREO at 44100Hz. (36 bytes)"},
};

class DefaultRefusal : public ::testing::TestWithParam<TRefusalRow> {
protected:
    testsupport::TScratchDir dir;
};

// "<warning> (<reason>: <name>)"
std::string Refusal(const TRefusalRow& row, const std::string& name) {
    return std::string(row.warning) + " (" + row.reason + ": " + name + ")";
}

TEST_P(DefaultRefusal, ShowsTheFormatLineIfAnyThenTheWarningAndWhy) {
    const TRefusalRow& row = GetParam();
    WriteBytes(dir.File("in.wav"), row.file);
    std::string formatLine = row.formatLine.empty() ? "" : row.formatLine + "\n";
    auto result = RunTool({"-q", kClassic, dir.File("in.wav"), dir.File("out.wav")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, formatLine);
    EXPECT_EQ(result.err, std::string(kWarningCaption) + ": " + Refusal(row, dir.File("in.wav")) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    auto info = RunTool({"--info", dir.File("in.wav")});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, formatLine + "not accepted: " + Refusal(row, dir.File("in.wav")) + "\n");
    // A pipe is walked in order as the file is, to the same refusal.
    auto piped = RunTool({"-q", kClassic, "-", dir.File("out.wav")},
                         {.input = std::string(row.file.begin(), row.file.end()), .inputThroughPipe = true});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, std::string(kWarningCaption) + ": " + Refusal(row, "-") + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, DefaultRefusal, ::testing::ValuesIn(kRefusals),
                         testsupport::TRowName{});

TEST(DefaultReadingStream, PipeWithAStatedSizeGivesTheFilesOutput) {
    testsupport::TScratchDir dir;
    TBytes samples = Samples(kStereo16, 300);
    // Only a regular file is read behind its data.
    TBytes file = Riff({Chunk("JUNK", kJunk), Fmt(kStereo16), Chunk("data", samples)});
    WriteBytes(dir.File("in.wav"), file);
    ASSERT_EQ(RunTool({"-q", kClassic, dir.File("in.wav"), dir.File("named.wav")}).status, 0);
    auto result = RunTool({"-q", kClassic, "-", dir.File("piped.wav")},
                          {.input = std::string(file.begin(), file.end()), .inputThroughPipe = true});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadBytes(dir.File("piped.wav")) == ReadBytes(dir.File("named.wav")));
}

TEST(DefaultReadingInfo, StrictInfoKeepsTodaysReading) {
    testsupport::TScratchDir dir;
    WriteBytes(dir.File("in.wav"), Riff({Chunk("JUNK", kJunk), Fmt(kSix24), Chunk("data", Samples(kSix24, 300))}));
    auto info = RunTool({"--info", dir.File("in.wav")});
    EXPECT_EQ(info.status, 0);
    // 300 frames make 2 blocks of 256 frames of 18 bytes.
    EXPECT_EQ(info.out, "24-bit 6-CHANNEL at 48000Hz. (5400 bytes)\n"
                        "accepted: the output would hold 9216 data bytes (2 blocks of 256 frames)\n");
    auto strict = RunTool({"--strict", "--info", dir.File("in.wav")});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, std::string("not accepted: ") + kInputNotWaveWarning + " (no format chunk at byte 12: " +
                              dir.File("in.wav") + ")\n");
}

TEST(DefaultReadingBatch, ReadsLikeTheOneFileRun) {
    testsupport::TScratchDir dir;
    TBytes file = Riff({Chunk("JUNK", kJunk), Fmt(kStereo16), Chunk("data", Samples(kStereo16, 300))});
    WriteBytes(dir.File("in.wav"), file);
    ASSERT_EQ(RunTool({"-q", kClassic, dir.File("in.wav"), dir.File("single.wav")}).status, 0);
    auto batch = RunTool({"-q", kClassic, "--output-dir", dir.File("out"), dir.File("in.wav")});
    EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
    EXPECT_TRUE(ReadBytes(dir.File("out/in.wav")) == ReadBytes(dir.File("single.wav")));
    auto strict = RunTool({"-q", "--strict", "--output-dir", dir.File("strict"), dir.File("in.wav")});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE((strict.out + strict.err).find(kInputNotWaveWarning), std::string::npos);
}

struct TSoxRow {
    const char* name;
    std::vector<std::string> options;  // before the file name
    std::string channels, bits, encoding;
};

// soxi's answer of one field.
std::string Soxi(const char* field, const std::string& path) {
    auto r = testsupport::Run({"soxi", field, path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

class SoxFiles : public ::testing::TestWithParam<TSoxRow> {
protected:
    testsupport::TScratchDir dir;
};

TEST_P(SoxFiles, AreAcceptedAndSoxReadsTheOutputInTheirFormat) {
    const TSoxRow& row = GetParam();
    std::vector<std::string> make = {"sox", "-V1", "-n", "-r", "48000"};
    make.insert(make.end(), row.options.begin(), row.options.end());
    make.insert(make.end(), {dir.File("in.wav"), "synth", "0.1", "sine", "440", "gain", "-6"});
    ASSERT_EQ(testsupport::Run(make).status, 0);
    auto result = RunTool({"-q", kClassic, kGains, dir.File("in.wav"), dir.File("out.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string out = dir.File("out.wav");
    EXPECT_EQ(Soxi("-c", out), row.channels);
    EXPECT_EQ(Soxi("-b", out), row.bits);
    EXPECT_EQ(Soxi("-e", out), row.encoding);
    EXPECT_EQ(Soxi("-r", out), "48000");
    // 4800 frames in, whole blocks of 256 out.
    EXPECT_EQ(Soxi("-s", dir.File("in.wav")), "4800");
    EXPECT_EQ(Soxi("-s", out), std::to_string((4800 + 255) / 256 * 256));
}

INSTANTIATE_TEST_SUITE_P(
    Sox, SoxFiles,
    ::testing::Values(TSoxRow{"Pcm24SixChannels", {"-b", "24", "-c", "6"}, "6", "24", "Signed Integer PCM"},
                      TSoxRow{"Float32Stereo", {"-e", "floating-point", "-b", "32", "-c", "2"}, "2", "32",
                              "Floating Point PCM"},
                      TSoxRow{"Float64Mono", {"-e", "floating-point", "-b", "64", "-c", "1"}, "1", "64",
                              "Floating Point PCM"},
                      TSoxRow{"Unsigned8Mono", {"-b", "8", "-c", "1"}, "1", "8", "Unsigned Integer PCM"},
                      TSoxRow{"Pcm32ThreeChannels", {"-b", "32", "-c", "3"}, "3", "32", "Signed Integer PCM"}),
    testsupport::TRowName{});

}  // namespace

namespace {

}  // namespace

namespace {

std::uint16_t Get16(const TBytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// The format a file's fmt chunk states, the extensible sub-format taken for its tag.
TFormat FormatOf(const std::vector<TChunkBytes>& chunks) {
    for (const auto& c : chunks)
        if (c.tag == "fmt ") {
            std::uint16_t tag = Get16(c.body, 0);
            if (tag == 0xFFFE) tag = Get16(c.body, 24);
            return {tag, Get16(c.body, 14), Get16(c.body, 2), Get32(c.body, 4)};
        }
    ADD_FAILURE() << "no fmt chunk";
    return {};
}

TBytes DataChunkOf(const std::vector<TChunkBytes>& chunks) {
    for (const auto& c : chunks)
        if (c.tag == "data") return c.body;
    ADD_FAILURE() << "no data chunk";
    return {};
}

struct TWriterRow {
    const char* name;
    // The program and its arguments; "IN" and "OUT" stand for the files,
    // also inside a word given to a shell.
    std::vector<std::string> command;
    std::string channels, bits, encoding;
};

// ffprobe's view of the output: coding, channels and frames.
std::string Ffprobe(const std::string& path) {
    auto r = testsupport::Run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=codec_name,channels,duration_ts", "-of", "csv=p=0", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

std::string FfprobeLine(const TWriterRow& row, int frames) {
    std::string coding = row.encoding == "Floating Point PCM" ? "pcm_f" + row.bits + "le"
                         : row.bits == "8"                    ? "pcm_u8"
                                                              : "pcm_s" + row.bits + "le";
    return coding + "," + row.channels + "," + std::to_string(frames);
}

std::vector<std::string> TagsOf(const std::vector<TChunkBytes>& chunks, const std::vector<std::string>& leftOut = {}) {
    std::vector<std::string> tags;
    for (const auto& c : chunks)
        if (std::find(leftOut.begin(), leftOut.end(), c.tag) == leftOut.end()) tags.push_back(c.tag);
    return tags;
}

// The word with its space-separated "IN" and "OUT" replaced by the files.
std::string WithFiles(const std::string& word, const std::string& in, const std::string& out) {
    std::istringstream parts(word);
    std::string part, result;
    while (parts >> part) result += (result.empty() ? "" : " ") + (part == "IN" ? in : part == "OUT" ? out : part);
    return result;
}

bool Installed(const std::string& program) {
    auto r = testsupport::Run({"sh", "-c", "command -v " + program});
    return r.exited && r.status == 0;
}

class FilesOfOtherWriters : public ::testing::TestWithParam<TWriterRow> {
protected:
    testsupport::TScratchDir dir;
};

// A 16-bit stereo sox file, converted by the row's program when it has one.
TEST_P(FilesOfOtherWriters, GiveTheCanonicalCopysSamplesAndSoxReadsTheirFormat) {
    const TWriterRow& row = GetParam();
    if (!Installed(row.command[0])) GTEST_SKIP() << row.command[0] << " is not installed";
    std::string source = dir.File("source.wav"), in = dir.File("in.wav"), out = dir.File("out.wav");
    ASSERT_EQ(testsupport::Run({"sox", "-V1", "-n", "-r", "48000", "-b", "16", "-c", "2", source, "synth", "0.1",
                                "sine", "440", "sine", "1000", "gain", "-6"})
                  .status,
              0);
    std::vector<std::string> command;
    for (const std::string& word : row.command) command.push_back(WithFiles(word, source, in));
    ASSERT_EQ(testsupport::Run(command).status, 0);

    auto result = RunTool({"-q", kClassic, kGains, in, out});
    ASSERT_EQ(result.status, 0) << result.err;
    auto inChunks = ChunksOf(ReadBytes(in));
    TFormat format = FormatOf(inChunks);
    TBytes samples = DataChunkOf(inChunks);
    WriteBytes(dir.File("canonical.wav"), Canonical(format, samples));
    std::vector<std::string> reference = {"-q", kClassic, kGains, dir.File("canonical.wav"), dir.File("ref.wav")};
    if (format.tag == 1) reference.insert(reference.begin(), "--strict");
    ASSERT_EQ(RunTool(reference).status, 0);
    EXPECT_TRUE(DataChunkOf(ChunksOf(ReadBytes(out))) == DataOf(ReadBytes(dir.File("ref.wav"))));

    EXPECT_EQ(Soxi("-c", out), row.channels);
    EXPECT_EQ(Soxi("-b", out), row.bits);
    EXPECT_EQ(Soxi("-e", out), row.encoding);
    EXPECT_EQ(Soxi("-r", out), "48000");
    EXPECT_EQ(Soxi("-s", out), std::to_string((4800 + 255) / 256 * 256));
    EXPECT_EQ(Ffprobe(out), FfprobeLine(row, (4800 + 255) / 256 * 256));
    // The other chunks kept in their order.
    EXPECT_EQ(TagsOf(ChunksOf(ReadBytes(out))), TagsOf(inChunks, {"PEAK", "levl", "ds64"}));
    // Through pipes, in and out, the same file.
    TBytes inBytes = ReadBytes(in);
    auto piped = RunTool({"-q", kClassic, kGains, "-", dir.File("piped.wav")},
                         {.input = std::string(inBytes.begin(), inBytes.end()), .inputThroughPipe = true});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(ReadBytes(dir.File("piped.wav")) == ReadBytes(out));
    auto streamed = RunTool({"-q", kClassic, kGains, in, "-"}, {.outputThroughPipe = true});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_TRUE(TBytes(streamed.out.begin(), streamed.out.end()) == ReadBytes(out));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FilesOfOtherWriters,
    ::testing::Values(
        TWriterRow{"Sox16", {"cp", "IN", "OUT"}, "2", "16", "Signed Integer PCM"},
        TWriterRow{"Sox24SixChannels", {"sox", "-V1", "IN", "-b", "24", "-c", "6", "OUT"}, "6", "24",
                   "Signed Integer PCM"},
        TWriterRow{"SoxFloat32", {"sox", "-V1", "IN", "-e", "floating-point", "-b", "32", "OUT"}, "2", "32",
                   "Floating Point PCM"},
        TWriterRow{"FfmpegListBeforeData", {"ffmpeg", "-v", "error", "-i", "IN", "OUT"}, "2", "16",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegPcm24", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s24le", "OUT"}, "2", "24",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegFloat32", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_f32le", "OUT"}, "2", "32",
                   "Floating Point PCM"},
        TWriterRow{"FfmpegBitexact", {"ffmpeg", "-v", "error", "-i", "IN", "-fflags", "+bitexact", "OUT"}, "2", "16",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegMetadata",
                   {"ffmpeg", "-v", "error", "-i", "IN", "-metadata", "title=Tone", "-metadata", "artist=Test", "OUT"},
                   "2", "16", "Signed Integer PCM"},
        TWriterRow{"FfmpegBext", {"ffmpeg", "-v", "error", "-i", "IN", "-write_bext", "1", "OUT"}, "2", "16",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegPeakEnvelope", {"ffmpeg", "-v", "error", "-i", "IN", "-write_peak", "on", "OUT"}, "2", "16",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegUnsigned8Mono", {"ffmpeg", "-v", "error", "-i", "IN", "-ac", "1", "-c:a", "pcm_u8", "OUT"},
                   "1", "8", "Unsigned Integer PCM"},
        TWriterRow{"FfmpegPcm16Mono", {"ffmpeg", "-v", "error", "-i", "IN", "-ac", "1", "-c:a", "pcm_s16le", "OUT"},
                   "1", "16", "Signed Integer PCM"},
        TWriterRow{"FfmpegPcm32", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s32le", "OUT"}, "2", "32",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegFloat64", {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_f64le", "OUT"}, "2", "64",
                   "Floating Point PCM"},
        TWriterRow{"FfmpegSurround51", {"ffmpeg", "-v", "error", "-i", "IN", "-ac", "6", "OUT"}, "6", "16",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegRf64Auto", {"ffmpeg", "-v", "error", "-i", "IN", "-rf64", "auto", "OUT"}, "2", "16",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegRf64Always", {"ffmpeg", "-v", "error", "-i", "IN", "-rf64", "always", "OUT"}, "2", "16",
                   "Signed Integer PCM"},
        TWriterRow{"FfmpegIntoAPipe", {"sh", "-c", "ffmpeg -v error -i IN -f wav - | cat > OUT"}, "2", "16",
                   "Signed Integer PCM"},
        TWriterRow{"SoxIntoAPipe", {"sh", "-c", "sox -V1 IN -t wav - | cat > OUT"}, "2", "16", "Signed Integer PCM"},
        TWriterRow{"SndfilePcm16", {"sndfile-convert", "-pcm16", "IN", "OUT"}, "2", "16", "Signed Integer PCM"},
        TWriterRow{"SndfilePcm24", {"sndfile-convert", "-pcm24", "IN", "OUT"}, "2", "24", "Signed Integer PCM"},
        TWriterRow{"SndfilePcm32", {"sndfile-convert", "-pcm32", "IN", "OUT"}, "2", "32", "Signed Integer PCM"},
        TWriterRow{"SndfileFloat32", {"sndfile-convert", "-float32", "IN", "OUT"}, "2", "32",
                   "Floating Point PCM"}),
    testsupport::TRowName{});

}  // namespace

namespace {

// Files fed through a pipe: the run reads them strictly in order, learns
// where a stream of unstated size ends only at its end, and finds the chunks
// behind the data only once the data is read. Into a regular output, the
// result is the same file as the run of the same bytes from a regular file.
struct TStreamRow {
    const char* name;
    TFormat format;
    std::function<TBytes(const TFormat&, const TBytes&)> piped;
    std::string errLine = "";
};

TBytes WithSizes(TBytes file, std::uint32_t riffSize, std::size_t dataSizeAt, std::uint32_t dataSize) {
    std::copy_n(Le(riffSize, 4).begin(), 4, file.begin() + 4);
    std::copy_n(Le(dataSize, 4).begin(), 4, file.begin() + long(dataSizeAt));
    return file;
}

const std::vector<TStreamRow> kStreams = {
    {"UnstatedDataSize", kStereo16,
     [](const TFormat& f, const TBytes& s) {
         return WithSizes(Riff({Fmt(f), Chunk("data", s)}), 0xFFFFFFFFu, 40, 0xFFFFFFFFu);
     }},
    {"DataSizeZero", kSix24,
     [](const TFormat& f, const TBytes& s) { return WithSizes(Riff({Fmt(f), Chunk("data", s)}), 0, 40, 0); }},
    {"SoxPlaceholderSizes", kStereo16,
     [](const TFormat& f, const TBytes& s) {
         return WithSizes(Riff({Fmt(f), Chunk("data", s)}), 0x7FFFF024u, 40, 0x7FFFF000u);
     }},
    {"GstreamerPlaceholderSizes", kSix24,
     [](const TFormat& f, const TBytes& s) {
         return WithSizes(Riff({Fmt(f), Chunk("data", s)}), 0x7FFF0024u, 40, 0x7FFF0000u);
     }},
    {"ListBeforeUnstatedData", kFloat32,
     [](const TFormat& f, const TBytes& s) {
         return WithSizes(Riff({Fmt(f), kList, Chunk("data", s)}), 0xFFFFFFFFu, 40 + kList.size(), 0xFFFFFFFFu);
     }},
    {"StatedSizeThenList", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Riff({Fmt(f), Chunk("data", s), kList}); }},
    {"OddStatedSizeThenList", kMono8,
     [](const TFormat& f, const TBytes& s) {
         TBytes odd(s.begin(), s.end() - 1);
         return Riff({Fmt(f), Chunk("data", odd), kList});
     }},
    {"Rf64Stream", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Rf64({Fmt(f), kList, Chunk("data", s, 0xFFFFFFFFu)}, s.size()); }},
    {"Rf64UnstatedBeyondWhatDisksHold", kStereo16,
     [](const TFormat& f, const TBytes& s) { return Rf64({Fmt(f), Chunk("data", s, 0xFFFFFFFFu)}, UINT64_MAX - 5); }},
    {"CutShort", kStereo16,
     [](const TFormat& f, const TBytes& s) {
         TBytes file = Riff({Fmt(f), Chunk("data", s)});
         file.resize(file.size() - 1200);
         return file;
     },
     "1200 bytes of data were missing: the input ends before its data chunk does"},
};

class DefaultReadingStream : public ::testing::TestWithParam<TStreamRow> {
protected:
    testsupport::TScratchDir dir;

    testsupport::TChildResult RunPiped(const TBytes& file, const std::string& output, bool outputPipe = false) {
        return RunTool({"-q", kClassic, kGains, "-", output},
                       {.input = std::string(file.begin(), file.end()), .inputThroughPipe = true,
                        .outputThroughPipe = outputPipe});
    }
};

TEST_P(DefaultReadingStream, IntoAFileGivesTheRegularFilesOutput) {
    const TStreamRow& row = GetParam();
    TBytes file = row.piped(row.format, Samples(row.format, 700));
    WriteBytes(dir.File("in.wav"), file);
    auto named = RunTool({"-q", kClassic, kGains, dir.File("in.wav"), dir.File("named.wav")});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, row.errLine.empty() ? "" : row.errLine + "\n");

    auto piped = RunPiped(file, dir.File("piped.wav"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, row.errLine.empty() ? "" : row.errLine + "\n");
    TBytes out = ReadBytes(dir.File("piped.wav"));
    EXPECT_TRUE(out == ReadBytes(dir.File("named.wav")));
    // Sizes that add up: the RIFF size covers the file, the data chunk its bytes.
    ASSERT_GE(out.size(), 12u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF");
    EXPECT_EQ(Get32(out, 4) + 8u, out.size());
    std::size_t dataBytes = (700 * row.format.BlockAlign() + 256u * row.format.BlockAlign() - 1) /
                            (256u * row.format.BlockAlign()) * 256u * row.format.BlockAlign();
    if (row.errLine.empty()) {
        EXPECT_EQ(DataChunkOf(ChunksOf(out)).size(), dataBytes);
    }
}

// What a stream cannot know before its first byte is written stays at
// 0xFFFFFFFF, "to the end of the file"; everything else is as in a file.
TEST_P(DefaultReadingStream, IntoAPipeStatesOnlyWhatItKnowsAtTheStart) {
    const TStreamRow& row = GetParam();
    TBytes file = row.piped(row.format, Samples(row.format, 700));
    WriteBytes(dir.File("in.wav"), file);
    ASSERT_EQ(RunTool({"-q", kClassic, kGains, dir.File("in.wav"), dir.File("named.wav")}).status, 0);
    TBytes named = ReadBytes(dir.File("named.wav"));

    auto piped = RunPiped(file, "-", true);
    ASSERT_EQ(piped.status, 0) << piped.err;
    TBytes out(piped.out.begin(), piped.out.end());
    ASSERT_EQ(out.size(), named.size());
    std::size_t dataSizeAt = 0;
    for (std::size_t at = 12; at + 8 <= named.size(); at += 8 + Get32(named, at + 4))
        if (std::memcmp(named.data() + at, "data", 4) == 0) {
            dataSizeAt = at + 4;
            break;
        }
    ASSERT_NE(dataSizeAt, 0u);
    bool sizeStated = std::string(row.name).find("Unstated") == std::string::npos &&
                      std::string(row.name) != "DataSizeZero" &&
                      std::string(row.name).find("PlaceholderSizes") == std::string::npos;
    bool cutShort = !row.errLine.empty();
    EXPECT_EQ(Get32(out, 4), 0xFFFFFFFFu);
    // Cut short, the stream said 700 frames: 3 blocks of 256 frames of 4 bytes.
    std::uint32_t expectedDataSize = !sizeStated ? 0xFFFFFFFFu : cutShort ? 3 * 1024 : Get32(named, dataSizeAt);
    EXPECT_EQ(Get32(out, dataSizeAt), expectedDataSize);
    // Apart from the two sizes, the same bytes.
    std::copy_n(named.begin() + 4, 4, out.begin() + 4);
    std::copy_n(named.begin() + long(dataSizeAt), 4, out.begin() + long(dataSizeAt));
    EXPECT_TRUE(out == named);
}

INSTANTIATE_TEST_SUITE_P(Streams, DefaultReadingStream, ::testing::ValuesIn(kStreams), testsupport::TRowName{});

// A regular input tells every size before the first byte: the output into
// a pipe is the very file the run writes under a name.
TEST(DefaultReadingStreamOut, RegularInputIntoAPipeIsTheNamedOutput) {
    testsupport::TScratchDir dir;
    WriteBytes(dir.File("in.wav"), Riff({Fmt(kSix24), kList, Chunk("data", Samples(kSix24, 700)), kList}));
    ASSERT_EQ(RunTool({"-q", kClassic, kGains, dir.File("in.wav"), dir.File("named.wav")}).status, 0);
    auto piped = RunTool({"-q", kClassic, kGains, dir.File("in.wav"), "-"}, {.outputThroughPipe = true});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(TBytes(piped.out.begin(), piped.out.end()) == ReadBytes(dir.File("named.wav")));
}

}  // namespace

namespace {

TEST(DefaultReadingInfo, StreamOfUnstatedSizeIsAcceptedToItsEnd) {
    TBytes file = WithSizes(Riff({Fmt(kStereo16), Chunk("data", Samples(kStereo16, 300))}), 0xFFFFFFFFu, 40,
                            0xFFFFFFFFu);
    auto info = RunTool({"--info", "-"}, {.input = std::string(file.begin(), file.end()), .inputThroughPipe = true});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "16-bit STEREO at 44100Hz. (size not stated)\n"
                        "accepted: the output would hold the stream's data to its end, in blocks of 256 frames\n");
}

}  // namespace
