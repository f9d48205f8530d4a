// The outputs still being written, kept where a signal handler can reach
// them without allocating or locking, so that whatever ends the process
// leaves no half-written file behind.
#pragma once

#include <string>

// A temporary name is reserved here before it exists on disk and stays until
// it is gone again. Reserving fails (errno EINTR) once a stop was asked for,
// so no name appears after the handler has looked; EMFILE when all is taken.
int ReserveUnfinishedName(int folder, const char* name);
void MarkUnfinishedNameCreated(int slot);
void ForgetUnfinishedName(int slot);

// Brackets the copy of a finished output into an existing file, which no
// signal may cut in half: false (errno EINTR) once a stop was asked for.
// The calling thread keeps the ending signals blocked meanwhile, and the
// handler on another thread waits for the copy to end.
bool BeginFinalCopy();
void EndFinalCopy();

// Asks every run to create no more files; safe in a signal handler.
void StopNewOutputs();
// Removes every output still being written; safe in a signal handler.
void RemoveUnfinishedOutputs();

// Every signal whose default action ends the process first removes the
// unfinished outputs, then ends the process by that same signal. A signal
// ignored when the program starts (nohup, a background job) stays ignored.
void InstallOutputCleanup();
// The signals InstallOutputCleanup covers, ended by 0.
const int* OutputCleanupSignals();

// Temporary names: ".tavrelle-" and ten letters or digits, short enough
// beside a name of any length.
constexpr const char* kTemporaryPrefix = ".tavrelle-";
constexpr std::size_t kTemporaryNameLength = 20;
bool IsTemporaryName(const std::string& name);

// A complete result kept while it is copied into an existing file: the
// file's name, this, and ten letters or digits. No clean-up removes it.
constexpr const char* kRecoveryInfix = ".tavrelle-recover-";
