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

namespace {

// "N samples (P %)": two decimals, but a handful of samples in a long file
// must not read as 0.00 %.
std::string CountAndShare(std::uint64_t count, std::uint64_t samples, const char* after) {
    double percent = samples ? 100.0 * double(count) / double(samples) : 0.0;
    const char* format = percent >= 0.01 || percent == 0 ? "%llu %s%s (%.2f %%)" : "%llu %s%s (%.1g %%)";
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(count),
                  count == 1 ? "sample" : "samples", after, percent);
    return text;
}

}  // namespace

std::string ClipMessage(std::uint64_t clipped, std::uint64_t samples) {
    return "clipped " + CountAndShare(clipped, samples, "") + "; lower the boosted bands";
}

std::string AboveFullScaleMessage(std::uint64_t above, std::uint64_t samples) {
    return CountAndShare(above, samples, " above full scale");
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
    std::fprintf(out, "accepted: the output would hold %llu data bytes (%llu blocks of 256 frames)\n",
                 static_cast<unsigned long long>(OutputDataBytes(header)),
                 static_cast<unsigned long long>(BlockCount(header)));
    return 0;
}
