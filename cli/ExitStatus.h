// The tool's exit statuses, and which runs are worth another try: a
// scheduler retries a file that could not be read or written (a full disk,
// an I/O error, an input changed under the run), never one it refused.
#pragma once

inline constexpr int kExitWritten = 0;   // every output written (or left, with --skip-existing)
inline constexpr int kExitRefused = 1;   // some input refused: the same run would fail again
inline constexpr int kExitUsage = 2;     // bad usage: nothing touched
inline constexpr int kExitRetry = 3;     // some file could not be read or written: worth a retry

// True for a run's warning (RunWarnings.h) worth a retry; a warning this
// does not know (a run stopped by an exception) counts as worth one.
bool IsRetryWarning(const char* warning);

// The exit status of a run that was not written with this warning.
int StatusOfWarning(const char* warning);

// Of two statuses, the one a scheduler must act on: a retry wins over a
// refusal, so that the files worth one get it.
int WorseStatus(int a, int b);
