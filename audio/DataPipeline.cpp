// The data phase in chunks of many blocks: large reads and writes, the
// filter on the caller's thread or on a pool of workers, and the progress
// still raised and drawn once per block, in order, on the caller's thread.
// Each chunk carries the 63 frames before it, so chunks filter
// independently and the bytes do not depend on the thread count.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "BlockEngine.h"
#include "OutputWriter.h"

namespace {

// Small enough that a chunk's input and output stay in the core's cache.
constexpr std::size_t kChunkInputBytes = 64 * 1024;
// Chunks in flight per filtering thread: enough that one slow thread does
// not hold up the others.
constexpr unsigned kChunksPerThread = 4;

struct TChunk {
    std::vector<std::uint8_t> in;  // the 63 frames before the chunk, then its frames
    std::vector<std::uint8_t> out;
    std::uint64_t firstBlock = 0;
    std::uint64_t blocks = 0;
    std::uint64_t mended = 0;
    bool finished = false;
};

// Runs a task on chunks handed over in order, on threads of its own.
class TChunkPool {
public:
    template <typename Task>
    TChunkPool(unsigned threads, Task task) : task_(task) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    }
    ~TChunkPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        workToDo_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

    void Submit(TChunk& chunk) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunk.finished = false;
            queue_.push_back(&chunk);
        }
        workToDo_.notify_one();
    }

    void WaitFinished(TChunk& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        chunkDone_.wait(lock, [&] { return chunk.finished; });
    }

private:
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            workToDo_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            TChunk* chunk = queue_.front();
            queue_.pop_front();
            lock.unlock();
            task_(*chunk);
            lock.lock();
            chunk->finished = true;
            chunkDone_.notify_all();
        }
    }

    std::function<void(TChunk&)> task_;
    std::mutex mutex_;
    std::condition_variable workToDo_, chunkDone_;
    std::deque<TChunk*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

class TDataRun {
public:
    TDataRun(TEqualizerJob& job, const TEngineOptions& options)
        : job_(job),
          format_(FormatOf(job.inHeader)),
          channels_(job.inHeader.channels),
          blockBytes_(std::size_t(kBlockFrames) * FrameBytes(job.inHeader)),
          historyBytes_(std::size_t(kHistoryFrames) * FrameBytes(job.inHeader)),
          silence_(job.inHeader.bitsPerSample == 8 ? 0x80 : 0x00),
          blocks_(BlockCount(job.inHeader)),
          share_(ProgressPerBlock(job.inHeader)),
          filter_(SelectBlockFilter(format_, options.isa)),
          threads_(std::clamp(options.threads, 1u, kMaxEngineThreads)),
          tail_(historyBytes_, silence_) {
        if (!filter_) filter_ = SelectBlockFilter(format_, TKernelIsa::Portable);
        chunkBlocks_ = options.chunkBlocks;
        if (chunkBlocks_ == 0 && blockBytes_ > 0) chunkBlocks_ = std::max<std::size_t>(1, kChunkInputBytes / blockBytes_);
        tapsFinite_ = std::all_of(job.taps, job.taps + kTapCount, [](double t) { return std::isfinite(t); });
    }

    bool Run() {
        if (format_ == TSampleFormat::Unhandled) {
            AdvanceProgress(blocks_);  // nothing is read or written
            return true;
        }
        TOutputWriter writer(job_.outFile->stream());
        writer_ = &writer;
        bool atPlaces = CanReadAtPlaces();
        bool written = threads_ == 1 ? (atPlaces ? RunAtPlacesOnThisThread() : RunOnThisThread())
                                     : (atPlaces ? RunReadingAtPlaces() : RunInOrder());
        written = written && writer.Finish();
        if (!written) job_.writeFailed = true;
        return written;
    }

private:
    bool RunOnThisThread() {
        TChunk chunk;
        for (std::uint64_t done = 0; done < blocks_; done += chunk.blocks) {
            if (RestIsSilence()) return WriteSilence(blocks_ - done, chunk);
            ReadBlock(chunk, std::min(chunkBlocks_, blocks_ - done));
            FilterBlock(chunk);
            if (!WriteBlock(chunk)) return false;
        }
        return true;
    }

    bool RunAtPlacesOnThisThread() {
        std::uint64_t silentFrom = FirstSilentBlock();
        TChunk chunk;
        for (std::uint64_t done = 0; done < silentFrom; done += chunk.blocks) {
            chunk.firstBlock = done;
            chunk.blocks = std::min(chunkBlocks_, silentFrom - done);
            ReadBlockAt(chunk);
            FilterBlock(chunk);
            if (!WriteBlock(chunk)) return false;
        }
        return WriteSilence(blocks_ - silentFrom, chunk);
    }

    // This thread reads in order and the pool filters: any input, pipes
    // and devices included.
    bool RunInOrder() {
        std::vector<TChunk> chunks(threads_ * kChunksPerThread);
        TChunkPool pool(threads_, [this](TChunk& chunk) { FilterBlock(chunk); });
        std::uint64_t readBlocks = 0, emittedBlocks = 0;
        std::size_t nextRead = 0, nextEmit = 0;
        bool silentRest = false;
        while (emittedBlocks < blocks_) {
            while (!silentRest && readBlocks < blocks_ && nextRead - nextEmit < chunks.size()) {
                silentRest = RestIsSilence();
                if (silentRest) break;
                TChunk& chunk = chunks[nextRead++ % chunks.size()];
                ReadBlock(chunk, std::min(chunkBlocks_, blocks_ - readBlocks));
                readBlocks += chunk.blocks;
                pool.Submit(chunk);
            }
            if (nextEmit == nextRead) return WriteSilence(blocks_ - emittedBlocks, chunks[0]);
            TChunk& chunk = chunks[nextEmit++ % chunks.size()];
            pool.WaitFinished(chunk);
            if (!WriteBlock(chunk)) return false;  // the pool is joined before the chunks go
            emittedBlocks += chunk.blocks;
        }
        return true;
    }

    // A regular input: each worker reads its own chunk and its history at
    // their place in the file, in parallel; this thread writes the chunks
    // and raises the progress in order. The file's size marks where the
    // silence starts.
    bool RunReadingAtPlaces() {
        std::uint64_t silentFrom = FirstSilentBlock();
        std::vector<TChunk> chunks(threads_ * kChunksPerThread);
        TChunkPool pool(threads_, [this](TChunk& chunk) {
            ReadBlockAt(chunk);
            FilterBlock(chunk);
        });
        std::uint64_t submitted = 0;
        std::size_t nextSubmit = 0, nextEmit = 0;
        while (nextEmit < nextSubmit || submitted < silentFrom) {
            while (submitted < silentFrom && nextSubmit - nextEmit < chunks.size()) {
                TChunk& chunk = chunks[nextSubmit++ % chunks.size()];
                chunk.firstBlock = submitted;
                chunk.blocks = std::min(chunkBlocks_, silentFrom - submitted);
                submitted += chunk.blocks;
                pool.Submit(chunk);
            }
            TChunk& chunk = chunks[nextEmit++ % chunks.size()];
            pool.WaitFinished(chunk);
            if (!WriteBlock(chunk)) return false;
        }
        return WriteSilence(blocks_ - silentFrom, chunks[0]);
    }

    bool CanReadAtPlaces() {
        struct stat in;
        if (fstat(fileno(job_.inFile.stream()), &in) != 0 || !S_ISREG(in.st_mode)) return false;
        off_t at = ftello(job_.inFile.stream());
        if (at < 0) return false;
        inFd_ = fileno(job_.inFile.stream());
        inOffset_ = std::uint64_t(at);
        inputBytes_ = std::uint64_t(std::max<off_t>(0, in.st_size - at));
        return true;
    }

    // The first block whose history and frames all lie behind the input's end.
    std::uint64_t FirstSilentBlock() const {
        std::uint64_t covered = (inputBytes_ + historyBytes_ + blockBytes_ - 1) / blockBytes_;
        return std::min(blocks_, covered);
    }

    void ReadBlockAt(TChunk& chunk) {
        std::size_t bytes = std::size_t(chunk.blocks) * blockBytes_;
        chunk.in.resize(historyBytes_ + bytes);
        chunk.out.resize(bytes);
        std::uint64_t start = chunk.firstBlock * blockBytes_;
        if (start == 0)
            std::memset(chunk.in.data(), silence_, historyBytes_);
        else
            FillAt(chunk.in.data(), start - historyBytes_, historyBytes_);
        FillAt(chunk.in.data() + historyBytes_, start, bytes);
    }

    // What the file holds at that place of its data, and silence behind its end.
    void FillAt(std::uint8_t* bytes, std::uint64_t dataOffset, std::size_t count) {
        std::size_t got = 0;
        while (got < count) {
            ssize_t n = pread(inFd_, bytes + got, count - got, off_t(inOffset_ + dataOffset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        std::memset(bytes + got, silence_, count - got);
    }

    // Whatever the file does not supply is silence, as if each block had
    // been filled with it before its read.
    void ReadBlock(TChunk& chunk, std::uint64_t blocks) {
        std::size_t bytes = std::size_t(blocks) * blockBytes_;
        chunk.blocks = blocks;
        chunk.in.resize(historyBytes_ + bytes);
        chunk.out.resize(bytes);
        std::uint8_t* data = chunk.in.data() + historyBytes_;
        std::memcpy(chunk.in.data(), tail_.data(), historyBytes_);
        std::size_t got = inputEnded_ ? 0 : std::fread(data, 1, bytes, job_.inFile.stream());
        if (got < bytes) inputEnded_ = true;
        std::memset(data + got, silence_, bytes - got);
        std::memcpy(tail_.data(), data + bytes - historyBytes_, historyBytes_);
    }

    // Once the input has ended and the last 63 frames were silence, every
    // further output is the filter of silence: silence, or NaN mended to
    // silence when a tap is not finite.
    bool RestIsSilence() const {
        return inputEnded_ && std::all_of(tail_.begin(), tail_.end(), [&](std::uint8_t b) { return b == silence_; });
    }

    void FilterBlock(TChunk& chunk) {
        chunk.mended = filter_(job_.taps, chunk.in.data() + historyBytes_, chunk.out.data(), chunk.blocks);
    }

    bool WriteBlock(const TChunk& chunk) {
        AdvanceProgress(chunk.blocks);
        job_.clippedSamples += chunk.mended;
        return writer_->Append(chunk.out.data(), chunk.out.size());
    }

    bool WriteSilence(std::uint64_t blocks, TChunk& buffer) {
        if (silence_ == 0 && writer_->CanAppendHole()) {
            AdvanceProgress(blocks);
            if (!tapsFinite_) job_.clippedSamples += blocks * kBlockFrames * channels_;
            return writer_->AppendHole(blocks * blockBytes_);
        }
        std::uint64_t piece = std::max<std::uint64_t>(chunkBlocks_, kChunkInputBytes / blockBytes_);
        buffer.out.assign(std::size_t(std::min(piece, blocks)) * blockBytes_, silence_);
        for (std::uint64_t done = 0; done < blocks;) {
            std::uint64_t n = std::min(piece, blocks - done);
            AdvanceProgress(n);
            if (!tapsFinite_) job_.clippedSamples += n * kBlockFrames * channels_;
            if (!writer_->Append(buffer.out.data(), std::size_t(n) * blockBytes_)) return false;
            done += n;
        }
        return true;
    }

    void AdvanceProgress(std::uint64_t blocks) {
        for (std::uint64_t b = 0; b < blocks; ++b) {
            job_.progress = job_.progress + share_;
            if (job_.view) job_.view->DrawProgress(job_.progress);
        }
    }

    TEqualizerJob& job_;
    TSampleFormat format_;
    unsigned channels_;
    std::size_t blockBytes_, historyBytes_;
    std::uint8_t silence_;
    std::uint64_t blocks_;
    double share_;
    TBlockFilter filter_;
    unsigned threads_;
    std::uint64_t chunkBlocks_ = 0;
    bool tapsFinite_ = true;
    TOutputWriter* writer_ = nullptr;
    bool inputEnded_ = false;
    std::vector<std::uint8_t> tail_;  // the last 63 frames read, the next chunk's history
    // Where the input's data starts and how much of it the file holds.
    int inFd_ = -1;
    std::uint64_t inOffset_ = 0, inputBytes_ = 0;
};

}  // namespace

bool ProcessData(TEqualizerJob& job, const TEngineOptions& options) {
    job.outHeader = MakeOutputHeader(job.inHeader);
    if (!WriteWaveHeader(job.outFile->stream(), job.outHeader)) {
        job.writeFailed = true;
        return false;
    }
    TDataRun run(job, options);
    return run.Run();
}

bool ProcessData(TEqualizerJob& job, unsigned threads) {
    TEngineOptions options;
    options.threads = threads;
    return ProcessData(job, options);
}
