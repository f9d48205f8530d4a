#include "RunReport.h"

#include "BlockEngine.h"
#include "EngineSizes.h"
#include "OutputFile.h"
#include "RunWarnings.h"
#include "StandardStreams.h"

std::uint64_t OutputSampleCount(const WaveHeader& in) {
    if (FrameBytes(in) == 0) return 0;
    return BlockCount(in) * kBlockFrames * in.channels;
}

std::string ClipMessage(std::uint64_t clipped, std::uint64_t samples) {
    double percent = samples ? 100.0 * double(clipped) / double(samples) : 0.0;
    char text[128];
    // Two decimals, but a handful of clipped samples in a long file must not read as 0.00 %.
    const char* format = percent >= 0.01 || percent == 0 ? "clipped %llu %s (%.2f %%); lower the boosted bands"
                                                         : "clipped %llu %s (%.1g %%); lower the boosted bands";
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(clipped),
                  clipped == 1 ? "sample" : "samples", percent);
    return text;
}

int ShowFileInfo(const std::string& path, std::FILE* out) {
    TInputFile in = IsStandardStream(path) ? ReadDescriptor(STDIN_FILENO) : OpenInputFile(path);
    if (!in) {
        std::fprintf(out, "not accepted: %s\n", kInputNotOpenedWarning);
        return 1;
    }
    WaveHeader header;
    bool complete = ReadWaveHeader(in.stream(), header);
    if (!complete || !IsValidWaveHeader(header)) {
        std::fprintf(out, "not accepted: %s\n", kInputNotWaveWarning);
        return 1;
    }
    std::fprintf(out, "%s\n", DescribeWaveFormat(header).c_str());
    if (!IsHandledFormat(header)) {
        std::fprintf(out, "not accepted: %s\n", kUnhandledFormatWarning);
        return 1;
    }
    if (FrameBytes(header) == 0)
        std::fprintf(out, "accepted, but only 8- and 16-bit mono or stereo samples are filtered: "
                          "the output would be the 44-byte header alone\n");
    else
        std::fprintf(out, "accepted: the output would hold %llu data bytes (%llu blocks of 256 frames)\n",
                     static_cast<unsigned long long>(OutputDataBytes(header)),
                     static_cast<unsigned long long>(BlockCount(header)));
    return 0;
}
