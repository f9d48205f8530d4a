// The data phase in chunks: large reads and writes, the design's filter on
// the caller's thread or on a pool of workers, and the progress raised and
// drawn in order on the caller's thread. Each chunk carries the frames its
// outputs reach before and behind it, so chunks filter independently and
// the bytes do not depend on the thread count. One loop serves every run:
// a reader (the stream in order, or a regular file at its places) and an
// executor (the caller's thread, or the pool). A stream slow to give its
// data has what it gave filtered and written before the next read waits.
#include "DataPhase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ChunkPool.h"
#include "EngineSizes.h"
#include "OutputWriter.h"
#include "RiffChunkWalk.h"
#include "StreamRead.h"
#include "TrailingList.h"
#include "ValidBits.h"

namespace {

// Silence written in pieces of at least this much where no hole can be left.
constexpr std::size_t kSilencePieceBytes = 64 * 1024;
// What an input pipe is asked to hold: Linux's largest for any user.
constexpr int kPipeBytes = 1 << 20;

// What the readers need to know of the run's layout.
struct TLayout {
    std::size_t frameBytes, stepFrames, chunkFrames, historyBytes, lookaheadBytes;
    std::uint8_t silence;
    // Bytes past the data's last whole frame are read as silence.
    bool wholeFrames;

    std::uint64_t WholeSteps(std::uint64_t frames) const { return (frames + stepFrames - 1) / stepFrames * stepFrames; }
    // A chunk's input: its history, its frames in whole steps, its lookahead.
    std::size_t InBytes(std::uint64_t frames) const {
        return historyBytes + std::size_t(WholeSteps(frames)) * frameBytes + lookaheadBytes;
    }
    // The output frames that this many bytes of data give.
    std::uint64_t OutputFrames(std::uint64_t dataBytes) const {
        if (wholeFrames) return dataBytes / frameBytes;
        std::uint64_t stepBytes = std::uint64_t(stepFrames) * frameBytes;
        return (dataBytes + stepBytes - 1) / stepBytes * stepFrames;
    }
    std::uint64_t Held(std::uint64_t bytes) const { return wholeFrames ? bytes / frameBytes * frameBytes : bytes; }
};

// Reads the input in order on the calling thread: any input, pipes and
// devices included. Whatever the input does not supply is silence; when
// the run ends with its input, the output ends with the data it gave.
class TStreamReader {
public:
    // holdsTrail: the data runs to the stream's end, which may be a tag list.
    TStreamReader(const TLayout& layout, std::FILE* in, std::uint64_t dataBytes, std::uint64_t outputFrames,
                  bool endsWithInput, bool holdsTrail)
        : holdsTrail_(holdsTrail),
          layout_(layout),
          in_(in),
          dataLeft_(dataBytes),
          end_(outputFrames),
          endsWithInput_(endsWithInput),
          carry_(layout.historyBytes + layout.lookaheadBytes, layout.silence) {
        WidenPipe();
        Read(carry_.data() + layout.historyBytes, layout.lookaheadBytes);
    }

    std::uint64_t End() const { return end_; }
    std::uint64_t OutputFrames() const { return end_; }
    // The data ended before the size it was read to.
    bool EndedEarly() const { return endedEarly_; }
    std::uint64_t BytesRead() const { return bytesRead_; }
    const TReadFault& Fault() const { return fault_; }

    // Once the input has ended and all a frame reaches is silence, every
    // further output is the filter of silence.
    bool RestIsSilence() const {
        return endedEarly_ &&
               std::all_of(carry_.begin(), carry_.end(), [&](std::uint8_t b) { return b == layout_.silence; });
    }

    void ReadInOrder(TDataChunk& chunk) {
        std::size_t carryBytes = carry_.size();
        std::size_t bytes = std::size_t(layout_.WholeSteps(chunk.frames)) * layout_.frameBytes;
        chunk.in.resize(carryBytes + bytes);
        if (carryBytes > 0) std::memcpy(chunk.in.data(), carry_.data(), carryBytes);
        std::size_t got = ReadArrived(chunk.in.data() + carryBytes, bytes);
        if (got < bytes) {
            bytes = got;
            chunk.in.resize(carryBytes + bytes);
            chunk.frames = bytes / layout_.frameBytes;
        }
        chunk.fault = fault_;
        if (endedEarly_ && endsWithInput_) chunk.frames = std::min(chunk.frames, end_ - std::min(end_, chunk.firstFrame));
        if (carryBytes > 0) std::memcpy(carry_.data(), chunk.in.data() + bytes, carryBytes);
        chunk.out.resize(std::size_t(chunk.frames) * layout_.frameBytes);
    }

    void ReadInTask(TDataChunk&) const {}

    // The next read would wait for the input to give a whole step more.
    bool WouldWait() const { return !dataEnded_ && dataLeft_ > 0 && Arrived() < StepBytes(); }

    // The tag list the stream ended with, not read as samples; empty when none.
    const std::vector<std::uint8_t>& Trail() const { return trail_; }

    // The data's bytes no output needed, so that the chunks behind it come next.
    void SkipRest() {
        std::uint8_t scrap[4096];
        while (!endedEarly_ && dataLeft_ > 0 && fault_.failure == TDataFailure::NoFailure)
            Read(scrap, std::size_t(std::min<std::uint64_t>(sizeof scrap, dataLeft_)));
    }

private:
    // `bytes` of the data, or fewer once the input has not even a whole step
    // more to give at once: the whole steps it gave by then, so that their
    // output is written, and the progress drawn, while it is slow to give more.
    std::size_t ReadArrived(std::uint8_t* at, std::size_t bytes) {
        std::size_t stepBytes = StepBytes(), got = 0;
        while (got < bytes) {
            std::size_t piece = bytes - got;
            if (!dataEnded_ && dataLeft_ > 0) {
                std::size_t arrived = Arrived() / stepBytes * stepBytes;
                if (arrived == 0 && got > 0) return got;
                piece = std::min(piece, std::max(stepBytes, arrived));
            }
            Read(at + got, piece);
            got += piece;
        }
        return got;
    }

    std::size_t StepBytes() const { return layout_.stepFrames * layout_.frameBytes; }

    // The bytes a read of the input would find waiting; the most there is
    // for an input that cannot tell, and one whose last bytes are held back.
    std::size_t Arrived() const {
        int waiting = 0;
        if (holdsTrail_ || ioctl(fileno(in_), FIONREAD, &waiting) != 0) return SIZE_MAX;
        return std::size_t(std::max(waiting, 0));
    }

    // A pipe that holds more lets its writer run further ahead, woken less
    // often; where the system refuses, it stays as it is.
    void WidenPipe() const {
        struct stat info;
        if (fstat(fileno(in_), &info) == 0 && S_ISFIFO(info.st_mode)) fcntl(fileno(in_), F_SETPIPE_SZ, kPipeBytes);
    }

    // A stream that ends early is silence from there; one that fails is not.
    void Read(std::uint8_t* at, std::size_t bytes) {
        std::size_t wanted = dataEnded_ ? 0 : std::size_t(std::min<std::uint64_t>(bytes, dataLeft_));
        std::size_t got = wanted ? Pull(at, wanted) : 0;
        if (got < wanted && std::ferror(in_) && fault_.failure == TDataFailure::NoFailure)
            fault_ = {TDataFailure::ReadFailed, errno};
        dataLeft_ -= got;
        std::uint64_t before = bytesRead_;
        bytesRead_ += got;
        // The end is known from the first short read on, even one of the
        // reach read ahead before any chunk: a stream whose data ends there
        // has no more output frames than it held.
        if (got < wanted) endedEarly_ = true;
        if (endedEarly_ && endsWithInput_) end_ = std::min(end_, layout_.OutputFrames(bytesRead_));
        if (got < bytes) dataEnded_ = true;
        std::size_t kept = std::size_t(layout_.Held(bytesRead_) - std::min(bytesRead_, layout_.Held(before)));
        kept = std::min(kept, got);
        if (kept < bytes) std::memset(at + kept, layout_.silence, bytes - kept);
    }

    // Up to `wanted` bytes of the stream. Holding a trail, the last
    // kTrailingListWindow bytes read are kept back until the stream's end
    // shows whether they end with a tag list.
    std::size_t Pull(std::uint8_t* at, std::size_t wanted) {
        if (!holdsTrail_) return ReadStream(in_, at, wanted);
        if (!streamEnded_ && pending_.size() < wanted + kTrailingListWindow) {
            std::size_t had = pending_.size(), want = wanted + kTrailingListWindow - had;
            pending_.resize(had + want);
            std::size_t got = ReadStream(in_, pending_.data() + had, want);
            pending_.resize(had + got);
            if (got < want) CutTrail();
        }
        std::size_t given = std::min(wanted, pending_.size());
        std::memcpy(at, pending_.data(), given);
        pending_.erase(pending_.begin(), pending_.begin() + long(given));
        pulled_ += given;
        return given;
    }

    void CutTrail() {
        streamEnded_ = true;
        std::size_t window = std::min(pending_.size(), kTrailingListWindow);
        const std::uint8_t* end = pending_.data() + pending_.size() - window;
        std::size_t list = TrailingListBytes(end, window, pulled_ + pending_.size(), std::uint32_t(layout_.frameBytes));
        trail_.assign(pending_.end() - long(list), pending_.end());
        pending_.resize(pending_.size() - list);
    }

    bool holdsTrail_;
    bool streamEnded_ = false;
    std::vector<std::uint8_t> pending_, trail_;
    std::uint64_t pulled_ = 0;
    const TLayout& layout_;
    std::FILE* in_;
    std::uint64_t dataLeft_;
    std::uint64_t end_;
    bool endsWithInput_;
    bool endedEarly_ = false, dataEnded_ = false;
    std::uint64_t bytesRead_ = 0;
    TReadFault fault_;
    std::vector<std::uint8_t> carry_;  // what the next chunk's first frames reach before and behind them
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

// A regular input: each chunk and what it reaches are read at their place
// in the file by the chunk's task, so on a pool the reads run in parallel.
// The file's size marks where the silence starts.
class TPlaceReader {
public:
    // place.bytes: what the file holds of the data, in whole frames where the run reads only those.
    TPlaceReader(const TLayout& layout, const TInputPlace& place, std::uint64_t outputFrames)
        : layout_(layout), place_(place), outputFrames_(outputFrames), silentFrom_(FirstSilentFrame()) {}

    std::uint64_t End() const { return silentFrom_; }
    std::uint64_t OutputFrames() const { return outputFrames_; }

    bool RestIsSilence() const { return false; }
    bool WouldWait() const { return false; }
    void ReadInOrder(TDataChunk& chunk) const {
        chunk.in.resize(layout_.InBytes(chunk.frames));
        chunk.out.resize(std::size_t(chunk.frames) * layout_.frameBytes);
    }

    void ReadInTask(TDataChunk& chunk) const {
        std::uint64_t start = chunk.firstFrame * layout_.frameBytes;
        std::size_t before = std::size_t(std::min<std::uint64_t>(start, layout_.historyBytes));
        std::size_t silent = layout_.historyBytes - before;
        if (silent > 0) std::memset(chunk.in.data(), layout_.silence, silent);
        FillAt(chunk.fault, chunk.in.data() + silent, start - before, chunk.in.size() - silent);
    }

private:
    // The first step whose frames and all they reach lie behind the input's end.
    std::uint64_t FirstSilentFrame() const {
        std::uint64_t stepBytes = std::uint64_t(layout_.stepFrames) * layout_.frameBytes;
        std::uint64_t covered = (place_.bytes + layout_.historyBytes + stepBytes - 1) / stepBytes;
        return std::min(outputFrames_, covered * layout_.stepFrames);
    }

    // What the file holds at that place of its data, and silence behind the
    // data's end. The data's end is where it was when the run began: bytes
    // the file gains later are not read, and a file that ends before it has
    // been cut under the run.
    void FillAt(TReadFault& fault, std::uint8_t* bytes, std::uint64_t dataOffset, std::size_t count) const {
        std::size_t held = dataOffset >= place_.bytes ? 0 : std::size_t(std::min<std::uint64_t>(count, place_.bytes - dataOffset));
        bool failed = false;
        std::size_t got = ReadFileAt(place_.fd, place_.offset + dataOffset, bytes, held, failed);
        if (failed) fault = {TDataFailure::ReadFailed, errno};
        if (got < held && !failed) fault = {TDataFailure::InputChanged, 0};
        std::memset(bytes + got, layout_.silence, count - got);
    }

    const TLayout& layout_;
    TInputPlace place_;
    std::uint64_t outputFrames_;
    std::uint64_t silentFrom_;
};

using TSpace = std::unique_ptr<TFlowSpace>;

// Runs each chunk's task at once on the calling thread, in between its
// reads and writes: one chunk, and no pool to pay for.
template <typename Task>
class TInlineExecutor {
public:
    TInlineExecutor(Task& task, TSpace space) : task_(task), space_(std::move(space)) {}
    std::size_t Capacity() const { return 1; }
    TDataChunk& Slot(std::size_t) { return chunk_; }
    void Submit(TDataChunk& chunk) { task_(space_, chunk); }
    void WaitFinished(TDataChunk&) {}

private:
    Task& task_;
    TSpace space_;
    TDataChunk chunk_;
};

// Hands the chunks to a pool of threads, a few per thread in flight. The
// chunks' buffers are taken before the threads start, so that a worker
// never allocates and a memory limit refuses threads, not buffers.
class TPoolExecutor {
public:
    template <typename Task>
    TPoolExecutor(unsigned threads, unsigned chunksPerThread, const TChunkFlow& flow, Task& task, std::size_t inBytes,
                  std::size_t outBytes)
        : chunks_(Prepared(threads * chunksPerThread, inBytes, outBytes)),
          pool_(threads, [&flow] { return flow.NewSpace(); },
                [&task](TSpace& space, TDataChunk& chunk) { task(space, chunk); }) {}
    std::size_t Capacity() const { return chunks_.size(); }
    TDataChunk& Slot(std::size_t n) { return chunks_[n % chunks_.size()]; }
    void Submit(TDataChunk& chunk) { pool_.Submit(chunk); }
    void WaitFinished(TDataChunk& chunk) { pool_.WaitFinished(chunk); }

private:
    static std::vector<TDataChunk> Prepared(std::size_t count, std::size_t inBytes, std::size_t outBytes) {
        std::vector<TDataChunk> chunks(count);
        for (TDataChunk& chunk : chunks) {
            chunk.in.reserve(inBytes);
            chunk.out.reserve(outBytes);
        }
        return chunks;
    }

    std::vector<TDataChunk> chunks_;
    TChunkPool<TDataChunk, TSpace> pool_;  // after the chunks: joined before they go
};

class TDataRun {
public:
    TDataRun(const TWaveInput& input, const TDataStreams& streams, const TDataPlan& plan, const TProgressDraw& draw)
        : input_(input),
          streams_(streams),
          plan_(plan),
          draw_(draw),
          layout_{input.frameBytes,
                  plan.stepFrames,
                  plan.stepFrames * plan.chunkSteps,
                  plan.historyFrames * input.frameBytes,
                  plan.lookaheadFrames * input.frameBytes,
                  SilenceByte(input.coding),
                  plan.length == TOutputLength::WholeFrames},
          statedFrames_(plan.statedFrames) {
        result_.missingBytes = input.missingBytes;
    }

    TDataResult Run() {
        std::optional<std::uint64_t> stated;
        if (statedFrames_) stated = *statedFrames_ * layout_.frameBytes;
        head_ = Head(stated, !input_.tailInStream);
        TCopyOutcome headCopy = CopyChunkBytes(head_, [this](const std::uint8_t* bytes, std::size_t count) {
            return std::fwrite(bytes, 1, count, streams_.out) == count;
        });
        if (headCopy.stop != TCopyStop::Copied) return CopyFailed(headCopy);
        if (!plan_.flow) {
            if (statedFrames_) Advance(*statedFrames_);  // nothing is read or written
            return result_;
        }
        TOutputWriter writer(streams_.out, streams_.syncs);
        writer_ = &writer;
        std::uint64_t outputFrames = statedFrames_.value_or(UINT64_MAX);
        std::optional<TInputPlace> place = PlaceOf(streams_.in, ReadLimit());
        if (place) place->bytes = layout_.Held(place->bytes);
        bool written = place ? RunPlaced(TPlaceReader(layout_, *place, Placed(outputFrames, *place)))
                             : RunStreamed(outputFrames);
        if (readFault_.failure != TDataFailure::NoFailure) return Failed(readFault_.failure, readFault_.error);
        const std::uint8_t pad = 0;
        std::uint64_t data = result_.dataBytesWritten;
        written = written && (PaddedSize(data) == data || writer.Append(&pad, 1));
        if (!written) return Failed(TDataFailure::WriteFailed, writer.Error());
        TCopyOutcome afterCopy = CopyChunkBytes(after_, [&writer](const std::uint8_t* bytes, std::size_t count) {
            return writer.Append(bytes, count);
        });
        if (afterCopy.stop != TCopyStop::Copied) return CopyFailed(afterCopy, writer.Error());
        if (!writer.Finish() || !Restate(writer)) return Failed(TDataFailure::WriteFailed, writer.Error());
        return result_;
    }

private:
    TDataResult Failed(TDataFailure failure, int error) {
        result_.failure = failure;
        result_.error = error;
        return result_;
    }

    // A copy of kept chunks that stopped: the input's range unread or cut
    // short, or the output's write failed (with that error number, when the
    // writer keeps it).
    TDataResult CopyFailed(const TCopyOutcome& copy, int writeError = -1) {
        if (copy.stop == TCopyStop::ReadFailed) return Failed(TDataFailure::ReadFailed, copy.error);
        if (copy.stop == TCopyStop::Cut) return Failed(TDataFailure::InputChanged, 0);
        return Failed(TDataFailure::WriteFailed, writeError < 0 ? copy.error : writeError);
    }

    // The head for these data bytes; the chunks behind the data stated when
    // known. A head stated again keeps the RF64 layout it was written in.
    TChunkBytes Head(std::optional<std::uint64_t> dataBytes, bool afterKnown, bool rf64 = false) const {
        std::optional<std::uint64_t> after;
        if (afterKnown) after = after_.Size() + (dataBytes ? PaddedSize(*dataBytes) - *dataBytes : 0);
        if (input_.chunks.Kept()) return RiffOutputHead(input_.chunks, {dataBytes, after, input_.frameBytes, rf64});
        std::uint8_t bytes[kWaveHeaderBytes];
        EncodeWaveHeader(plan_.canonicalHead(input_.header, dataBytes), bytes);
        return TChunkBytes({bytes, bytes + kWaveHeaderBytes});
    }

    // A head written before a stream's sizes were known states them once
    // they are, where the output lets it be written again and its layout
    // stays the same; otherwise it keeps saying "to the end of the file".
    // Only its held pieces can differ: the ranges of kept chunks are the
    // same bytes, and are not copied again.
    bool Restate(TOutputWriter& writer) const {
        TChunkBytes stated = Head(result_.dataBytesWritten, true, IsRf64Head(head_));
        const std::vector<TChunkPiece>& was = head_.Pieces();
        const std::vector<TChunkPiece>& now = stated.Pieces();
        if (stated.Size() != head_.Size() || !SameLayout(was, now)) return true;
        std::uint64_t at = 0;
        for (std::size_t i = 0; i < now.size(); at += now[i++].Size())
            if (now[i] != was[i] && !writer.RestateAt(at, now[i].held, head_.Size())) return false;
        return true;
    }

    // Held pieces of the same sizes where the other has them, the same ranges elsewhere.
    static bool SameLayout(const std::vector<TChunkPiece>& a, const std::vector<TChunkPiece>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            bool same = a[i].Held() ? b[i].Held() && a[i].held.size() == b[i].held.size() : a[i] == b[i];
            if (!same) return false;
        }
        return true;
    }

    // How far the input is read; beyond, it is silence.
    std::uint64_t ReadLimit() const {
        if (!plan_.stopsAtDataEnd || input_.sizeUnstated) return input_.readableBytes;
        return std::min(input_.dataBytes, input_.readableBytes);
    }

    // A run that ends with its input ends where a regular file's data does.
    std::uint64_t Placed(std::uint64_t outputFrames, const TInputPlace& place) const {
        if (!plan_.endsWithInput) return outputFrames;
        return std::min(outputFrames, layout_.OutputFrames(place.bytes));
    }

    bool RunPlaced(TPlaceReader reader) {
        if (!writer_->Reserve(PlacedBytesWritten(reader)) || !RunReading(reader)) return false;
        NoteWritten(reader.OutputFrames());
        return true;
    }

    // The bytes a run from a regular input writes in one piece: up to the
    // silent hole at the end, or all of them with the chunks behind.
    std::uint64_t PlacedBytesWritten(const TPlaceReader& reader) const {
        bool endsInHole = layout_.silence == 0 && reader.End() < reader.OutputFrames();
        if (endsInHole) return reader.End() * layout_.frameBytes;
        std::uint64_t data = reader.OutputFrames() * layout_.frameBytes;
        return PaddedSize(data) + after_.Size();
    }

    // A stream cut short is told of; one whose data was read to its stated
    // end may hold chunks behind it.
    bool RunStreamed(std::uint64_t outputFrames) {
        TStreamReader reader(layout_, streams_.in, ReadLimit(), outputFrames, plan_.endsWithInput,
                             input_.sizeUnstated && input_.chunks.Kept());
        if (!RunReading(reader)) return false;
        if (!reader.Trail().empty()) after_ = TChunkBytes(reader.Trail());
        NoteWritten(reader.OutputFrames());
        if (input_.tailInStream) reader.SkipRest();
        if (input_.tailInStream && reader.EndedEarly()) result_.missingBytes += input_.dataBytes - reader.BytesRead();
        bool tailRead = reader.Fault().failure == TDataFailure::NoFailure &&
                        (!input_.tailInStream || reader.EndedEarly() || ReadTail());
        if (!tailRead) readFault_ = reader.Fault().failure != TDataFailure::NoFailure
                                        ? reader.Fault()
                                        : TReadFault{TDataFailure::ReadFailed, errno};
        return tailRead;
    }

    bool ReadTail() {
        TRiffChunks tail;
        bool read = ReadStreamTail(streams_.in, input_.dataBytes, tail);
        after_ = std::move(tail.after);
        return read;
    }

    void NoteWritten(std::uint64_t frames) {
        result_.framesWritten = frames;
        result_.dataBytesWritten = frames * layout_.frameBytes;
    }

    template <typename Reader>
    bool RunReading(Reader& reader) {
        auto task = [this, &reader](TSpace& space, TDataChunk& chunk) {
            reader.ReadInTask(chunk);
            if (input_.padBits == 0) return plan_.flow->Flow(space.get(), chunk);
            std::uint32_t bytes = SampleBytes(input_.coding);
            NarrowToValidBits(chunk.in.data(), chunk.in.size() / bytes, bytes, input_.padBits);
            plan_.flow->Flow(space.get(), chunk);
            WidenFromValidBits(chunk.out.data(), chunk.out.size() / bytes, bytes, input_.padBits, chunk.counts);
        };
        // No pool to start for a run of one chunk or none.
        if (plan_.threads <= 1 || reader.End() <= layout_.chunkFrames) {
            TInlineExecutor<decltype(task)> executor(task, plan_.flow->NewSpace());
            return RunChunks(reader, executor);
        }
        // A short file starts no more threads than it has chunks.
        std::uint64_t chunks = reader.End() / layout_.chunkFrames + (reader.End() % layout_.chunkFrames != 0);
        unsigned threads = unsigned(std::min<std::uint64_t>(plan_.threads, chunks));
        TPoolExecutor executor(threads, plan_.chunksPerThread, *plan_.flow, task, layout_.InBytes(layout_.chunkFrames),
                               layout_.chunkFrames * layout_.frameBytes);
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
            bool awaitsData = false;
            while (submitted < reader.End() && nextSubmit - nextWrite < executor.Capacity() &&
                   !reader.RestIsSilence()) {
                // Before the reader waits for more of its input, all it gave is written.
                awaitsData = nextSubmit != nextWrite && reader.WouldWait();
                if (awaitsData) break;
                TDataChunk& chunk = executor.Slot(nextSubmit);
                chunk.firstFrame = submitted;
                chunk.frames = std::min<std::uint64_t>(layout_.chunkFrames, reader.End() - submitted);
                chunk.fault = {};
                reader.ReadInOrder(chunk);
                if (chunk.fault.failure != TDataFailure::NoFailure) {
                    readFault_ = chunk.fault;
                    return false;
                }
                if (chunk.frames == 0) break;
                ++nextSubmit;
                submitted += chunk.frames;
                executor.Submit(chunk);
            }
            if (nextWrite == nextSubmit) break;
            do {
                if (!WriteFinished(executor, executor.Slot(nextWrite++), written)) return false;
            } while (awaitsData && nextWrite != nextSubmit);
        }
        return WriteSilence(reader.OutputFrames() - written, executor.Slot(0));
    }

    template <typename Executor>
    bool WriteFinished(Executor& executor, TDataChunk& chunk, std::uint64_t& written) {
        executor.WaitFinished(chunk);
        if (chunk.fault.failure != TDataFailure::NoFailure) {
            readFault_ = chunk.fault;
            return false;
        }
        if (!WriteChunk(chunk)) return false;
        written += chunk.frames;
        return true;
    }

    bool WriteChunk(const TDataChunk& chunk) {
        Advance(chunk.frames);
        result_.clipped += chunk.counts.clipped;
        result_.aboveFullScale += chunk.counts.aboveFullScale;
        result_.peakOver = std::max(result_.peakOver, chunk.counts.peakOver);
        return writer_->Append(chunk.out.data(), chunk.out.size());
    }

    // Frames of silence through the filter: silence, or silence clipped from NaN.
    bool WriteSilence(std::uint64_t frames, TDataChunk& buffer) {
        std::uint64_t clippedPerFrame = plan_.silenceClippedChannels;
        if (layout_.silence == 0 && writer_->CanAppendHole()) {
            Advance(frames);
            result_.clipped += frames * clippedPerFrame;
            return writer_->AppendHole(frames * layout_.frameBytes);
        }
        std::uint64_t stepBytes = std::uint64_t(layout_.stepFrames) * layout_.frameBytes;
        std::uint64_t piece = std::max<std::uint64_t>(layout_.chunkFrames, kSilencePieceBytes / stepBytes * layout_.stepFrames);
        buffer.out.assign(std::size_t(std::min(piece, frames)) * layout_.frameBytes, layout_.silence);
        for (std::uint64_t done = 0; done < frames;) {
            std::uint64_t n = std::min(piece, frames - done);
            Advance(n);
            result_.clipped += n * clippedPerFrame;
            if (!writer_->Append(buffer.out.data(), std::size_t(n) * layout_.frameBytes)) return false;
            done += n;
        }
        return true;
    }

    // The progress after this many more output frames.
    void Advance(std::uint64_t frames) {
        if (frames == 0) return;
        framesDone_ += frames;
        if (plan_.progress == TDataProgress::PerStep) {
            for (std::uint64_t step = 0; step < frames / layout_.stepFrames; ++step) {
                progress_ = progress_ + plan_.stepShare;
                if (draw_) draw_(progress_);
            }
            return;
        }
        std::uint64_t stated = statedFrames_.value_or(0) * layout_.frameBytes;
        if (stated == 0) return;
        double share = double(kDataProgressPercent) * double(framesDone_ * layout_.frameBytes) / double(stated);
        progress_ = (100 - kDataProgressPercent) + std::min<double>(kDataProgressPercent, share);
        if (draw_) draw_(progress_);
    }

    const TWaveInput& input_;
    TDataStreams streams_;
    const TDataPlan& plan_;
    const TProgressDraw& draw_;
    TLayout layout_;
    std::optional<std::uint64_t> statedFrames_;
    TDataResult result_;
    // The chunks behind the data: the input's, or those its stream holds behind the data.
    TChunkBytes after_ = input_.chunks.after;
    TChunkBytes head_;
    double progress_ = 100 - kDataProgressPercent;
    std::uint64_t framesDone_ = 0;
    TOutputWriter* writer_ = nullptr;
    TReadFault readFault_;
};

}  // namespace

TDataResult RunDataPhase(const TWaveInput& input, const TDataStreams& streams, const TDataPlan& plan,
                         const TProgressDraw& draw) {
    TDataRun run(input, streams, plan, draw);
    return run.Run();
}
