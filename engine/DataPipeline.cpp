// The data phase in chunks of many blocks: large reads and writes, the
// filter on the caller's thread or on a pool of workers, and the progress
// still raised and drawn once per block, in order, on the caller's thread.
// Each chunk carries the 63 frames before it, so chunks filter
// independently and the bytes do not depend on the thread count. One loop
// serves every run: a reader (the stream in order, or a regular file at its
// places) and an executor (the caller's thread, or the pool).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "DataPipeline.h"

#include "BlockEngine.h"
#include "ChunkPool.h"
#include "EngineSizes.h"
#include "OutputWriter.h"
#include "SampleKernel.h"

namespace {

// Small enough that a chunk's input and output stay in the core's cache.
constexpr std::size_t kChunkInputBytes = 64 * 1024;
// Chunks in flight per filtering thread: enough that one slow thread does
// not hold up the others.
constexpr unsigned kChunksPerThread = 4;

// Why a chunk's input is not what the file held, and the error number behind it.
struct TReadFault {
    TDataFailure failure = TDataFailure::NoFailure;
    int error = 0;
};

struct TChunk {
    std::vector<std::uint8_t> in;  // the 63 frames before the chunk, then its frames
    std::vector<std::uint8_t> out;
    std::uint64_t firstBlock = 0;
    std::uint64_t blocks = 0;
    std::uint64_t mended = 0;
    std::uint64_t aboveFullScale = 0;
    bool finished = false;
    TReadFault fault;
};

// What the readers need to know of the input's layout.
struct TLayout {
    std::size_t blockBytes, historyBytes;
    std::uint8_t silence;
    std::uint64_t blocks;
};

// Reads the input in order on the calling thread: any input, pipes and
// devices included. Whatever the file does not supply is silence, as if
// each block had been filled with it before its read; or, when the run
// ends with its input, the run ends with the block the input ended in.
class TStreamReader {
public:
    TStreamReader(const TLayout& layout, std::FILE* in, std::uint64_t dataBytes, bool endsWithInput)
        : layout_(layout),
          in_(in),
          dataLeft_(dataBytes),
          endsWithInput_(endsWithInput),
          end_(layout.blocks),
          tail_(layout.historyBytes, layout.silence) {}

    std::uint64_t End() const { return end_; }
    std::uint64_t OutputBlocks() const { return end_; }
    // The data ended before the size it was read to.
    bool EndedEarly() const { return inputEnded_; }
    std::uint64_t BytesRead() const { return bytesRead_; }

    // Once the input has ended and the last 63 frames were silence, every
    // further output is the filter of silence: silence, or NaN mended to
    // silence when a tap is not finite.
    bool RestIsSilence() const {
        return inputEnded_ &&
               std::all_of(tail_.begin(), tail_.end(), [&](std::uint8_t b) { return b == layout_.silence; });
    }

    void ReadInOrder(TChunk& chunk) {
        std::size_t bytes = std::size_t(chunk.blocks) * layout_.blockBytes, history = layout_.historyBytes;
        chunk.in.resize(history + bytes);
        chunk.out.resize(bytes);
        std::uint8_t* data = chunk.in.data() + history;
        std::memcpy(chunk.in.data(), tail_.data(), history);
        std::size_t wanted = std::size_t(std::min<std::uint64_t>(bytes, dataLeft_));
        std::size_t got = inputEnded_ ? 0 : std::fread(data, 1, wanted, in_);
        // A stream that ends early is silence from there; one that fails is not.
        if (got < wanted && std::ferror(in_)) chunk.fault = {TDataFailure::ReadFailed, errno};
        dataLeft_ -= got;
        bytesRead_ += got;
        if (got < wanted) inputEnded_ = true;
        if (got < wanted && endsWithInput_) EndWithin(chunk, got);
        bytes = std::size_t(chunk.blocks) * layout_.blockBytes;
        if (got < bytes) std::memset(data + got, layout_.silence, bytes - got);
        if (bytes > 0) std::memcpy(tail_.data(), data + bytes - history, history);
    }

    void ReadInTask(TChunk&) const {}

private:
    // The chunk keeps the blocks that hold what the input gave.
    void EndWithin(TChunk& chunk, std::size_t got) {
        chunk.blocks = (got + layout_.blockBytes - 1) / layout_.blockBytes;
        chunk.in.resize(layout_.historyBytes + std::size_t(chunk.blocks) * layout_.blockBytes);
        chunk.out.resize(std::size_t(chunk.blocks) * layout_.blockBytes);
        end_ = chunk.firstBlock + chunk.blocks;
    }

    const TLayout& layout_;
    std::FILE* in_;
    std::uint64_t dataLeft_;
    bool endsWithInput_;
    std::uint64_t end_;
    bool inputEnded_ = false;
    std::uint64_t bytesRead_ = 0;
    std::vector<std::uint8_t> tail_;  // the last 63 frames read, the next chunk's history
};

// Where a regular input's data starts and how much of it the file holds.
struct TInputPlace {
    int fd;
    std::uint64_t offset, bytes;
};

std::optional<TInputPlace> PlaceOf(std::FILE* in, std::uint64_t dataBytes) {
    struct stat info;
    if (fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    off_t at = ftello(in);
    if (at < 0) return std::nullopt;
    std::uint64_t left = std::uint64_t(std::max<off_t>(0, info.st_size - at));
    return TInputPlace{fileno(in), std::uint64_t(at), std::min(left, dataBytes)};
}

// A regular input: each chunk and its history are read at their place in
// the file by the chunk's task, so on a pool the reads run in parallel.
// The file's size marks where the silence starts.
class TPlaceReader {
public:
    TPlaceReader(const TLayout& layout, const TInputPlace& place)
        : layout_(layout), place_(place), silentFrom_(FirstSilentBlock(layout, place)) {}

    std::uint64_t End() const { return silentFrom_; }
    std::uint64_t OutputBlocks() const { return layout_.blocks; }

    bool RestIsSilence() const { return false; }
    void ReadInOrder(TChunk&) const {}

    void ReadInTask(TChunk& chunk) const {
        std::size_t bytes = std::size_t(chunk.blocks) * layout_.blockBytes, history = layout_.historyBytes;
        chunk.in.resize(history + bytes);
        chunk.out.resize(bytes);
        std::uint64_t start = chunk.firstBlock * layout_.blockBytes;
        if (start == 0)
            std::memset(chunk.in.data(), layout_.silence, history);
        else
            FillAt(chunk.fault, chunk.in.data(), start - history, history);
        FillAt(chunk.fault, chunk.in.data() + history, start, bytes);
    }

private:
    // The first block whose history and frames all lie behind the input's end.
    static std::uint64_t FirstSilentBlock(const TLayout& layout, const TInputPlace& place) {
        std::uint64_t covered = (place.bytes + layout.historyBytes + layout.blockBytes - 1) / layout.blockBytes;
        return std::min(layout.blocks, covered);
    }

    // What the file holds at that place of its data, and silence behind the
    // data's end. The data's end is where it was when the run began: bytes
    // the file gains later are not read, and a file that ends before it has
    // been cut under the run.
    void FillAt(TReadFault& fault, std::uint8_t* bytes, std::uint64_t dataOffset, std::size_t count) const {
        std::size_t held = dataOffset >= place_.bytes ? 0 : std::size_t(std::min<std::uint64_t>(count, place_.bytes - dataOffset));
        std::size_t got = 0;
        while (got < held) {
            ssize_t n = pread(place_.fd, bytes + got, held - got, off_t(place_.offset + dataOffset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fault = {TDataFailure::ReadFailed, errno};
            if (n == 0) fault = {TDataFailure::InputChanged, 0};
            if (n <= 0) break;
            got += std::size_t(n);
        }
        std::memset(bytes + got, layout_.silence, count - got);
    }

    const TLayout& layout_;
    TInputPlace place_;
    std::uint64_t silentFrom_;
};

// Runs each chunk's task at once on the calling thread, in between its
// reads and writes: one chunk, and no pool to pay for.
template <typename Task>
class TInlineExecutor {
public:
    explicit TInlineExecutor(Task& task) : task_(task) {}
    std::size_t Capacity() const { return 1; }
    TChunk& Slot(std::size_t) { return chunk_; }
    void Submit(TChunk& chunk) { task_(chunk); }
    void WaitFinished(TChunk&) {}

private:
    Task& task_;
    TChunk chunk_;
};

// Hands the chunks to a pool of threads, a few per thread in flight. The
// chunks' buffers are taken before the threads start, so that a worker
// never allocates and a memory limit refuses threads, not buffers.
class TPoolExecutor {
public:
    template <typename Task>
    TPoolExecutor(unsigned threads, Task& task, std::size_t inBytes, std::size_t outBytes)
        : chunks_(Prepared(threads * kChunksPerThread, inBytes, outBytes)),
          pool_(threads, [] { return TNoWorkerState{}; }, [&task](TNoWorkerState&, TChunk& chunk) { task(chunk); }) {}
    std::size_t Capacity() const { return chunks_.size(); }
    TChunk& Slot(std::size_t n) { return chunks_[n % chunks_.size()]; }
    void Submit(TChunk& chunk) { pool_.Submit(chunk); }
    void WaitFinished(TChunk& chunk) { pool_.WaitFinished(chunk); }

private:
    static std::vector<TChunk> Prepared(std::size_t count, std::size_t inBytes, std::size_t outBytes) {
        std::vector<TChunk> chunks(count);
        for (TChunk& chunk : chunks) {
            chunk.in.reserve(inBytes);
            chunk.out.reserve(outBytes);
        }
        return chunks;
    }

    std::vector<TChunk> chunks_;
    TChunkPool<TChunk> pool_;  // after the chunks: joined before they go
};

// The head of an output that keeps the input's chunks, with the sizes known so far.
std::vector<std::uint8_t> OutputHeadOf(const TWaveInput& input, std::optional<std::uint64_t> dataBytes,
                                       std::optional<std::uint64_t> afterBytes, bool rf64 = false) {
    return RiffOutputHead(input.chunks, {dataBytes, afterBytes, input.frameBytes, rf64});
}

// As far as the input tells its sizes before the first data byte is written.
std::vector<std::uint8_t> UpFrontHead(const TWaveInput& input) {
    std::optional<std::uint64_t> data, after;
    if (!input.sizeUnstated) data = OutputDataBytes(input.header, input.dataBytes);
    if (!input.tailInStream) after = input.chunks.after.size();
    return OutputHeadOf(input, data, after);
}

class TDataRun {
public:
    TDataRun(const TWaveInput& input, const TDataStreams& streams, const double* taps, const TEngineOptions& options,
             const TProgressDraw& draw, std::vector<std::uint8_t> writtenHead)
        : input_(input),
          streams_(streams),
          taps_(taps),
          draw_(draw),
          writtenHead_(std::move(writtenHead)),
          coding_(input.coding),
          channels_(input.channels),
          layout_{std::size_t(kBlockFrames) * input.frameBytes, std::size_t(kHistoryFrames) * input.frameBytes,
                  SilenceByte(coding_), input.sizeUnstated ? UINT64_MAX : BlockCount(input.header, input.dataBytes)},
          // A stream of unknown length has no share to give out.
          share_(input.sizeUnstated ? 0.0 : ProgressPerBlock(input.header, input.dataBytes)),
          threads_(std::clamp(options.threads, 1u, kMaxEngineThreads)) {
        result_.missingBytes = input.missingBytes;
        // The formats with a vectorised kernel use it; every other the portable one.
        TSampleFormat format = FormatOf(input.header);
        if (format != TSampleFormat::Unhandled) {
            filter_ = SelectBlockFilter(format, options.isa);
            if (!filter_) filter_ = SelectBlockFilter(format, TKernelIsa::Portable);
        } else {
            sampleFilter_ = SelectSampleBlockFilter(coding_);
        }
        chunkBlocks_ = options.chunkBlocks;
        if (chunkBlocks_ == 0 && layout_.blockBytes > 0)
            chunkBlocks_ = std::max<std::size_t>(1, kChunkInputBytes / layout_.blockBytes);
        tapsFinite_ = std::all_of(taps, taps + kTapCount, [](double t) { return std::isfinite(t); });
    }

    TDataResult Run() {
        if (coding_ == TSampleCoding::Unhandled) {
            if (!input_.sizeUnstated) AdvanceProgress(layout_.blocks);  // nothing is read or written
            return result_;
        }
        TOutputWriter writer(streams_.out, streams_.syncs);
        writer_ = &writer;
        std::FILE* in = streams_.in;
        std::optional<TInputPlace> place = PlaceOf(in, input_.readableBytes);
        bool written = place ? RunPlaced(TPlaceReader(layout_, *place)) : RunStreamed(in);
        if (readFault_.failure != TDataFailure::NoFailure) {
            result_.failure = readFault_.failure;
            result_.error = readFault_.error;
            return result_;
        }
        written = written && (after_.empty() || writer.Append(after_.data(), after_.size()));
        written = written && writer.Finish() && RestateSizes(writer);
        if (!written) {
            result_.failure = TDataFailure::WriteFailed;
            result_.error = writer.Error();
        }
        return result_;
    }

private:
    bool RunPlaced(TPlaceReader reader) {
        if (!writer_->Reserve(PlacedBytesWritten(reader)) || !RunReading(reader)) return false;
        NoteWritten(reader.OutputBlocks());
        return true;
    }

    void NoteWritten(std::uint64_t blocks) {
        result_.framesWritten = blocks * kBlockFrames;
        result_.dataBytesWritten = blocks * layout_.blockBytes;
    }

    // The bytes a run from a regular input writes in one piece: up to the
    // silent hole at the end, or all of them with the chunks behind.
    std::uint64_t PlacedBytesWritten(const TPlaceReader& reader) const {
        bool endsInHole = layout_.silence == 0 && reader.End() < reader.OutputBlocks();
        if (endsInHole) return reader.End() * layout_.blockBytes;
        return reader.OutputBlocks() * layout_.blockBytes + after_.size();
    }

    // A stream cut short is told of; one whose data was read to its stated
    // end may hold chunks behind it.
    bool RunStreamed(std::FILE* in) {
        TStreamReader reader(layout_, in, input_.readableBytes, input_.EndsWithInput());
        if (!RunReading(reader)) return false;
        NoteWritten(reader.OutputBlocks());
        if (input_.tailInStream && reader.EndedEarly()) result_.missingBytes += input_.dataBytes - reader.BytesRead();
        bool tailRead = !input_.tailInStream || reader.EndedEarly() || ReadTail(in);
        if (!tailRead) readFault_ = {TDataFailure::ReadFailed, errno};
        return tailRead;
    }

    bool ReadTail(std::FILE* in) {
        TRiffChunks tail;
        bool read = ReadStreamTail(in, input_.dataBytes & 1u, tail);
        after_ = std::move(tail.after);
        return read;
    }

    // A head written before a stream's sizes were known states them once
    // they are, where the output lets it be written again and its layout
    // stays the same; otherwise it keeps saying "to the end of the file".
    bool RestateSizes(TOutputWriter& writer) {
        if (!input_.chunks.Kept()) return true;
        return writer.RestateStart(writtenHead_, OutputHeadOf(input_, result_.dataBytesWritten, after_.size(),
                                                              IsRf64Head(writtenHead_)));
    }

    template <typename Reader>
    bool RunReading(Reader& reader) {
        auto task = [this, &reader](TChunk& chunk) {
            reader.ReadInTask(chunk);
            FilterBlock(chunk);
        };
        // No pool to start for a run of one chunk or none.
        if (threads_ == 1 || reader.End() <= chunkBlocks_) {
            TInlineExecutor<decltype(task)> executor(task);
            return RunChunks(reader, executor);
        }
        // A short file starts no more threads than it has chunks.
        std::uint64_t chunks = reader.End() / chunkBlocks_ + (reader.End() % chunkBlocks_ != 0);
        unsigned threads = unsigned(std::min<std::uint64_t>(threads_, chunks));
        std::size_t chunkBytes = std::size_t(chunkBlocks_) * layout_.blockBytes;
        TPoolExecutor executor(threads, task, layout_.historyBytes + chunkBytes, chunkBytes);
        return RunChunks(reader, executor);
    }

    // Reads up to the executor's capacity ahead and writes the chunks in
    // order as they come back; once the reader says the rest is silence,
    // that is written without filtering.
    template <typename Reader, typename Executor>
    bool RunChunks(Reader& reader, Executor& executor) {
        std::uint64_t submitted = 0, written = 0;
        std::size_t nextSubmit = 0, nextWrite = 0;
        while (true) {
            while (submitted < reader.End() && nextSubmit - nextWrite < executor.Capacity() &&
                   !reader.RestIsSilence()) {
                TChunk& chunk = executor.Slot(nextSubmit);
                chunk.firstBlock = submitted;
                chunk.blocks = std::min(chunkBlocks_, reader.End() - submitted);
                chunk.fault = {};
                reader.ReadInOrder(chunk);
                if (chunk.fault.failure != TDataFailure::NoFailure) {
                    readFault_ = chunk.fault;
                    return false;
                }
                if (chunk.blocks == 0) break;
                ++nextSubmit;
                submitted += chunk.blocks;
                executor.Submit(chunk);
            }
            if (nextWrite == nextSubmit) break;
            TChunk& chunk = executor.Slot(nextWrite++);
            executor.WaitFinished(chunk);
            if (chunk.fault.failure != TDataFailure::NoFailure) {
                readFault_ = chunk.fault;
                return false;
            }
            if (!WriteBlock(chunk)) return false;
            written += chunk.blocks;
        }
        return WriteSilence(reader.OutputBlocks() - written, executor.Slot(0));
    }

    void FilterBlock(TChunk& chunk) {
        const std::uint8_t* in = chunk.in.data() + layout_.historyBytes;
        if (filter_) {
            chunk.mended = filter_(taps_, in, chunk.out.data(), chunk.blocks);
            return;
        }
        TFilterCounts counts = sampleFilter_(taps_, in, chunk.out.data(), chunk.blocks, channels_);
        chunk.mended = counts.clipped;
        chunk.aboveFullScale = counts.aboveFullScale;
    }

    bool WriteBlock(const TChunk& chunk) {
        AdvanceProgress(chunk.blocks);
        result_.clipped += chunk.mended;
        result_.aboveFullScale += chunk.aboveFullScale;
        return writer_->Append(chunk.out.data(), chunk.out.size());
    }

    bool WriteSilence(std::uint64_t blocks, TChunk& buffer) {
        if (layout_.silence == 0 && writer_->CanAppendHole()) {
            AdvanceProgress(blocks);
            if (!tapsFinite_) result_.clipped += blocks * kBlockFrames * channels_;
            return writer_->AppendHole(blocks * layout_.blockBytes);
        }
        std::uint64_t piece = std::max<std::uint64_t>(chunkBlocks_, kChunkInputBytes / layout_.blockBytes);
        buffer.out.assign(std::size_t(std::min(piece, blocks)) * layout_.blockBytes, layout_.silence);
        for (std::uint64_t done = 0; done < blocks;) {
            std::uint64_t n = std::min(piece, blocks - done);
            AdvanceProgress(n);
            if (!tapsFinite_) result_.clipped += n * kBlockFrames * channels_;
            if (!writer_->Append(buffer.out.data(), std::size_t(n) * layout_.blockBytes)) return false;
            done += n;
        }
        return true;
    }

    void AdvanceProgress(std::uint64_t blocks) {
        for (std::uint64_t b = 0; b < blocks; ++b) {
            progress_ = progress_ + share_;
            if (draw_) draw_(progress_);
        }
    }

    const TWaveInput& input_;
    TDataStreams streams_;
    const double* taps_;
    const TProgressDraw& draw_;
    double progress_ = 100 - kDataProgressPercent;
    TDataResult result_;
    // The chunks behind the data: the input's, or those its stream holds behind the data.
    std::vector<std::uint8_t> after_ = input_.chunks.after;
    std::vector<std::uint8_t> writtenHead_;
    TSampleCoding coding_;
    unsigned channels_;
    TLayout layout_;
    double share_;
    TBlockFilter filter_ = nullptr;
    TSampleBlockFilter sampleFilter_ = nullptr;
    unsigned threads_;
    std::uint64_t chunkBlocks_ = 0;
    bool tapsFinite_ = true;
    TOutputWriter* writer_ = nullptr;
    TReadFault readFault_;
};

// The canonical header, or the input's own chunks around the data; the
// bytes written, to state the sizes again once they are known.
bool WriteOutputHead(const TWaveInput& input, std::FILE* out, std::vector<std::uint8_t>& head) {
    if (!input.chunks.Kept()) return WriteWaveHeader(out, MakeOutputHeader(input.header));
    head = UpFrontHead(input);
    return std::fwrite(head.data(), 1, head.size(), out) == head.size();
}

}  // namespace

TDataResult ProcessData(const TWaveInput& input, const TDataStreams& streams, const double* taps,
                        const TEngineOptions& options, const TProgressDraw& draw) {
    std::vector<std::uint8_t> head;
    if (!WriteOutputHead(input, streams.out, head)) {
        TDataResult result;
        result.missingBytes = input.missingBytes;
        result.failure = TDataFailure::WriteFailed;
        result.error = errno;
        return result;
    }
    TDataRun run(input, streams, taps, options, draw, std::move(head));
    return run.Run();
}
