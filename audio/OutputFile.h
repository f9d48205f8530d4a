// Opening the run's files so that no run can lose data: a FIFO input waits
// for its writer, and a regular output is written beside its final name and
// renamed over it only once it is complete.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

// An input stream that closes itself.
class TInputFile {
public:
    TInputFile() = default;
    explicit TInputFile(std::FILE* stream) : stream_(stream) {}
    TInputFile(TInputFile&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
    TInputFile& operator=(TInputFile&& other) noexcept;
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    ~TInputFile();

    std::FILE* stream() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    std::FILE* stream_ = nullptr;
};

// Empty when the input cannot be read as a file (missing, a directory, no right).
TInputFile OpenInputFile(const std::string& path);

// True when both names exist and are one file, however they are spelled.
bool IsSameFile(const std::string& a, const std::string& b);

// An input already open (a pipe, a terminal, a file redirected in), read
// from where it stands; the descriptor itself stays open. Empty as above.
TInputFile ReadDescriptor(int fd);

// True when both are one regular file: a pipe or a terminal may be open on
// both sides of a run without one overwriting the other.
bool IsSameRegularFile(int fd, const std::string& path);
bool IsSameRegularFile(int first, int second);

// An output that is removed again unless it is committed: whatever ends a
// run early leaves the output name as it was.
class TOutputFile {
public:
    // Null when the output cannot be created; nothing under the name is touched then.
    static std::unique_ptr<TOutputFile> Open(const std::string& path);
    // An output already open, written in place; the descriptor itself stays open.
    static std::unique_ptr<TOutputFile> OnDescriptor(int fd);
    // A stream already open, written in place and closed with the object.
    explicit TOutputFile(std::FILE* stream) : stream_(stream) {}
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    std::FILE* stream() const { return stream_; }
    // Closes the stream and puts the output in place. False when anything
    // written did not reach the file; the output name then stays as it was.
    bool Commit();

private:
    TOutputFile() = default;
    bool OpenInPlace(const std::string& path);
    bool OpenBeside(const std::string& target, unsigned mode);
    void Discard();
    void ForgetUnfinished();

    std::FILE* stream_ = nullptr;
    std::string finalPath_;  // the name the output ends up under
    std::string tempPath_;   // written first; empty when writing straight to finalPath_
    int unfinishedSlot_ = -1;  // where tempPath_ is kept for an interrupt, if it is
};

// Removes every output still being written; safe to call from a signal
// handler, so an interrupted run leaves nothing beside its output name.
void RemoveUnfinishedOutputs();
