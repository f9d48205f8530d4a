#include "OutputWriter.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

TOutputWriter::TOutputWriter(std::FILE* stream, bool writeBack) : stream_(stream), writeBack_(writeBack) {
    struct stat info;
    int fd = fileno(stream);
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::fflush(stream) != 0) return;
    off_t at = ftello(stream);
    if (at < 0) return;
    fd_ = fd;
    start_ = offset_ = writtenBack_ = std::uint64_t(at);
    buffer_.reset(new std::uint8_t[kBufferBytes]);
}

TOutputWriter::~TOutputWriter() {
    if (!flusher_.joinable()) return;
    AwaitFlusher();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    flusher_.join();
}

bool TOutputWriter::Append(const std::uint8_t* bytes, std::size_t count) {
    // A stream may take the bytes into its buffer and fail on flushing
    // an earlier part: its error flag tells.
    if (fd_ < 0) return (std::fwrite(bytes, 1, count, stream_) == count && !std::ferror(stream_)) || Failed();
    while (count > 0) {
        // The buffer fills up to a page edge of the file, then is written.
        std::size_t room = kBufferBytes - std::size_t(offset_ % kPage) - pending_;
        std::size_t take = std::min(count, room);
        std::memcpy(buffer_.get() + pending_, bytes, take);
        pending_ += take;
        bytes += take;
        count -= take;
        if (take == room && !FlushFull()) return false;
    }
    return true;
}

bool TOutputWriter::AppendHole(std::uint64_t count) {
    if (!Flush()) return false;
    offset_ += count;
    endsInHole_ = count > 0;
    return true;
}

bool TOutputWriter::Reserve(std::uint64_t count) {
    if (fd_ < 0 || count == 0) return true;
    if (!AwaitFlusher()) return false;
    int result;
    do result = fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(offset_ + pending_), off_t(count));
    while (result != 0 && errno == EINTR);
    return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || Failed();
}

bool TOutputWriter::Finish() {
    if (fd_ < 0) return true;
    if (!Flush()) return false;
    if (endsInHole_ && ftruncate(fd_, off_t(offset_)) != 0) return Failed();
    return fseeko(stream_, off_t(offset_), SEEK_SET) == 0 || Failed();
}

bool TOutputWriter::Flush() {
    if (!AwaitFlusher()) return false;
    std::size_t count = pending_;
    pending_ = 0;
    if (!WriteAll(offset_, buffer_.get(), count)) return false;
    offset_ += count;
    return true;
}

// The full buffer goes to the flusher, and the other one fills meanwhile.
bool TOutputWriter::FlushFull() {
    if (!AwaitFlusher()) return false;
    if (!StartFlusher()) return Flush();
    std::swap(buffer_, spare_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        spareAt_ = offset_;
        spareCount_ = pending_;
        flushing_ = true;
    }
    changed_.notify_all();
    offset_ += pending_;
    pending_ = 0;
    return true;
}

namespace {

// A process held to one core writes on the caller's thread: a second
// thread would only take turns with it.
bool OnOneCore() {
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) == 1;
}

}  // namespace

bool TOutputWriter::StartFlusher() {
    if (flusher_.joinable()) return true;
    if (flusherRefused_ || (flusherRefused_ = OnOneCore())) return false;
    try {
        spare_.reset(new std::uint8_t[kBufferBytes]);
        flusher_ = std::thread([this] { FlushInBackground(); });
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    flusherRefused_ = true;
    return false;
}

// False once a write of the flusher's has failed.
bool TOutputWriter::AwaitFlusher() {
    if (!flusher_.joinable()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !flushing_; });
    return flushedAll_;
}

void TOutputWriter::FlushInBackground() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || flushing_; });
        if (!flushing_) return;
        lock.unlock();
        bool written = WriteAll(spareAt_, spare_.get(), spareCount_);
        lock.lock();
        flushedAll_ = flushedAll_ && written;
        flushing_ = false;
        changed_.notify_all();
    }
}

// Keeps the error number before anything else can change it.
bool TOutputWriter::Failed() {
    error_ = errno;
    return false;
}

// Called by one thread at a time: the flusher, or the caller while the flusher waits.
bool TOutputWriter::WriteAll(std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
    if (!WriteAllAt(at, bytes, count)) return false;
    if (writeBack_ && at + count - writtenBack_ >= kWritebackStep) StartWriteback(at + count);
    return true;
}

// Only a start: a page the disk fails to take is reported by the flush.
void TOutputWriter::StartWriteback(std::uint64_t end) {
    sync_file_range(fd_, off_t(writtenBack_), off_t(end - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = end;
}

bool TOutputWriter::WriteAllAt(std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = pwrite(fd_, bytes, count, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failed();
        if (n == 0) return false;
        bytes += n;
        count -= std::size_t(n);
        at += std::uint64_t(n);
    }
    return true;
}

bool TOutputWriter::RestateStart(const std::vector<std::uint8_t>& written, const std::vector<std::uint8_t>& stated) {
    if (stated == written || stated.size() != written.size()) return true;
    return RestateAt(0, stated, stated.size());
}

bool TOutputWriter::RestateAt(std::uint64_t at, const std::vector<std::uint8_t>& stated, std::uint64_t headBytes) {
    if (fd_ < 0 || headBytes > start_) return true;
    if (!AwaitFlusher()) return false;
    return WriteAllAt(at, stated.data(), stated.size());
}
