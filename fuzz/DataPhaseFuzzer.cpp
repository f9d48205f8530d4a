// Differential fuzzing of the data phase: one format, one set of taps and
// one input (DataPhaseInput.h says how the bytes choose them), run by
// ProcessData in a dozen ways drawn from the input: 1 to 8 threads, chunks
// of 1, 2, 3, 7 or the default number of blocks, every kernel this
// processor has, the input as a regular file (read at its places) or a
// pipe (read in order), the output as a regular file or a pipe. Every way
// must give the bytes, the progress values and the counts of the plainest
// one: one thread, default chunks, the portable kernel, file in and file
// out. Small chunks put the 63 frames of history across chunk edges, a
// declared size past the bytes held makes the silent tail, and one more
// run onto a full device must stop and say it failed.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "DataPhaseInput.h"
#include "ClassicRun.h"
#include "FilterDesign.h"
#include "JobView.h"
#include "OutputFile.h"
#include "FuzzInput.h"
#include "ResponseCurve.h"
#include "WaveHeader.h"

namespace {

using namespace dataphase;
using TBytes = std::vector<std::uint8_t>;

constexpr int kVariants = 12;
// Weighted to the small counts and chunks, with which the ring of chunks in
// flight wraps within the few blocks an input holds.
constexpr unsigned kThreadChoices[] = {1, 1, 2, 2, 2, 3, 3, 4, 5, 6, 7, 8};
constexpr std::uint64_t kChunkChoices[] = {1, 1, 1, 2, 3, 7, 0};
constexpr TKernelIsa kAllIsas[] = {TKernelIsa::Portable, TKernelIsa::Sse2, TKernelIsa::Avx2, TKernelIsa::Avx512};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "tavrelle data-phase fuzz: %s\n", what);
    __builtin_trap();
}

void Require(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// What one variant of the run gave.
struct TOutcome {
    TBytes bytes;
    std::vector<double> progress;
    std::uint64_t clipped = 0, aboveFullScale = 0;
};

class TProgressView : public TJobView {
public:
    explicit TProgressView(std::vector<double>& progress) : progress_(progress) {}
    void PreparePainter() override { Fail("the data phase prepared the painter"); }
    void DrawProgress(double value) override { progress_.push_back(value); }
    void ReleasePainter() override { Fail("the data phase released the painter"); }
    void ShowWarning(const char*) override { Fail("the data phase showed a warning"); }
    void ShowDataFormat(const std::string&) override { Fail("the data phase showed a format line"); }
    void CloseView() override { Fail("the data phase closed the view"); }

private:
    std::vector<double>& progress_;
};

// The case the input describes, the same for every variant.
struct TCase {
    WaveHeader header;
    double taps[kGridPoints] = {};
    TBytes file;  // header, then the samples held, then bytes that are not data
    std::uint64_t inputDataBytes = UINT64_MAX;
    TRiffChunks chunks;
};

std::uint8_t At(const std::uint8_t* data, std::size_t size, std::size_t at) { return at < size ? data[at] : 0; }

double TapFromByte(double designed, std::uint8_t b) {
    constexpr double kSpecials[] = {std::numeric_limits<double>::quiet_NaN(),  std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::max(),
                                    -std::numeric_limits<double>::max(),       std::numeric_limits<double>::denorm_min(),
                                    1e-300,                                    -std::numeric_limits<double>::quiet_NaN()};
    switch (b >> 4) {
        case 10: return -designed;
        case 11: return designed * 1e300;
        case 12: return designed * 64.0;
        case 13: return (b & 1) ? -0.0 : 0.0;
        case 14: return (b & 15) / 4.0 - 2.0;
        case 15: return kSpecials[b & 7];
        default: return designed;  // most taps stay as designed
    }
}

void MakeTaps(const std::uint8_t* data, std::size_t size, double (&taps)[kGridPoints]) {
    auto design = std::make_unique<TClassicDesign>();
    TBandLevels levels;
    for (std::size_t band = 0; band < kLevelBytes; ++band) levels[band] = LevelFromByte(At(data, size, kLevelsAt + band));
    BuildResponseCurve(design->curve, kSampleRates[At(data, size, kRateAt) % kSampleRates.size()], levels);
    DesignFilter(design->curve, design->impulse, design->taps);
    std::copy(std::begin(design->taps), std::end(design->taps), taps);
    switch (TTapSource(At(data, size, kTapSourceAt) % std::uint8_t(TTapSource::Count))) {
        case TTapSource::PerByte:
            for (int k = 0; k < kTapCount; ++k) taps[k] = TapFromByte(taps[k], At(data, size, kTapBytesAt + k));
            break;
        case TTapSource::Huge:
            for (int k = 0; k < kTapCount; ++k) taps[k] *= (k % 3 == 0 ? -1e305 : 1e304);
            break;
        default: break;
    }
}

std::uint32_t DeclaredSize(std::uint8_t shapeByte, std::uint16_t remainder, std::uint64_t held, std::uint64_t blockBytes) {
    std::uint64_t silentBlocks = std::min(kSilentBlocks[shapeByte & 7], kMaxSilentBytes / blockBytes);
    switch (TSizeShape((shapeByte >> 3) % std::uint8_t(TSizeShape::Count))) {
        case TSizeShape::HeldThenPartial: return std::uint32_t(held + silentBlocks * blockBytes + remainder % blockBytes);
        case TSizeShape::FewerThanHeld: return std::uint32_t(held - remainder % (held + 1));
        default: return std::uint32_t(held + silentBlocks * blockBytes);
    }
}

TCase MakeCase(const std::uint8_t* data, std::size_t size) {
    TCase c;
    TSampleCoding coding = kCodings[At(data, size, kCodingAt) % kCodings.size()];
    std::uint16_t channels = std::uint16_t(1 + At(data, size, kChannelsAt) % kMaxFuzzChannels);
    std::uint16_t bits = std::uint16_t(SampleBytes(coding) * 8);
    std::uint64_t blockBytes = std::uint64_t(kBlockFrames) * SampleBytes(coding) * channels;
    std::size_t offered = size > kSamplesAt ? size - kSamplesAt : 0;
    std::uint64_t held = std::min<std::uint64_t>(offered, kMaxHeldBlocks * blockBytes);
    std::uint16_t remainder = std::uint16_t(At(data, size, kRemainderAt) | At(data, size, kRemainderAt + 1) << 8);
    std::uint32_t declared = DeclaredSize(At(data, size, kSizeAt), remainder, held, blockBytes);

    c.header = CanonicalWaveHeader(bits, channels, 44100, declared);
    if (coding == TSampleCoding::Float32 || coding == TSampleCoding::Float64) c.header.formatTag = kFloatFormatTag;
    Require(SampleCodingOf(c.header) == coding, "the harness made a header of another coding");
    MakeTaps(data, size, c.taps);

    std::uint8_t layout = At(data, size, kLayoutAt);
    std::uint8_t raw[kWaveHeaderBytes];
    EncodeWaveHeader(c.header, raw);
    c.file.assign(raw, raw + kWaveHeaderBytes);
    if (held > 0) c.file.insert(c.file.end(), data + kSamplesAt, data + kSamplesAt + held);
    if (layout & kPastDataBit) {
        // The data chunk ends inside the bytes held; what follows must not be read.
        c.inputDataBytes = held * ((layout >> 2) & 7) / 8;
        c.file.insert(c.file.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
    }
    if (layout & kChunksKeptBit) {
        c.chunks.before = TChunkBytes({'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
        c.chunks.after = TChunkBytes({'j', 'u', 'n', 'k', 2, 0, 0, 0, 0xAB, 0xCD});
    }
    return c;
}

enum class TEnd : std::uint8_t { File, Pipe };

struct TVariant {
    TEngineOptions options;
    TEnd input = TEnd::File, output = TEnd::File;
};

// An anonymous regular file holding the bytes, standing at its start.
std::FILE* RegularFileWith(const TBytes& bytes) {
    int fd = memfd_create("tavrelle-fuzz", MFD_CLOEXEC);
    Require(fd >= 0, "no memfd");
    Require(write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()), "memfd write");
    Require(lseek(fd, 0, SEEK_SET) == 0, "memfd seek");
    std::FILE* f = fdopen(fd, "r+b");
    Require(f != nullptr, "memfd stream");
    return f;
}

TBytes ContentsOf(std::FILE* f) {
    Require(std::fflush(f) == 0, "flushing the output");
    struct stat info;
    Require(fstat(fileno(f), &info) == 0, "output size");
    TBytes bytes(std::size_t(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(fileno(f), bytes.data() + got, bytes.size() - got, off_t(got));
        Require(n > 0, "reading the output back");
        got += std::size_t(n);
    }
    return bytes;
}

// A pipe whose write end a thread fills with the bytes; it stops once
// the reader has closed its end.
class TPipeFeeder {
public:
    explicit TPipeFeeder(const TBytes& bytes) {
        int ends[2];
        Require(pipe2(ends, O_CLOEXEC) == 0, "no pipe");
        readEnd_ = ends[0];
        thread_ = std::thread([fd = ends[1], &bytes] {
            for (std::size_t done = 0; done < bytes.size();) {
                ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += std::size_t(n);
            }
            close(fd);
        });
    }
    ~TPipeFeeder() { thread_.join(); }
    int ReadEnd() const { return readEnd_; }

private:
    int readEnd_;
    std::thread thread_;
};

// A pipe whose read end a thread drains into bytes until the writer closes.
class TPipeDrain {
public:
    explicit TPipeDrain(TBytes& bytes) {
        int ends[2];
        Require(pipe2(ends, O_CLOEXEC) == 0, "no pipe");
        writeEnd_ = ends[1];
        thread_ = std::thread([fd = ends[0], &bytes] {
            std::uint8_t piece[16384];
            ssize_t n;
            // libFuzzer's timer signal has no SA_RESTART: a read it cuts short is made again.
            while ((n = read(fd, piece, sizeof piece)) > 0 || (n < 0 && errno == EINTR))
                if (n > 0) bytes.insert(bytes.end(), piece, piece + n);
            close(fd);
        });
    }
    void Join() { thread_.join(); }
    ~TPipeDrain() {
        if (thread_.joinable()) thread_.join();
    }
    int WriteEnd() const { return writeEnd_; }

private:
    int writeEnd_;
    std::thread thread_;
};

// The case's input open as the variant says, standing at the first data
// byte, and what the data phase is told of it; the feeder, if any, is the
// caller's to outlive it.
struct TReading {
    TInputFile in;
    TWaveInput input;
};

TReading Reading(const TCase& c, TEnd input, std::unique_ptr<TPipeFeeder>& feeder) {
    TReading reading;
    if (input == TEnd::Pipe) {
        feeder = std::make_unique<TPipeFeeder>(c.file);
        reading.in = TInputFile(fdopen(feeder->ReadEnd(), "rb"));
    } else {
        reading.in = TInputFile(RegularFileWith(c.file));
    }
    Require(bool(reading.in), "no input stream");
    WaveHeader header;
    Require(ReadWaveHeader(reading.in.stream(), header), "the input's header");
    reading.input = DescribeCanonicalInput(header);
    reading.input.readableBytes = c.inputDataBytes;
    reading.input.chunks = c.chunks;
    return reading;
}

TProgressDraw DrawOn(TJobView& view) {
    return [&view](double progress) { view.DrawProgress(progress); };
}

TOutcome Run(const TCase& c, const TVariant& v) {
    TOutcome outcome;
    std::unique_ptr<TPipeFeeder> feeder;
    std::unique_ptr<TPipeDrain> drain;
    TReading reading = Reading(c, v.input, feeder);
    std::unique_ptr<TOutputFile> out;
    if (v.output == TEnd::Pipe) {
        drain = std::make_unique<TPipeDrain>(outcome.bytes);
        out = std::make_unique<TOutputFile>(fdopen(drain->WriteEnd(), "wb"));
    } else {
        out = std::make_unique<TOutputFile>(RegularFileWith({}));
    }
    Require(out->stream() != nullptr, "no output stream");
    TProgressView view(outcome.progress);

    TDataResult result = ProcessData(reading.input, {reading.in.stream(), out->stream()}, c.taps, v.options, DrawOn(view));
    Require(result.Written(), "the data phase failed to write");
    reading.in = {};  // the feeder's writes end here
    if (v.output == TEnd::File) outcome.bytes = ContentsOf(out->stream());
    out = nullptr;  // the drain sees the end here
    if (drain) drain->Join();
    outcome.clipped = result.clipped;
    outcome.aboveFullScale = result.aboveFullScale;
    return outcome;
}

// An output that takes no byte: the run stops at the failed write, with
// chunks still in flight on a pool, and says so. Unbuffered, the header's
// write fails; through a small buffer, the first write of more than it holds.
void RequireFailureOnFullDevice(const TCase& c, const TVariant& v, bool unbuffered, std::size_t outputBytes) {
    char buffer[256];
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) return;  // a system without one
    Require(std::setvbuf(full, unbuffered ? nullptr : buffer, unbuffered ? _IONBF : _IOFBF, sizeof buffer) == 0,
            "the full device's buffer");
    std::unique_ptr<TPipeFeeder> feeder;
    TReading reading = Reading(c, v.input, feeder);
    auto out = std::make_unique<TOutputFile>(full);
    std::vector<double> progress;
    TProgressView view(progress);
    TDataResult result = ProcessData(reading.input, {reading.in.stream(), full}, c.taps, v.options, DrawOn(view));
    bool written = result.Written();
    Require(written || result.failure == TDataFailure::WriteFailed, "a failure other than the write's");
    Require(!written || (!unbuffered && outputBytes <= sizeof buffer), "a full device took the output");
    reading.in = {};
    out = nullptr;  // closed while the buffer lives
}

bool SameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void RequireSame(const TOutcome& reference, const TOutcome& other, const TVariant& v) {
    if (other.bytes == reference.bytes && SameDoubles(other.progress, reference.progress) &&
        other.clipped == reference.clipped && other.aboveFullScale == reference.aboveFullScale)
        return;
    std::fprintf(stderr,
                 "variant: %u threads, chunks of %llu blocks, isa %d, %s in, %s out\n"
                 "bytes %zu / %zu, progress %zu / %zu, clipped %llu / %llu, above full scale %llu / %llu\n",
                 v.options.threads, static_cast<unsigned long long>(v.options.chunkBlocks), int(v.options.isa),
                 v.input == TEnd::Pipe ? "pipe" : "file", v.output == TEnd::Pipe ? "pipe" : "file",
                 other.bytes.size(), reference.bytes.size(), other.progress.size(), reference.progress.size(),
                 static_cast<unsigned long long>(other.clipped), static_cast<unsigned long long>(reference.clipped),
                 static_cast<unsigned long long>(other.aboveFullScale),
                 static_cast<unsigned long long>(reference.aboveFullScale));
    Fail("a variant differs from the one-thread file run");
}

// What holds of the plainest run whatever the engine does inside: one
// progress value per declared block, the whole output written, the kept
// chunks behind the data.
void RequirePlausible(const TCase& c, const TOutcome& reference) {
    Require(reference.progress.size() == BlockCount(c.header), "one progress value per block");
    const TBytes after = c.chunks.after.Whole();
    std::uint64_t data = OutputDataBytes(c.header);
    Require(reference.bytes.size() >= data + after.size(), "output size");
    Require(std::equal(after.begin(), after.end(), reference.bytes.end() - std::ptrdiff_t(after.size())),
            "the chunks after the data");
    if (!c.chunks.Kept()) Require(reference.bytes.size() == kWaveHeaderBytes + data, "output size");
}

std::uint64_t SplitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// The variants to compare, from the prefix alone, so that mutating the
// samples keeps them: first one per kernel this processor has, the rest
// drawn freely.
std::vector<TVariant> ChooseVariants(const std::uint8_t* data, std::size_t size) {
    std::uint64_t state = 0;
    for (std::size_t i = 0; i < kTapBytesAt; ++i) state = state * 257 + At(data, size, i);
    std::vector<TKernelIsa> isas;
    for (TKernelIsa isa : kAllIsas)
        if (IsKernelIsaAvailable(isa)) isas.push_back(isa);
    std::vector<TVariant> variants(kVariants);
    for (int n = 0; n < kVariants; ++n) {
        TVariant& v = variants[n];
        std::uint64_t r = SplitMix(state);
        v.options.threads = kThreadChoices[r % std::size(kThreadChoices)];
        v.options.chunkBlocks = kChunkChoices[(r >> 8) % std::size(kChunkChoices)];
        v.options.isa = std::size_t(n) < isas.size() ? isas[n] : isas[(r >> 16) % isas.size()];
        v.input = (r >> 24) & 1 ? TEnd::Pipe : TEnd::File;
        v.output = (r >> 25) & 1 ? TEnd::Pipe : TEnd::File;
    }
    return variants;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A pipe's reader may close before its feeder is done.
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSamplesAt) return 0;
    TCase c = MakeCase(data, size);
    TVariant plainest;
    plainest.options.isa = TKernelIsa::Portable;
    TOutcome reference = Run(c, plainest);
    RequirePlausible(c, reference);
    std::vector<TVariant> variants = ChooseVariants(data, size);
    for (const TVariant& v : variants) RequireSame(reference, Run(c, v), v);
    RequireFailureOnFullDevice(c, variants.back(), At(data, size, kVariantSeedAt) & 1, reference.bytes.size());
    return 0;
}
