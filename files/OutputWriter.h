// Appends to the output. A regular file is gathered in a buffer and
// written with pwrite in pieces of up to half a megabyte cut at page edges:
// the page cache takes whole pages far faster than pages shared by two
// writes, and each write has a cost of its own in the file system (a
// 106 MB copy in 64 KiB writes took a quarter longer than in 1 MiB ones).
// Other outputs (pipes, devices) take the stream's writes in order.
// From the second buffer on, a thread of the writer's own writes each full
// buffer while the caller fills the next, so the run does not wait for the
// file system's copy (not for a process held to one core); the writes are
// the same, in the same order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TOutputWriter {
public:
    // Appends behind what the stream holds so far. With writeBack (an
    // output that will be flushed to the disk at the end) the disk starts
    // writing a regular file's pages while the run goes on, so the final
    // flush waits only for the last of them.
    explicit TOutputWriter(std::FILE* stream, bool writeBack = false);
    ~TOutputWriter();
    TOutputWriter(const TOutputWriter&) = delete;
    TOutputWriter& operator=(const TOutputWriter&) = delete;

    // A regular file's failed write may be told by a later Append or by Finish.
    bool Append(const std::uint8_t* bytes, std::size_t count);

    // Zero bytes at the end of a regular file need no writing: the file is
    // made that much longer and reads them back from the hole.
    bool CanAppendHole() const { return fd_ >= 0; }
    bool AppendHole(std::uint64_t count);

    // Sets aside room on the disk for the next `count` bytes of a regular
    // file, so that a full disk fails here rather than after filtering.
    // False only when the room is not there; a file system that cannot
    // set room aside writes as before.
    bool Reserve(std::uint64_t count);

    // Leaves the stream at the end of what was written, as its own writes would.
    bool Finish();

    // The head written before the writer took over, stated again once its
    // values are known: where the output is a regular file and the new head
    // has the same length; otherwise the written one stays.
    bool RestateStart(const std::vector<std::uint8_t>& written, const std::vector<std::uint8_t>& stated);
    // A part of such a head, headBytes long, stated again at `at`: a head
    // with parts too large to hold writes only those that change.
    bool RestateAt(std::uint64_t at, const std::vector<std::uint8_t>& stated, std::uint64_t headBytes);

    // The error number of the write that failed; 0 when none was given.
    int Error() const { return error_; }

private:
    static constexpr std::uint64_t kPage = 4096;
    static constexpr std::size_t kBufferBytes = 512 * 1024;
    static constexpr std::uint64_t kWritebackStep = 1u << 20;

    bool Flush();
    bool FlushFull();
    bool StartFlusher();
    bool AwaitFlusher();
    void FlushInBackground();
    bool Failed();
    bool WriteAll(std::uint64_t at, const std::uint8_t* bytes, std::size_t count);
    bool WriteAllAt(std::uint64_t at, const std::uint8_t* bytes, std::size_t count);
    void StartWriteback(std::uint64_t end);

    std::FILE* stream_;
    int fd_ = -1;
    std::uint64_t start_ = 0;   // where the writer took over
    std::uint64_t offset_ = 0;  // where buffer_ starts in the file
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t pending_ = 0;
    // The full buffer the flusher writes, and where; the flusher runs from
    // the first full buffer on, unless the system refuses it a thread.
    std::unique_ptr<std::uint8_t[]> spare_;
    std::uint64_t spareAt_ = 0;
    std::size_t spareCount_ = 0;
    bool flushing_ = false, flushedAll_ = true, stopping_ = false, flusherRefused_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread flusher_;
    bool endsInHole_ = false;
    bool writeBack_;
    std::uint64_t writtenBack_ = 0;  // where the pages not yet sent to the disk start
    int error_ = 0;
};
