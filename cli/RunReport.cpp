#include "RunReport.h"

#include <cerrno>

#include "BlockEngine.h"
#include "EngineSizes.h"
#include "OutputFile.h"
#include "ProcessingRun.h"
#include "RunWarnings.h"
#include "StandardStreams.h"

std::uint64_t OutputSampleCount(const TEqualizerJob& job) {
    std::uint32_t frameBytes = FrameBytes(job.inHeader);
    if (frameBytes == 0) return 0;
    return job.outputDataBytes / frameBytes * job.inHeader.channels;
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

std::string WarningWithReason(const char* text, const std::string& reason) {
    return reason.empty() ? std::string(text) : std::string(text) + " (" + reason + ")";
}

std::string MissingDataMessage(std::uint64_t missing) {
    return std::to_string(missing) + (missing == 1 ? " byte" : " bytes") +
           " of data were missing: the input ends before its data chunk does";
}

int ShowFileInfo(const std::string& path, bool strictReading, std::FILE* out) {
    errno = 0;
    TInputFile in = IsStandardStream(path) ? ReadDescriptor(STDIN_FILENO) : OpenInputFile(path);
    if (!in) {
        std::string reason = FailureReason(errno, path);
        std::fprintf(out, "not accepted: %s\n", WarningWithReason(kInputNotOpenedWarning, reason).c_str());
        return 1;
    }
    TRiffWave wave;
    std::string formatLine;
    const char* refusal = ReadInputHeader(in.stream(), strictReading, wave, formatLine);
    if (std::ferror(in.stream())) {
        std::string reason = FailureReason(errno, path);
        std::fprintf(out, "not accepted: %s\n", WarningWithReason(kInputNotReadWarning, reason).c_str());
        return 1;
    }
    if (!formatLine.empty()) std::fprintf(out, "%s\n", formatLine.c_str());
    if (refusal) {
        std::fprintf(out, "not accepted: %s\n", refusal);
        return 1;
    }
    if (wave.sizeUnstated) {
        std::fprintf(out, "accepted: the output would hold the stream's data to its end, in blocks of 256 frames\n");
        return 0;
    }
    std::fprintf(out, "accepted: the output would hold %llu data bytes (%llu blocks of 256 frames)\n",
                 static_cast<unsigned long long>(OutputDataBytes(wave.header, wave.dataBytes)),
                 static_cast<unsigned long long>(BlockCount(wave.header, wave.dataBytes)));
    return 0;
}
