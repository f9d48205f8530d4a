#include "RunReport.h"

#include <cerrno>
#include <new>

#include "BlockEngine.h"
#include "EngineSizes.h"
#include "OutputFile.h"
#include "ProcessingRun.h"
#include "RunWarnings.h"
#include "SoundFiles.h"
#include "StandardStreams.h"

namespace {

// "N samples (P %)" with two decimals; a share too small for them reads
// "less than 0.01 %", not 0.00 %.
std::string CountAndShare(std::uint64_t count, std::uint64_t samples, const char* after) {
    double percent = samples ? 100.0 * double(count) / double(samples) : 0.0;
    char share[32];
    if (percent > 0 && percent < 0.01) std::snprintf(share, sizeof share, "less than 0.01");
    else std::snprintf(share, sizeof share, "%.2f", percent);
    char text[128];
    std::snprintf(text, sizeof text, "%llu %s%s (%s %%)", static_cast<unsigned long long>(count),
                  count == 1 ? "sample" : "samples", after, share);
    return text;
}

}  // namespace

std::string LoweredMessage(double lowered) {
    char text[80];
    if (lowered > -0.05) return "lowered by less than 0.1 dB to leave no sample clipped";
    std::snprintf(text, sizeof text, "lowered by %.1f dB to leave no sample clipped", -lowered);
    return text;
}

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
    std::string formatLine, why;
    const char* refusal = nullptr;
    try {
        refusal = ReadInputHeader(in.stream(), strictReading, wave, formatLine, &why, TChunkKeeping::Skip);
    } catch (const std::bad_alloc&) {
        std::string reason = FailureReason(ENOMEM, path);
        std::fprintf(out, "not accepted: %s\n", WarningWithReason(kNotEnoughMemoryWarning, reason).c_str());
        return 1;
    }
    if (std::ferror(in.stream())) {
        std::string reason = FailureReason(errno, path);
        std::fprintf(out, "not accepted: %s\n", WarningWithReason(kInputNotReadWarning, reason).c_str());
        return 1;
    }
    if (refusal == kInputNotAudioWarning)
        if (std::optional<std::string> lines = SoundFileInfo(path)) {
            std::fputs(lines->c_str(), out);
            return 0;
        }
    if (!formatLine.empty()) std::fprintf(out, "%s\n", formatLine.c_str());
    if (refusal) {
        std::fprintf(out, "not accepted: %s\n", WarningWithReason(refusal, FailureReason(why, path)).c_str());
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
