#include "ExitStatus.h"

#include "RunWarnings.h"

namespace {

// A warning is told by its address. The run refuses an input for what it
// is: the same run would refuse it again.
constexpr const char* kRefusals[] = {
    kSameFilesWarning,
    kInputNotWaveWarning,
    kUnhandledFormatWarning,
    kChannelBeyondInputWarning,
    kInputNotAudioWarning,
    kOutputFormatRefusedWarning,
    kInputNotTwiceReadableWarning,
};

// What could not be read or written may be the next time: a disk with room
// again, a server back, an input no longer changing, memory freed.
constexpr const char* kRetries[] = {
    kInputNotOpenedWarning, kInputNotReadWarning,     kInputChangedWarning,
    kOutputNotOpenedWarning, kOutputNotWrittenWarning, kNotEnoughMemoryWarning,
};

int Rank(int status) { return status == kExitRetry ? 3 : status == kExitUsage ? 2 : status == kExitRefused ? 1 : 0; }

}  // namespace

bool IsRetryWarning(const char* warning) {
    for (const char* retry : kRetries)
        if (warning == retry) return true;
    for (const char* refusal : kRefusals)
        if (warning == refusal) return false;
    return true;
}

int StatusOfWarning(const char* warning) { return IsRetryWarning(warning) ? kExitRetry : kExitRefused; }

int WorseStatus(int a, int b) { return Rank(a) >= Rank(b) ? a : b; }
