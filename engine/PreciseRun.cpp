// Chunks of whole convolution hops, read in order on the caller's thread
// with the filter's reach of input on each side, filtered on a pool and
// written in order. The hops sit at the same frames whatever the chunking,
// so every output sample is the same sum for any thread count.
#include "PreciseRun.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "ChunkPool.h"
#include "EngineSizes.h"
#include "FftConvolver.h"
#include "OutputWriter.h"
#include "SampleKernel.h"
#include "SampleValues.h"

namespace {

constexpr std::size_t kChunkInputBytes = 256 * 1024;
// Workspaces and chunks in flight of all threads together.
constexpr std::size_t kMemoryBudget = 40u << 20;
constexpr unsigned kChunksPerThread = 2;
// Frames wider than this (many channels, wide samples) take a transform of
// half the size: a chunk's input and output are then half as large.
constexpr std::size_t kWideFrameBytes = 16;
constexpr std::size_t kWideSizePerFilter = 2;
constexpr std::size_t kWideSmallestSize = 1024;

std::size_t WideTransformSize(std::size_t taps) {
    std::size_t n = kWideSmallestSize;
    while (n < kWideSizePerFilter * taps) n *= 2;
    return n;
}

using samplevalues::TFloat32;
using samplevalues::TFloat64;
// The precise design rounds to nearest.
using TUnsigned8 = samplevalues::TUnsigned8<samplevalues::TRounded>;
template <int Bytes>
using TSigned = samplevalues::TSigned<Bytes, samplevalues::TRounded>;

struct TChunk {
    std::vector<std::uint8_t> in;  // the reach before the chunk, its hops, the reach behind
    std::vector<std::uint8_t> out;
    std::uint64_t frames = 0;      // outputs the chunk holds (its last hop may be cut)
    TFilterCounts counts;
    bool finished = false;
};

// One channel of every hop of a chunk through the convolver.
struct TThreadSpace;
using TChunkFilter = void (*)(const TFftConvolver&, TThreadSpace&, TChunk&, unsigned channels);

// The integer codings whose rounded values fit 32 bits: their range, and
// what is added to a value to store it.
template <typename Coding>
struct TNarrowInteger {
    static constexpr bool kIs = false;
};
template <>
struct TNarrowInteger<TUnsigned8> {
    static constexpr bool kIs = true;
    static constexpr std::int32_t kLo = -128, kHi = 127, kStoredZero = 128;
};
template <int Bytes>
    requires(Bytes <= 3)
struct TNarrowInteger<TSigned<Bytes>> {
    static constexpr bool kIs = true;
    static constexpr std::int32_t kLo = std::int32_t(TSigned<Bytes>::kLo), kHi = std::int32_t(TSigned<Bytes>::kHi),
                                  kStoredZero = 0;
};

// Halves away from zero, as the rounding rule does, for values below 2^51
// in size: the size's nearest (ties to even) by adding and taking away
// 1.5 * 2^52, a tie moved up, the sign put back. Any value too large for it
// comes out as large, with its sign, or as NaN.
inline double RoundedHalfAway(double value) {
    constexpr double kNearestInteger = 6755399441055744.0;
    double size = std::fabs(value);
    double nearest = (size + kNearestInteger) - kNearestInteger;
    double up = size - nearest == 0.5 ? 1.0 : 0.0;
    return std::copysign(nearest + up, value);
}

// Replaces each value by prepared(value), which also says (1 or 0) whether
// the value is left to the coding's Write; true when none is. The count is
// kept in lane sums, so the compiler vectorises the loop.
template <typename Prepared>
bool PrepareEach(double* __restrict values, std::size_t count, Prepared prepared) {
    constexpr std::size_t kLanes = 4;
    double outside[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (std::size_t lane = 0; lane < kLanes; ++lane) outside[lane] += prepared(values[i + lane]);
    for (; i < count; ++i) outside[0] += prepared(values[i]);
    return outside[0] + outside[1] + outside[2] + outside[3] == 0.0;
}

template <typename Coding>
constexpr bool kIsFloat = std::is_same_v<Coding, TFloat32> || std::is_same_v<Coding, TFloat64>;
// Codings whose values in range are stored without the coding's Write.
template <typename Coding>
constexpr bool kStoresPlain = TNarrowInteger<Coding>::kIs || kIsFloat<Coding>;

// Makes a hop of one channel's outputs ready to store: integers rounded.
// True when every value is stored as it is, neither held nor counted.
template <typename Coding>
bool Prepare(double* filtered, std::size_t count) {
    if constexpr (TNarrowInteger<Coding>::kIs) {
        return PrepareEach(filtered, count, [](double& value) {
            value = RoundedHalfAway(value);
            return ((value >= TNarrowInteger<Coding>::kLo) & (value <= TNarrowInteger<Coding>::kHi)) ? 0.0 : 1.0;
        });
    } else if constexpr (kIsFloat<Coding>) {
        using TFloat = std::conditional_t<std::is_same_v<Coding, TFloat32>, float, double>;
        // Not finite (NaN too) fails the comparison.
        return PrepareEach(filtered, count,
                           [](double& value) { return std::fabs(TFloat(value)) <= TFloat(1) ? 0.0 : 1.0; });
    }
    return false;
}

// A prepared value that stores as it is.
template <typename Coding>
void StorePlain(double value, std::uint8_t* at) {
    if constexpr (std::is_same_v<Coding, TFloat32>) {
        float v = float(value);
        std::memcpy(at, &v, 4);
    } else if constexpr (std::is_same_v<Coding, TFloat64>) {
        std::memcpy(at, &value, 8);
    } else {
        std::int32_t v = std::int32_t(value) + TNarrowInteger<Coding>::kStoredZero;
        if constexpr (Coding::kBytes == 1) *at = std::uint8_t(v);
        if constexpr (Coding::kBytes == 2) {
            std::int16_t narrow = std::int16_t(v);
            std::memcpy(at, &narrow, 2);
        }
        if constexpr (Coding::kBytes == 3) samplevalues::StoreLittleEndian<3>(std::uint64_t(v), at);
    }
}

// Prepared hops of every channel into the chunk's frames, each frame written once.
template <typename Coding, unsigned Channels>
void InterleaveFixed(double* const* outputs, std::size_t count, std::uint8_t* __restrict out) {
    const double* __restrict first = outputs[0];
    const double* __restrict second = Channels > 1 ? outputs[1] : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        StorePlain<Coding>(first[i], out + i * Channels * Coding::kBytes);
        if constexpr (Channels > 1) StorePlain<Coding>(second[i], out + (i * Channels + 1) * Coding::kBytes);
    }
}

template <typename Coding>
void Interleave(double* const* outputs, std::size_t count, unsigned channels, std::uint8_t* out) {
    if (channels == 1) return InterleaveFixed<Coding, 1>(outputs, count, out);
    if (channels == 2) return InterleaveFixed<Coding, 2>(outputs, count, out);
    const std::size_t step = channels * Coding::kBytes;
    for (std::size_t i = 0; i < count; ++i)
        for (unsigned c = 0; c < channels; ++c) StorePlain<Coding>(outputs[c][i], out + i * step + c * Coding::kBytes);
}

// A prepared hop of one channel into the chunk, a value outside the range
// (or NaN) held and counted by the coding as the value itself would be.
template <typename Coding>
void WriteOutputs(const double* prepared, std::size_t count, std::uint8_t* out, std::size_t step, TFilterCounts& counts) {
    if constexpr (TNarrowInteger<Coding>::kIs) {
        using TRange = TNarrowInteger<Coding>;
        for (std::size_t i = 0; i < count; ++i) {
            double rounded = prepared[i];
            if (rounded >= TRange::kLo && rounded <= TRange::kHi)
                StorePlain<Coding>(rounded, out + i * step);
            else
                Coding::Write(rounded, out + i * step, counts);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) Coding::Write(prepared[i], out + i * step, counts);
}

// A sample's value as Coding::Read gives it, by one load of the host's
// (little-endian) layout, which the compiler can vectorise.
template <typename Coding>
double SampleAt(const std::uint8_t* p) {
    if constexpr (Coding::kBytes == 3) {
        return Coding::Read(p);
    } else {
        using TStored = std::conditional_t<
            std::is_same_v<Coding, TFloat32>, float,
            std::conditional_t<std::is_same_v<Coding, TFloat64>, double,
                               std::conditional_t<Coding::kBytes == 1, std::uint8_t,
                                                  std::conditional_t<Coding::kBytes == 2, std::int16_t, std::int32_t>>>>;
        TStored v;
        std::memcpy(&v, p, sizeof v);
        if constexpr (Coding::kBytes == 1) return double(int(v) - 128);
        return double(v);
    }
}

// Every channel of a segment's frames into a segment of its own, each frame read once.
template <typename Coding, unsigned Channels>
void DeinterleaveFixed(const std::uint8_t* __restrict in, std::size_t frames, double* const* segments) {
    double* __restrict first = segments[0];
    double* __restrict second = Channels > 1 ? segments[1] : nullptr;
    for (std::size_t i = 0; i < frames; ++i) {
        first[i] = SampleAt<Coding>(in + i * Channels * Coding::kBytes);
        if constexpr (Channels > 1) second[i] = SampleAt<Coding>(in + (i * Channels + 1) * Coding::kBytes);
    }
}

template <typename Coding>
void Deinterleave(const std::uint8_t* in, std::size_t frames, unsigned channels, double* const* segments) {
    if (channels == 1) return DeinterleaveFixed<Coding, 1>(in, frames, segments);
    if (channels == 2) return DeinterleaveFixed<Coding, 2>(in, frames, segments);
    const std::size_t step = channels * Coding::kBytes;
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) segments[c][i] = SampleAt<Coding>(in + i * step + c * Coding::kBytes);
}

// A thread's transform workspace and one segment for each channel, filtered in place.
struct TThreadSpace {
    TFftConvolver::TWorkspace ws;
    std::vector<TFftConvolver::TSegment> segments;
    std::vector<double*> segmentStarts;
    std::vector<double*> outputStarts;  // each segment's filtered hop

    TThreadSpace(const TFftConvolver& conv, unsigned channels) : ws(conv.NewWorkspace()), outputStarts(channels) {
        for (unsigned c = 0; c < channels; ++c) {
            segments.push_back(conv.NewSegment());
            segmentStarts.push_back(segments.back().get());
        }
    }
};

template <typename Coding>
void FilterChunk(const TFftConvolver& conv, TThreadSpace& space, TChunk& chunk, unsigned channels) {
    const std::size_t hop = conv.Hop(), segment = conv.SegmentSize(), step = channels * Coding::kBytes;
    chunk.counts = {};
    for (std::size_t first = 0; first < chunk.frames; first += hop) {
        std::size_t outputs = std::min<std::size_t>(hop, std::size_t(chunk.frames - first));
        Deinterleave<Coding>(chunk.in.data() + first * step, segment, channels, space.segmentStarts.data());
        bool plain = true;
        for (unsigned c = 0; c < channels; ++c) {
            conv.Filter(space.segmentStarts[c], space.ws);
            space.outputStarts[c] = space.segmentStarts[c] + conv.OutputOffset();
            plain &= Prepare<Coding>(space.outputStarts[c], outputs);
        }
        std::uint8_t* out = chunk.out.data() + first * step;
        if constexpr (kStoresPlain<Coding>) {
            if (plain) {
                Interleave<Coding>(space.outputStarts.data(), outputs, channels, out);
                continue;
            }
        }
        for (unsigned c = 0; c < channels; ++c)
            WriteOutputs<Coding>(space.outputStarts[c], outputs, out + c * Coding::kBytes, step, chunk.counts);
    }
}

#if defined(__x86_64__)
// The same loops in AVX2, everything they call built into them. No FMA:
// the arithmetic is the baseline's, lane for lane.
template <typename Coding>
__attribute__((target("avx2"), flatten)) void FilterChunkAvx2(const TFftConvolver& conv, TThreadSpace& space,
                                                               TChunk& chunk, unsigned channels) {
    FilterChunk<Coding>(conv, space, chunk, channels);
}
#endif

template <typename Coding>
TChunkFilter ChunkFilterFor(TKernelIsa isa) {
#if defined(__x86_64__)
    if (isa == TKernelIsa::Avx2 && IsKernelIsaAvailable(isa)) return FilterChunkAvx2<Coding>;
#endif
    (void)isa;
    return FilterChunk<Coding>;
}

TChunkFilter ChunkFilterOf(TSampleCoding coding, TKernelIsa isa) {
    switch (coding) {
        case TSampleCoding::Unsigned8: return ChunkFilterFor<TUnsigned8>(isa);
        case TSampleCoding::Signed16: return ChunkFilterFor<TSigned<2>>(isa);
        case TSampleCoding::Signed24: return ChunkFilterFor<TSigned<3>>(isa);
        case TSampleCoding::Signed32: return ChunkFilterFor<TSigned<4>>(isa);
        case TSampleCoding::Float32: return ChunkFilterFor<TFloat32>(isa);
        case TSampleCoding::Float64: return ChunkFilterFor<TFloat64>(isa);
        case TSampleCoding::Unhandled: break;
    }
    return nullptr;
}

// Reads the input in order: each chunk gets the reach before it (silence
// before the first frame), its frames and the reach behind (silence past
// the last whole frame).
class TOrderedReader {
public:
    // sizeKnown: the input held all of dataBytes when the run began.
    TOrderedReader(std::FILE* in, std::uint64_t dataBytes, bool sizeKnown, std::size_t frameBytes, std::size_t reach,
                   std::uint8_t silence)
        : in_(in), dataLeft_(dataBytes), sizeKnown_(sizeKnown), frameBytes_(frameBytes), silence_(silence),
          carry_(2 * reach * frameBytes, silence) {
        ReadFrames(carry_.data() + reach * frameBytes, reach);
    }

    // False when no output frames are left; chunk.frames then is 0.
    bool Next(TChunk& chunk, std::size_t frames) {
        std::size_t carryBytes = carry_.size();
        chunk.in.resize(carryBytes + frames * frameBytes_);
        if (carryBytes > 0) std::memcpy(chunk.in.data(), carry_.data(), carryBytes);
        ReadFrames(chunk.in.data() + carryBytes, frames);
        if (carryBytes > 0) std::memcpy(carry_.data(), chunk.in.data() + frames * frameBytes_, carryBytes);
        std::uint64_t left = ended_ ? framesIn_ - std::min(framesIn_, framesOut_) : frames;
        chunk.frames = std::min<std::uint64_t>(frames, left);
        framesOut_ += chunk.frames;
        chunk.out.resize(std::size_t(chunk.frames) * frameBytes_);
        return chunk.frames > 0;
    }

    std::uint64_t FramesIn() const { return framesIn_; }
    std::uint64_t BytesRead() const { return bytesRead_; }
    bool EndedEarly() const { return endedEarly_; }
    // The read that failed, and why; None while every read held.
    TDataFailure Failure() const { return failure_; }
    int FailureError() const { return failureError_; }

private:
    void ReadFrames(std::uint8_t* at, std::size_t frames) {
        if (frames == 0) return;  // the reach of a single tap: nothing to read ahead
        std::size_t bytes = frames * frameBytes_;
        std::size_t wanted = ended_ ? 0 : std::size_t(std::min<std::uint64_t>(bytes, dataLeft_));
        std::size_t got = wanted ? std::fread(at, 1, wanted, in_) : 0;
        // A stream that ends early is its end; one that fails is not, nor a
        // file that holds less than it did when the run began.
        if (got < wanted && failure_ == TDataFailure::NoFailure && std::ferror(in_)) Fail(TDataFailure::ReadFailed, errno);
        if (got < wanted && failure_ == TDataFailure::NoFailure && sizeKnown_) Fail(TDataFailure::InputChanged, 0);
        dataLeft_ -= got;
        bytesRead_ += got;
        if (got < wanted) endedEarly_ = true;
        if (got < bytes) ended_ = true;
        std::uint64_t before = framesIn_;
        framesIn_ = bytesRead_ / frameBytes_;
        std::size_t whole = std::size_t(framesIn_ - before) * frameBytes_;
        std::memset(at + whole, silence_, bytes - whole);
    }

    void Fail(TDataFailure failure, int error) {
        failure_ = failure;
        failureError_ = error;
    }

    std::FILE* in_;
    std::uint64_t dataLeft_;
    bool sizeKnown_;
    TDataFailure failure_ = TDataFailure::NoFailure;
    int failureError_ = 0;
    std::size_t frameBytes_;
    std::uint8_t silence_;
    std::vector<std::uint8_t> carry_;  // the input around the next chunk's start
    std::uint64_t framesIn_ = 0, framesOut_ = 0, bytesRead_ = 0;
    bool ended_ = false, endedEarly_ = false;
};

class TPreciseRun {
public:
    TPreciseRun(const TWaveInput& input, const TDataStreams& streams, const std::vector<double>& taps,
                const TPreciseOptions& options, const TProgressDraw& draw)
        : input_(input),
          streams_(streams),
          draw_(draw),
          conv_(input.frameBytes > kWideFrameBytes ? TFftConvolver(taps, WideTransformSize(taps.size()), options.isa)
                                                   : TFftConvolver(taps, options.isa)),
          coding_(input.coding),
          channels_(input.channels),
          frameBytes_(input.frameBytes),
          filter_(ChunkFilterOf(coding_, options.isa)) {
        std::size_t hopBytes = std::max<std::size_t>(1, conv_.Hop() * frameBytes_);
        hops_ = options.chunkHops ? options.chunkHops : std::max<std::size_t>(1, kChunkInputBytes / hopBytes);
        std::size_t chunkBytes = (hops_ * conv_.Hop() * 2 + conv_.SegmentSize()) * frameBytes_;
        // A thread's spectrum and its segment for each channel.
        std::size_t workspaceBytes = conv_.SegmentSize() * sizeof(double) * (1 + channels_);
        std::size_t fitting = kMemoryBudget / (workspaceBytes + kChunksPerThread * chunkBytes);
        threads_ = unsigned(std::clamp<std::size_t>(fitting, 1, std::max(1u, options.threads)));
        if (!input.sizeUnstated) statedBytes_ = input.dataBytes / frameBytes_ * frameBytes_;
        result_.missingBytes = input.missingBytes;
    }

    TDataResult Run() {
        if (!filter_) return result_;
        std::vector<std::uint8_t> head = Head(statedBytes_, !input_.tailInStream);
        if (std::fwrite(head.data(), 1, head.size(), streams_.out) != head.size()) return Failed(TDataFailure::WriteFailed, errno);
        TOutputWriter writer(streams_.out, streams_.syncs);
        std::FILE* in = streams_.in;
        // A regular file in the default reading held its data when the run began.
        bool sizeKnown = input_.EndsWithInput() && !input_.tailInStream && !input_.sizeUnstated;
        TOrderedReader reader(in, input_.sizeUnstated ? UINT64_MAX : input_.dataBytes, sizeKnown, frameBytes_,
                              conv_.Reach(), SilenceByte(coding_));
        bool filtered = threads_ == 1 ? RunInline(reader, writer) : RunPooled(reader, writer);
        if (reader.Failure() != TDataFailure::NoFailure) return Failed(reader.Failure(), reader.FailureError());
        if (!filtered) return Failed(TDataFailure::WriteFailed, writer.Error());
        std::uint64_t dataBytes = reader.FramesIn() * frameBytes_;
        result_.framesWritten = reader.FramesIn();
        result_.dataBytesWritten = dataBytes;
        if (input_.tailInStream && reader.EndedEarly()) result_.missingBytes += input_.dataBytes - reader.BytesRead();
        if (input_.tailInStream && !reader.EndedEarly()) {
            TRiffChunks tail;
            bool read = ReadStreamTail(in, input_.dataBytes & 1u, tail);
            after_ = std::move(tail.after);
            if (!read) return Failed(TDataFailure::ReadFailed, errno);
        }
        const std::uint8_t pad = 0;
        bool written = (dataBytes % 2 == 0 || writer.Append(&pad, 1)) &&
                       (after_.empty() || writer.Append(after_.data(), after_.size())) && writer.Finish();
        if (!written || !Restate(writer, head, dataBytes)) return Failed(TDataFailure::WriteFailed, writer.Error());
        return result_;
    }

    TDataResult Failed(TDataFailure failure, int error) {
        result_.failure = failure;
        result_.error = error;
        return result_;
    }

private:
    // The head for these data bytes; the chunks behind the data stated when known.
    // A head stated again keeps the RF64 layout it was written in.
    std::vector<std::uint8_t> Head(std::optional<std::uint64_t> dataBytes, bool afterKnown, bool rf64 = false) const {
        std::optional<std::uint64_t> after;
        if (afterKnown) after = after_.size() + (dataBytes ? *dataBytes % 2 : 0);
        if (input_.chunks.Kept())
            return RiffOutputHead(input_.chunks, {dataBytes, after, std::uint32_t(frameBytes_), rf64});
        WaveHeader out = input_.header;
        std::uint64_t data = dataBytes.value_or(kUnstatedSize);
        out.dataSize = Saturated32(data);
        out.riffSize = Saturated32(36 + data + data % 2);
        std::uint8_t bytes[kWaveHeaderBytes];
        EncodeWaveHeader(out, bytes);
        return {bytes, bytes + kWaveHeaderBytes};
    }

    // A head written before the sizes were known states them where the
    // output lets it be written again and its layout stays the same.
    bool Restate(TOutputWriter& writer, const std::vector<std::uint8_t>& written, std::uint64_t dataBytes) const {
        return writer.RestateStart(written, Head(dataBytes, true, IsRf64Head(written)));
    }

    std::size_t ChunkFrames() const { return hops_ * conv_.Hop(); }

    bool Write(TOutputWriter& writer, const TChunk& chunk) {
        result_.clipped += chunk.counts.clipped;
        result_.aboveFullScale += chunk.counts.aboveFullScale;
        framesWritten_ += chunk.frames;
        if (statedBytes_ && *statedBytes_ > 0) {
            double share = double(kDataProgressPercent) * double(framesWritten_ * frameBytes_) / double(*statedBytes_);
            double progress = (100 - kDataProgressPercent) + std::min<double>(kDataProgressPercent, share);
            if (draw_) draw_(progress);
        }
        return writer.Append(chunk.out.data(), chunk.out.size());
    }

    bool RunInline(TOrderedReader& reader, TOutputWriter& writer) {
        TThreadSpace space(conv_, channels_);
        TChunk chunk;
        while (reader.Next(chunk, ChunkFrames())) {
            filter_(conv_, space, chunk, channels_);
            if (!Write(writer, chunk)) return false;
        }
        return true;
    }

    bool RunPooled(TOrderedReader& reader, TOutputWriter& writer) {
        std::vector<TChunk> slots(threads_ * kChunksPerThread);
        TChunkPool<TChunk, TThreadSpace> pool(
            threads_, [this] { return TThreadSpace(conv_, channels_); },
            [this](TThreadSpace& space, TChunk& chunk) { filter_(conv_, space, chunk, channels_); });
        std::size_t nextSubmit = 0, nextWrite = 0;
        bool more = true;
        while (true) {
            while (more && nextSubmit - nextWrite < slots.size()) {
                TChunk& chunk = slots[nextSubmit % slots.size()];
                more = reader.Next(chunk, ChunkFrames());
                if (!more) break;
                ++nextSubmit;
                pool.Submit(chunk);
            }
            if (nextWrite == nextSubmit) return true;
            TChunk& chunk = slots[nextWrite++ % slots.size()];
            pool.WaitFinished(chunk);
            if (!Write(writer, chunk)) return false;
        }
    }

    const TWaveInput& input_;
    TDataStreams streams_;
    const TProgressDraw& draw_;
    TDataResult result_;
    // The chunks behind the data: the input's, or those its stream holds behind the data.
    std::vector<std::uint8_t> after_ = input_.chunks.after;
    TFftConvolver conv_;
    TSampleCoding coding_;
    unsigned channels_;
    std::size_t frameBytes_;
    TChunkFilter filter_;
    std::size_t hops_ = 1;
    unsigned threads_ = 1;
    std::optional<std::uint64_t> statedBytes_;
    std::uint64_t framesWritten_ = 0;
};

}  // namespace

TDataResult ProcessPrecise(const TWaveInput& input, const TDataStreams& streams, const std::vector<double>& taps,
                           const TPreciseOptions& options, const TProgressDraw& draw) {
    TPreciseRun run(input, streams, taps, options, draw);
    return run.Run();
}
