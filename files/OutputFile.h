// Opening the run's files so that no run can lose data: a FIFO input waits
// for its writer, and a regular output is written to a temporary file and
// put under its name only once it is complete.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

#include "UnfinishedOutputs.h"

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

// Empty when the input cannot be read as a file (missing, a directory, no
// right), errno telling why.
TInputFile OpenInputFile(const std::string& path);

// True when both names exist and are one file, however they are spelled.
bool IsSameFile(const std::string& a, const std::string& b);

// An input already open (a pipe, a terminal, a file redirected in), read
// from where it stands; the descriptor itself stays open. Empty as above.
TInputFile ReadDescriptor(int fd);

// True when the name leads to that descriptor of this process (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, or a link to one of them).
bool ReachesDescriptor(const std::string& path, int fd);

// True when both are one regular file: a pipe or a terminal may be open on
// both sides of a run without one overwriting the other.
bool IsSameRegularFile(int fd, const std::string& path);
bool IsSameRegularFile(int first, int second);

// An output that is removed again unless it is committed: whatever ends a
// run early leaves the output name as it was. A regular file is replaced by
// a rename that keeps its mode, extended attributes and ACL; one with other
// links, an owner this process cannot give, attributes a new file cannot
// take, or in a folder it cannot write is overwritten in place, but only
// once the whole result is ready and has room, and only while the name
// still leads to the file found at Open. A link to nothing has its target
// created. Devices, FIFOs and this process's own descriptors (/dev/stdout,
// /dev/fd/N) are written as streams.
class TOutputFile {
public:
    // Null when the output cannot be created, errno telling why; nothing
    // under the name is touched then. With sync the output is on the disk
    // when Commit returns (the file and its folder flushed). failedName is
    // set to what the failure is about when that is not the path itself
    // (the temporary folder, a link's target), else left empty.
    static std::unique_ptr<TOutputFile> Open(const std::string& path, bool sync = true,
                                             std::string* failedName = nullptr);
    // An output already open, written in place; the descriptor itself stays open.
    static std::unique_ptr<TOutputFile> OnDescriptor(int fd, bool sync = true);
    // A stream already open, written in place and closed with the object.
    explicit TOutputFile(std::FILE* stream) : stream_(stream) {}
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    std::FILE* stream() const { return stream_; }
    // Commit flushes the output to the disk.
    bool Syncs() const { return sync_; }
    // Closes the stream and puts the output in place. False when anything
    // written did not reach the file; the output name then stays as it was.
    bool Commit();
    // Why a commit into an existing file failed: its name no longer leads
    // to the file found at Open (errno ESTALE), which is left untouched.
    bool NameChanged() const { return nameChanged_; }
    // Where the complete result was left when a failed commit may have cut
    // the existing file's copy short; empty otherwise.
    const std::string& KeptResult() const { return keptResult_; }

private:
    enum class TPlacement { InPlace, Rename, CopyInto };

    TOutputFile() = default;
    bool OpenInPlace(const std::string& path, bool fifo);
    bool OpenReplacing(const std::string& target, const struct stat& old);
    bool OpenBeside(const std::string& target, mode_t mode, const struct stat& old, bool replacing);
    bool OpenForCopy(const std::string& target);
    bool HoldTarget(const std::string& target);
    bool StartTemporary(const std::string& folder);
    bool Attach(int fd);
    bool Place();
    bool CopyIntoTarget(int from);
    bool NamesHeldTarget(const struct stat& held) const;
    bool KeepAsRecovery(int from);
    bool OverwriteTarget(int from, off_t oldSize, off_t newSize);
    void RemoveTemporary();
    void Discard();

    std::FILE* stream_ = nullptr;
    TPlacement placement_ = TPlacement::InPlace;
    bool sync_ = false;
    int folder_ = -1;        // the temporary's folder
    std::string tempName_;   // inside folder_; empty when writing in place
    int tempSlot_ = -1;      // where tempName_ is kept for a signal handler
    std::string target_;     // the name inside folder_ (Rename) or the path (CopyInto)
    std::string failedName_; // what a failure to open is about, when not the path
    int targetFd_ = -1;      // CopyInto: the file found at Open, written at Commit
    std::string folderPath_;  // CopyInto: folder_'s path
    std::string recoveryName_;  // CopyInto: inside folder_, the result while it is copied
    std::string keptResult_;
    bool nameChanged_ = false;
};
