#include "SoundFiles.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "OutputFile.h"
#include "RunReport.h"
#include "StandardStreams.h"

namespace {

struct TSoundType {
    const char* name;
    int format;  // major format, with the codec for the lossy ones
    std::vector<std::string> extensions;
    const char* label;
};

const std::vector<TSoundType>& SoundTypes() {
    static const std::vector<TSoundType> types = {
        {"wav", SF_FORMAT_WAV, {"wav", "wave"}, "WAVE"},
        {"flac", SF_FORMAT_FLAC, {"flac"}, "FLAC"},
        {"aiff", SF_FORMAT_AIFF, {"aif", "aiff", "aifc"}, "AIFF"},
        {"w64", SF_FORMAT_W64, {"w64"}, "Wave64"},
        {"caf", SF_FORMAT_CAF, {"caf"}, "CAF"},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {"ogg", "oga"}, "Ogg Vorbis"},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, {"opus"}, "Ogg Opus"},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {"mp3"}, "MP3"},
    };
    return types;
}

const TSoundType* TypeNamed(const std::string& name) {
    for (const TSoundType& type : SoundTypes())
        if (type.name == name) return &type;
    return nullptr;
}

std::string LowerExtension(const std::string& path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

const TSoundType* TypeOfExtension(const std::string& path) {
    std::string extension = LowerExtension(path);
    for (const TSoundType& type : SoundTypes())
        if (std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end())
            return &type;
    return nullptr;
}

bool IsLossy(int format) {
    int codec = format & SF_FORMAT_SUBMASK;
    return codec == SF_FORMAT_VORBIS || codec == SF_FORMAT_OPUS || codec == SF_FORMAT_MPEG_LAYER_III ||
           codec == SF_FORMAT_MPEG_LAYER_II || codec == SF_FORMAT_MPEG_LAYER_I;
}

double LossyLevel(int format) {
    int codec = format & SF_FORMAT_SUBMASK;
    return codec == SF_FORMAT_VORBIS ? kVorbisCompressionLevel
           : codec == SF_FORMAT_OPUS ? kOpusCompressionLevel
                                     : kMp3CompressionLevel;
}

// The type an input libsndfile reads is written as when nothing else is asked.
int OutputFormatOf(int inputFormat) {
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG) return inputFormat & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK);
    if (major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC || major == SF_FORMAT_W64 || major == SF_FORMAT_CAF)
        return major;
    return SF_FORMAT_FLAC;
}

struct TSoundCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using TSound = std::unique_ptr<SNDFILE, TSoundCloser>;

// The input, when it is a file that libsndfile reads (the WAVE reading
// has refused it). A pipe's bytes have gone to that reading: only a
// regular file is read again.
struct TSoundInput {
    TSound file;
    SF_INFO info{};
};

std::optional<TSoundInput> OpenSoundInput(const std::string& path) {
    struct stat status;
    if (IsStandardStream(path) || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    TSoundInput input;
    input.file.reset(sf_open(path.c_str(), SFM_READ, &input.info));
    if (!input.file) return std::nullopt;
    return input;
}

// Ours for the types --type names (the codec telling Vorbis from Opus), else libsndfile's.
const char* FormatLabel(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    for (const TSoundType& type : SoundTypes()) {
        int codec = type.format & SF_FORMAT_SUBMASK;
        if ((type.format & SF_FORMAT_TYPEMASK) == info.format && (codec == 0 || codec == (format & SF_FORMAT_SUBMASK)))
            return type.label;
    }
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "libsndfile";
}

// The WAVE coding that holds an input's samples exactly; lossy and other
// codings are decoded to 32-bit float.
int WaveSubtypeFor(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return SF_FORMAT_PCM_U8;
        case SF_FORMAT_PCM_16: return SF_FORMAT_PCM_16;
        case SF_FORMAT_PCM_24: return SF_FORMAT_PCM_24;
        case SF_FORMAT_PCM_32: return SF_FORMAT_PCM_32;
        case SF_FORMAT_DOUBLE: return SF_FORMAT_DOUBLE;
        default: return SF_FORMAT_FLOAT;
    }
}

bool IsIntegerSubtype(int subtype) {
    return subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 ||
           subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32;
}

// The coding an output holds the run's samples in: the same where it can,
// FLAC's widest (24-bit) for wider or float samples.
int OutputSubtype(int format, int waveSubtype, std::string& note) {
    int major = format & SF_FORMAT_TYPEMASK;
    if (IsLossy(format)) return format & SF_FORMAT_SUBMASK;
    bool eightBit = waveSubtype == SF_FORMAT_PCM_U8;
    if (major == SF_FORMAT_FLAC) {
        if (eightBit) return SF_FORMAT_PCM_S8;
        if (waveSubtype == SF_FORMAT_PCM_16 || waveSubtype == SF_FORMAT_PCM_24) return waveSubtype;
        note = "FLAC holds at most 24-bit integer samples: the output is 24-bit";
        return SF_FORMAT_PCM_24;
    }
    if (eightBit && (major == SF_FORMAT_AIFF || major == SF_FORMAT_CAF)) return SF_FORMAT_PCM_S8;
    return waveSubtype;
}

// The strings libsndfile carries (title, artist, album, ...), from one file to the other.
void CopyStrings(SNDFILE* from, SNDFILE* to) {
    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id)
        if (const char* text = sf_get_string(from, id)) sf_set_string(to, id, text);
}

// How the frames go from one file to the other: as integers when both
// hold integers (exact), float samples into FLAC's 24 bits by the rule the
// documentation states, else as doubles (exact for every float).
enum class TTransfer { Integers, FloatTo24, Doubles };

// Full scale is 2^23; nearest, ties to even; held within the 24 bits (a
// NaN, which no filtered output holds, as silence).
int FloatTo24(double x) {
    if (std::isnan(x)) return 0;
    double scaled = std::nearbyint(x * 8388608.0);
    return int(std::clamp(scaled, -8388608.0, 8388607.0)) * 256;
}

bool CopyFrames(SNDFILE* from, SNDFILE* to, int channels, TTransfer transfer) {
    constexpr sf_count_t kFrames = 4096;
    std::size_t count = std::size_t(kFrames * channels);
    std::vector<int> whole(transfer == TTransfer::Doubles ? 0 : count);
    std::vector<double> real(transfer == TTransfer::Integers ? 0 : count);
    for (;;) {
        sf_count_t got = transfer == TTransfer::Integers ? sf_readf_int(from, whole.data(), kFrames)
                                                         : sf_readf_double(from, real.data(), kFrames);
        if (got <= 0) return sf_error(from) == SF_ERR_NO_ERROR;
        if (transfer == TTransfer::FloatTo24)
            std::transform(real.begin(), real.begin() + got * channels, whole.begin(), FloatTo24);
        sf_count_t put = transfer == TTransfer::Doubles ? sf_writef_double(to, real.data(), got)
                                                        : sf_writef_int(to, whole.data(), got);
        if (put != got) return false;
    }
}

// An unnamed file for a run's WAVE data, gone with its descriptor.
int TemporaryFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
    std::string name = folder + "/tavrelle-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

struct TDescriptor {
    int fd = -1;
    ~TDescriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string SoundError(SNDFILE* file) { return sf_strerror(file); }

// The input's samples into a WAVE file, in the coding that holds them.
bool DecodeToWave(TSoundInput& input, int fd, std::string& why) {
    SF_INFO wave{};
    wave.samplerate = input.info.samplerate;
    wave.channels = input.info.channels;
    wave.format = SF_FORMAT_WAV | WaveSubtypeFor(input.info.format);
    TSound out(sf_open_fd(fd, SFM_WRITE, &wave, SF_FALSE));
    if (!out) return why = SoundError(nullptr), false;
    sf_command(out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    CopyStrings(input.file.get(), out.get());
    bool integers = IsIntegerSubtype(wave.format & SF_FORMAT_SUBMASK) && !IsLossy(input.info.format);
    if (!CopyFrames(input.file.get(), out.get(), wave.channels, integers ? TTransfer::Integers : TTransfer::Doubles)) return why = SoundError(input.file.get()), false;
    out.reset();
    return lseek(fd, 0, SEEK_SET) == 0 || (why = std::strerror(errno), false);
}

// The run's WAVE output into the output's format. formatRefused: the
// encoder cannot take this format at this rate or channel count, which no
// second try changes.
bool EncodeFromWave(int waveFd, int outFd, int format, std::string& note, std::string& why, bool& formatRefused) {
    if (lseek(waveFd, 0, SEEK_SET) != 0) return why = std::strerror(errno), false;
    SF_INFO wave{};
    TSound in(sf_open_fd(waveFd, SFM_READ, &wave, SF_FALSE));
    if (!in) return why = SoundError(nullptr), false;
    int waveSubtype = wave.format & SF_FORMAT_SUBMASK;
    SF_INFO info{};
    info.samplerate = wave.samplerate;
    info.channels = wave.channels;
    info.format = (format & SF_FORMAT_TYPEMASK) | OutputSubtype(format, waveSubtype, note);
    formatRefused = true;
    if (!sf_format_check(&info)) return why = "libsndfile cannot write this format at this rate and channel count", false;
    TSound out(sf_open_fd(outFd, SFM_WRITE, &info, SF_FALSE));
    formatRefused = !out && sf_error(nullptr) != SF_ERR_SYSTEM;
    if (!out) return why = SoundError(nullptr), false;
    if (IsLossy(format)) {
        double level = LossyLevel(format);
        sf_command(out.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    CopyStrings(in.get(), out.get());
    bool intoIntegers = IsIntegerSubtype(info.format & SF_FORMAT_SUBMASK);
    TTransfer transfer = !intoIntegers                   ? TTransfer::Doubles
                         : IsIntegerSubtype(waveSubtype) ? TTransfer::Integers
                                                         : TTransfer::FloatTo24;
    if (!CopyFrames(in.get(), out.get(), info.channels, transfer)) return why = SoundError(out.get()), false;
    int closed = sf_close(out.release());
    return closed == 0 || (why = sf_error_number(closed), false);
}

// The view of the inner runs: the painter and the view stay open for the
// encoding after them, the format line says what the input was, and the
// refusal of a file the WAVE reading does not know waits for libsndfile's.
class TFormatView : public TJobView {
public:
    explicit TFormatView(TJobView& view) : view_(view) {}
    void PreparePainter() override {}
    void DrawProgress(double progress) override { view_.DrawProgress(progress); }
    void ReleasePainter() override {}
    void ShowWarning(const char* text) override { ShowWarningWithReason(text, ""); }
    void ShowWarningWithReason(const char* text, const std::string& reason) override {
        if (text == kInputNotAudioWarning) held_ = reason;
        else view_.ShowWarningWithReason(text, reason);
    }
    void ShowDataFormat(const std::string& line) override { view_.ShowDataFormat(label_ + line); }
    void CloseView() override {}

    void Label(std::string label) { label_ = std::move(label); }
    void ForgetHeld() { held_.reset(); }
    void ShowHeld() {
        if (held_) view_.ShowWarningWithReason(kInputNotAudioWarning, *held_);
        held_.reset();
    }

private:
    TJobView& view_;
    std::string label_;
    std::optional<std::string> held_;
};

TRunResult Ended(TJobView& view, TRunResult result, const char* warning, const std::string& reason) {
    if (warning) {
        view.ShowWarningWithReason(warning, reason);
        result.written = false;
        result.warning = warning;
        result.reason = reason;
    }
    view.ReleasePainter();
    view.CloseView();
    return result;
}

// The format asked for the output: 0 for the tool's own WAVE, -1 when
// neither --type nor the name's extension says (the input's then).
int AskedOutputFormat(const TJobRequest& request, const TFormatChoice& choice) {
    const TSoundType* type = choice.type.empty() ? TypeOfExtension(request.outputPath) : TypeNamed(choice.type);
    if (!type) return -1;
    return type->format == SF_FORMAT_WAV ? 0 : type->format;
}

std::unique_ptr<TOutputFile> OpenFinalOutput(const TJobRequest& request, std::string& failedName) {
    failedName = request.outputPath;
    if (request.outputDescriptor >= 0) return TOutputFile::OnDescriptor(request.outputDescriptor, request.sync);
    std::string other;
    auto output = TOutputFile::Open(request.outputPath, request.sync, &other);
    if (!other.empty()) failedName = std::move(other);
    return output;
}

TRunResult EncodeOutput(TJobView& view, TRunResult result, const TJobRequest& request, int waveFd, int format,
                        const TFormatChoice& choice) {
    std::string failedName, note, why;
    errno = 0;
    auto output = OpenFinalOutput(request, failedName);
    if (!output) return Ended(view, result, kOutputNotOpenedWarning, FailureReason(errno, failedName));
    bool formatRefused = false;
    if (!EncodeFromWave(waveFd, fileno(output->stream()), format, note, why, formatRefused))
        return Ended(view, result, formatRefused ? kOutputFormatRefusedWarning : kOutputNotWrittenWarning,
                     FailureReason(why, request.outputPath));
    errno = 0;
    if (!output->Commit()) return Ended(view, result, kOutputNotWrittenWarning, FailureReason(errno, request.outputPath));
    if (!note.empty() && !choice.quiet) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
    return Ended(view, result, nullptr, "");
}


// The run from input (a WAVE file, or one libsndfile reads, decoded) to
// the output in format (0: the tool's own WAVE writing).
TRunResult RunInFormat(TJobView& view, TFormatView& inside, const TJobRequest& request, int format,
                       const TFormatChoice& choice, TSoundInput* input) {
    TJobRequest inner = request;
    TDescriptor waveIn, waveOut;
    if (input) {
        std::string why;
        errno = 0;
        if ((waveIn.fd = TemporaryFile()) < 0)
            return Ended(view, {}, kInputNotReadWarning, FailureReason(errno, request.inputPath));
        if (!DecodeToWave(*input, waveIn.fd, why))
            return Ended(view, {}, kInputNotReadWarning, FailureReason(why, request.inputPath));
        inner.inputDescriptor = waveIn.fd;
        inside.Label(std::string(FormatLabel(input->info.format)) + ", decoded to ");
    }
    if (format > 0) {
        errno = 0;
        if ((waveOut.fd = TemporaryFile()) < 0)
            return Ended(view, {}, kOutputNotOpenedWarning, FailureReason(errno, request.outputPath));
        inner.outputDescriptor = waveOut.fd;
        inner.sync = false;
    }
    TRunResult result = RunJob(inside, inner);
    if (result.warning == kInputNotAudioWarning && !input)
        if (std::optional<TSoundInput> sound = OpenSoundInput(request.inputPath)) {
            inside.ForgetHeld();
            return RunInFormat(view, inside, request, format < 0 ? OutputFormatOf(sound->info.format) : format,
                               choice, &*sound);
        }
    inside.ShowHeld();
    if (!result.written || format <= 0) return Ended(view, std::move(result), nullptr, "");
    return EncodeOutput(view, std::move(result), request, waveOut.fd, format, choice);
}

}  // namespace

const std::vector<std::string>& SoundTypeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const TSoundType& type : SoundTypes()) all.push_back(type.name);
        return all;
    }();
    return names;
}

std::string SoundTypeExtension(const std::string& type) {
    const TSoundType* named = TypeNamed(type);
    return named ? named->extensions.front() : "";
}

// The WAVE reading comes first, and alone for WAVE in and out; libsndfile
// reads only what it refuses as no RIFF/WAVE file at all.
TRunResult RunAnyFormatJob(TJobView& view, const TJobRequest& request, const TFormatChoice& choice) {
    if (request.strictReading) return RunJob(view, request);
    bool sameFile = request.inputDescriptor < 0 && request.outputDescriptor < 0 &&
                    (request.inputPath == request.outputPath || IsSameFile(request.inputPath, request.outputPath));
    if (sameFile) return RunJob(view, request);
    view.PreparePainter();
    TFormatView inside(view);
    return RunInFormat(view, inside, request, AskedOutputFormat(request, choice), choice, nullptr);
}

std::optional<std::string> SoundFileInfo(const std::string& path) {
    std::optional<TSoundInput> input = OpenSoundInput(path);
    if (!input) return std::nullopt;
    const SF_INFO& info = input->info;
    SF_FORMAT_INFO coding{};
    coding.format = info.format & SF_FORMAT_SUBMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &coding, sizeof coding);
    std::string lines = std::string(FormatLabel(info.format)) + ", " + (coding.name ? coding.name : "?") + ", " +
                        std::to_string(info.channels) + (info.channels == 1 ? " channel, " : " channels, ") +
                        std::to_string(info.samplerate) + " Hz, " + std::to_string(info.frames) + " frames\n";
    lines += "accepted: read through libsndfile, decoded to WAVE ";
    int subtype = WaveSubtypeFor(info.format);
    lines += subtype == SF_FORMAT_FLOAT ? "32-bit float" : subtype == SF_FORMAT_DOUBLE ? "64-bit float"
             : subtype == SF_FORMAT_PCM_U8 ? "8-bit PCM" : subtype == SF_FORMAT_PCM_16 ? "16-bit PCM"
             : subtype == SF_FORMAT_PCM_24 ? "24-bit PCM" : "32-bit PCM";
    return lines + "\n";
}
