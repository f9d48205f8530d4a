// The data phase in chunks of many blocks: one large read and one large
// write per chunk, the filter on the caller's thread or on a pool of
// workers, and the progress still raised and drawn once per block, in
// order. Each chunk carries the 63 frames before it, so chunks filter
// independently and the bytes do not depend on the thread count.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "BlockEngine.h"

namespace {

constexpr std::size_t kChunkInputBytes = 128 * 1024;
// Chunks in flight per filtering thread: one filtering, one read ahead.
constexpr unsigned kChunksPerThread = 2;

struct TChunk {
    std::vector<std::uint8_t> in;  // the 63 frames before the chunk, then its frames
    std::vector<std::uint8_t> out;
    std::uint64_t blocks = 0;
    std::uint64_t mended = 0;
    bool filtered = false;
};

// Filters chunks handed over in order, on threads of its own.
class TFilterPool {
public:
    TFilterPool(unsigned threads, TBlockFilter filter, const double* taps, std::size_t historyBytes)
        : filter_(filter), taps_(taps), historyBytes_(historyBytes) {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    }
    ~TFilterPool() {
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
            chunk.filtered = false;
            queue_.push_back(&chunk);
        }
        workToDo_.notify_one();
    }

    void WaitFiltered(TChunk& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        chunkDone_.wait(lock, [&] { return chunk.filtered; });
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
            chunk->mended = filter_(taps_, chunk->in.data() + historyBytes_, chunk->out.data(), chunk->blocks);
            lock.lock();
            chunk->filtered = true;
            chunkDone_.notify_all();
        }
    }

    TBlockFilter filter_;
    const double* taps_;
    std::size_t historyBytes_;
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
            chunk.mended = filter_(job_.taps, chunk.in.data() + historyBytes_, chunk.out.data(), chunk.blocks);
            if (!Emit(chunk)) return false;
        }
        return true;
    }

    bool RunOnPool() {
        std::vector<TChunk> chunks(threads_ * kChunksPerThread);
        TFilterPool pool(threads_, filter_, job_.taps, historyBytes_);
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
            pool.WaitFiltered(chunk);
            if (!Emit(chunk)) return false;  // the pool finishes what it holds before the chunks go
            emittedBlocks += chunk.blocks;
        }
        return true;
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
        std::uint64_t piece = std::max<std::uint64_t>(chunkBlocks_, kChunkInputBytes / blockBytes_);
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
        job_.writeFailed = true;
        return false;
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
