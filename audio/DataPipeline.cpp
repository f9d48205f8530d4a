// The data phase in chunks of many blocks: one large read and one large
// write per chunk, the filter on the caller's thread or on a pool of
// workers, and the progress still raised and drawn once per block, in
// order. Each chunk carries the 63 frames before it, so chunks filter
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

namespace {

constexpr std::size_t kChunkInputBytes = 64 * 1024;
// Chunks in flight per filtering thread: one filtering, one read ahead.
constexpr unsigned kChunksPerThread = 2;

struct TChunk {
    std::vector<std::uint8_t> in;  // the 63 frames before the chunk, then its frames
    std::vector<std::uint8_t> out;
    std::uint64_t firstBlock = 0;
    std::uint64_t blocks = 0;
    std::uint64_t mended = 0;
    bool writeFailed = false;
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
        return threads_ == 1 ? RunOnThisThread() : RunOnPool();
    }

private:
    bool RunOnThisThread() {
        TChunk chunk;
        for (std::uint64_t done = 0; done < blocks_; done += chunk.blocks) {
            if (RestIsSilence()) return EmitSilence(blocks_ - done, chunk);
            ReadChunk(chunk, std::min(chunkBlocks_, blocks_ - done));
            Filter(chunk);
            if (!Emit(chunk)) return false;
        }
        return true;
    }

    bool RunOnPool() {
        if (std::fflush(job_.outFile) != 0) return Failed();
        return CanUsePositions() ? RunPositioned() : RunInOrder();
    }

    // Reads and writes stay on this thread, in order: any input and output,
    // pipes and devices included.
    bool RunInOrder() {
        std::vector<TChunk> chunks(threads_ * kChunksPerThread);
        TChunkPool pool(threads_, [this](TChunk& chunk) { Filter(chunk); });
        std::uint64_t readBlocks = 0, emittedBlocks = 0;
        std::size_t nextRead = 0, nextEmit = 0;
        bool silentRest = false;
        while (emittedBlocks < blocks_) {
            while (!silentRest && readBlocks < blocks_ && nextRead - nextEmit < chunks.size()) {
                silentRest = RestIsSilence();
                if (silentRest) break;
                TChunk& chunk = chunks[nextRead++ % chunks.size()];
                ReadChunk(chunk, std::min(chunkBlocks_, blocks_ - readBlocks));
                readBlocks += chunk.blocks;
                pool.Submit(chunk);
            }
            if (nextEmit == nextRead) return EmitSilence(blocks_ - emittedBlocks, chunks[0]);
            TChunk& chunk = chunks[nextEmit++ % chunks.size()];
            pool.WaitFinished(chunk);
            if (!Emit(chunk)) return false;  // the pool finishes what it holds before the chunks go
            emittedBlocks += chunk.blocks;
        }
        return true;
    }

    // Regular files: each worker reads its chunk with its history and
    // writes its output at their places in the files, so the copies run
    // in parallel on the cores that hold the data; this thread raises the
    // progress in order. The file's size marks where the silence starts.
    bool RunPositioned() {
        std::uint64_t silentFrom = FirstSilentBlock();
        std::vector<TChunk> chunks(threads_ * kChunksPerThread);
        TChunkPool pool(threads_, [this](TChunk& chunk) {
            ReadChunkAt(chunk);
            Filter(chunk);
            chunk.writeFailed = !WriteAt(chunk.out.data(), chunk.out.size(), chunk.firstBlock);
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
            AdvanceProgress(chunk.blocks);
            job_.clippedSamples += chunk.mended;
            if (chunk.writeFailed) return Failed();
        }
        return EmitSilenceAt(silentFrom, chunks[0]);
    }

    bool CanUsePositions() {
        struct stat in, out;
        if (fstat(fileno(job_.inFile), &in) != 0 || fstat(fileno(job_.outFile), &out) != 0) return false;
        if (!S_ISREG(in.st_mode) || !S_ISREG(out.st_mode)) return false;
        off_t inAt = ftello(job_.inFile), outAt = ftello(job_.outFile);
        if (inAt < 0 || outAt < 0) return false;
        inOffset_ = std::uint64_t(inAt);
        outOffset_ = std::uint64_t(outAt);
        inputBytes_ = std::uint64_t(std::max<off_t>(0, in.st_size - inAt));
        return true;
    }

    // The first block whose history and frames all lie behind the input's end.
    std::uint64_t FirstSilentBlock() const {
        std::uint64_t covered = (inputBytes_ + historyBytes_ + blockBytes_ - 1) / blockBytes_;
        return std::min(blocks_, covered);
    }

    void ReadChunkAt(TChunk& chunk) {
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
            ssize_t n = pread(fileno(job_.inFile), bytes + got, count - got, off_t(inOffset_ + dataOffset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        std::memset(bytes + got, silence_, count - got);
    }

    bool WriteAt(const std::uint8_t* bytes, std::size_t count, std::uint64_t firstBlock) {
        std::uint64_t offset = outOffset_ + firstBlock * blockBytes_;
        while (count > 0) {
            ssize_t n = pwrite(fileno(job_.outFile), bytes, count, off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            count -= std::size_t(n);
            offset += std::uint64_t(n);
        }
        return true;
    }

    bool EmitSilenceAt(std::uint64_t firstBlock, TChunk& buffer) {
        std::uint64_t piece = SilencePieceBlocks();
        buffer.out.assign(std::size_t(std::min(piece, blocks_ - firstBlock)) * blockBytes_, silence_);
        for (std::uint64_t block = firstBlock; block < blocks_;) {
            std::uint64_t n = std::min(piece, blocks_ - block);
            AdvanceProgress(n);
            if (!tapsFinite_) job_.clippedSamples += n * kBlockFrames * channels_;
            if (!WriteAt(buffer.out.data(), std::size_t(n) * blockBytes_, block)) return Failed();
            block += n;
        }
        return true;
    }

    std::uint64_t SilencePieceBlocks() const {
        return std::max<std::uint64_t>(chunkBlocks_, kChunkInputBytes / blockBytes_);
    }

    bool Failed() {
        job_.writeFailed = true;
        return false;
    }

    void Filter(TChunk& chunk) {
        chunk.mended = filter_(job_.taps, chunk.in.data() + historyBytes_, chunk.out.data(), chunk.blocks);
    }

    // Whatever the file does not supply is silence, as if each block had
    // been filled with it before its read.
    void ReadChunk(TChunk& chunk, std::uint64_t blocks) {
        std::size_t bytes = std::size_t(blocks) * blockBytes_;
        chunk.blocks = blocks;
        chunk.in.resize(historyBytes_ + bytes);
        chunk.out.resize(bytes);
        std::uint8_t* data = chunk.in.data() + historyBytes_;
        std::memcpy(chunk.in.data(), tail_.data(), historyBytes_);
        std::size_t got = inputEnded_ ? 0 : std::fread(data, 1, bytes, job_.inFile);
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

    bool Emit(const TChunk& chunk) {
        AdvanceProgress(chunk.blocks);
        job_.clippedSamples += chunk.mended;
        return Write(chunk.out.data(), chunk.out.size());
    }

    bool EmitSilence(std::uint64_t blocks, TChunk& buffer) {
        std::uint64_t piece = SilencePieceBlocks();
        buffer.out.assign(std::size_t(std::min(piece, blocks)) * blockBytes_, silence_);
        for (std::uint64_t done = 0; done < blocks;) {
            std::uint64_t n = std::min(piece, blocks - done);
            AdvanceProgress(n);
            if (!tapsFinite_) job_.clippedSamples += n * kBlockFrames * channels_;
            if (!Write(buffer.out.data(), std::size_t(n) * blockBytes_)) return false;
            done += n;
        }
        return true;
    }

    bool Write(const std::uint8_t* bytes, std::size_t count) {
        if (std::fwrite(bytes, 1, count, job_.outFile) == count) return true;
        return Failed();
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
    bool inputEnded_ = false;
    // Where the data starts in each file, and how much of the input exists.
    std::uint64_t inOffset_ = 0, outOffset_ = 0, inputBytes_ = 0;
    std::vector<std::uint8_t> tail_;  // the last 63 frames read, the next chunk's history
};

}  // namespace

bool ProcessData(TEqualizerJob& job, const TEngineOptions& options) {
    std::memset(job.delayLeft, 0, sizeof job.delayLeft);
    std::memset(job.delayRight, 0, sizeof job.delayRight);
    job.outHeader = MakeOutputHeader(job.inHeader);
    if (!WriteWaveHeader(job.outFile, job.outHeader)) {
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
