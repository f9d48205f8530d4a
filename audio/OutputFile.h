// Opening the run's files so that no run can lose data: the input is opened
// without hanging on a FIFO, and a regular output is written beside its final
// name and renamed over it only once it is complete.
#pragma once

#include <cstdio>
#include <string>

struct TOutputFile {
    std::string finalPath;  // the name the output ends up under
    std::string tempPath;   // written first; empty when writing straight to finalPath
};

// Null when the input cannot be read as a file (missing, a directory, no right).
std::FILE* OpenInputFile(const std::string& path);

// True when both names exist and are one file, however they are spelled.
bool IsSameFile(const std::string& a, const std::string& b);

// Null when the output cannot be created; nothing under the name is touched then.
std::FILE* OpenOutputFile(const std::string& path, TOutputFile& output);
// Closes the stream and puts the output in place. False when anything written
// did not reach the file; the output name then stays as it was before the run.
bool FinishOutputFile(std::FILE* stream, TOutputFile& output);
// Closes the stream and removes what the run wrote.
void DiscardOutputFile(std::FILE* stream, TOutputFile& output);

// Removes every output still being written; safe to call from a signal
// handler, so an interrupted run leaves nothing beside its output name.
void RemoveUnfinishedOutputs();
