#include "CommandLine.h"

#include <strings.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>
#include <cmath>
#include <vector>

#include "BatchInputs.h"
#include "BatchRun.h"
#include "ChannelOptions.h"
#include "ClassicRun.h"
#include "DefaultThreads.h"
#include "OutputFile.h"
#include "Preamp.h"
#include "Presets.h"
#include "ResponsePlot.h"
#include "RunReport.h"
#include "SoundFiles.h"
#include "StandardDescriptors.h"
#include "StandardStreams.h"

namespace {


std::string WithoutBlanks(std::string item) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!item.empty() && blank(item.back())) item.pop_back();
    std::size_t first = 0;
    while (first < item.size() && blank(item[first])) ++first;
    return item.substr(first);
}

// Comma-separated items, blanks around the commas left out ("1, 2, 3").
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        items.push_back(WithoutBlanks(text.substr(start, comma - start)));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

template <typename Number>
bool ParseNumber(const std::string& item, Number& value) {
    const char* end = item.data() + item.size();
    auto [stop, error] = std::from_chars(item.data(), end, value);
    return error == std::errc() && stop == end && !item.empty();
}

bool CheckCount(const std::vector<std::string>& items, const char* what, std::string& reason) {
    if (items.size() == kBandCount) return true;
    reason = std::string(what) + " takes " + std::to_string(kBandCount) + " comma-separated values, got " +
             std::to_string(items.size());
    return false;
}

}  // namespace

bool ParseLevelList(const std::string& text, TBandLevels& levels, std::string& reason) {
    auto items = SplitList(text);
    if (!CheckCount(items, "--levels", reason)) return false;
    for (int band = 0; band < kBandCount; ++band) {
        int level = 0;
        if (!ParseNumber(items[band], level) || level < 0 || level > 100) {
            reason = "--levels: '" + items[band] + "' is not a level from 0 to 100";
            return false;
        }
        levels[band] = std::int16_t(level);
    }
    return true;
}

bool ParseGainList(const std::string& text, TBandLevels& levels, std::string& reason) {
    auto items = SplitList(text);
    if (!CheckCount(items, "--gains", reason)) return false;
    for (int band = 0; band < kBandCount; ++band) {
        double gain = 0;
        // A gain may carry its sign, as a saved preset writes it ("+9.12").
        std::string number = items[band].starts_with("+") ? items[band].substr(1) : items[band];
        if (number.starts_with("-") && items[band].starts_with("+")) number.clear();
        if (!ParseNumber(number, gain) || !(std::fabs(gain) <= kMaxGain)) {
            reason = "--gains: '" + items[band] + "' is not a gain from -12 to 12 dB";
            return false;
        }
        levels[band] = GainToLevel(gain);
    }
    return true;
}

namespace {

constexpr const char* kSynopsis =
    "\nUsage:\n"
    "  tavrelle-cli [SETTINGS] [-q] INPUT OUTPUT\n"
    "  tavrelle-cli [SETTINGS] [-q] [-n] [-j N] [-r] [--parents] --output-dir DIR\n"
    "               INPUT...\n"
    "  tavrelle-cli [SETTINGS] --plot|--plot-designs FILE.svg --rate HZ\n"
    "  tavrelle-cli [SETTINGS] --save-preset FILE\n"
    "  tavrelle-cli [SETTINGS] [--phase P] --save-ir FILE.wav --rate HZ\n"
    "  tavrelle-cli [--strict] --info FILE\n"
    "  tavrelle-cli --list-presets\n"
    "\n"
    "SETTINGS: --levels L0,...,L8 | --gains G0,...,G8 | --preset NAME|FILE,\n"
    "          --channel-levels N:L0,...,L8 | --channel-gains N:G0,...,G8 (repeated),\n"
    "          and --design classic|precise, --preamp DB, --headroom\n";

const std::string kFooter =
    "Bands: " + BandCentreList() + " Hz;\nwithout SETTINGS every band is flat.\n"
    "--plot, --save-ir and --save-preset may join a run; the plot and the impulse\n"
    "response of a one-file run take its input's rate.\n"
    "--report FILE joins a one-file run or a batch: as each file ends, one JSON\n"
    "object on a line of its own (input, output, format, outcome written, failed,\n"
    "refused or skipped, retry, warning, clipped, gain_db, seconds) is appended\n"
    "to FILE.\n"
    "INPUT is read as other programs write WAVE files: chunks in any order, PCM,\n"
    "float and WAVE_FORMAT_EXTENSIBLE format chunks; --strict takes only the\n"
    "canonical 44-byte header, and the classic design unless --design names one:\n"
    "the windowed program's run, byte for byte.\n"
    "Other inputs (FLAC, AIFF, Wave64, CAF, Ogg Vorbis, Opus, MP3) are told by\n"
    "their content and read through libsndfile; the output's format is --type's,\n"
    "else its name's extension's, else the input's.\n"
    "A file name - is standard input as INPUT (or for --info) and standard output\n"
    "as OUTPUT, --plot or --save-preset (only one of them); the data-format line\n"
    "then goes to standard error.\n"
    "A warning about a file says why and names it:\n"
    "  File Error: <warning> (<why>: <file>).\n"
    "Exit status: 0 when every output was written (or left by --skip-existing),\n"
    "1 when an input was refused (a retry would fail again), 3 when a file could\n"
    "not be read or written (worth a retry; 3 wins over 1), 2 on bad usage\n"
    "(nothing is touched then).\n"
    "See tavrelle-cli(1).";

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kNameColumn = 30;

// Words of text in lines of at most width characters.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        std::string& line = lines.back();
        if (line.empty()) line = word;
        else if (line.size() + 1 + word.size() <= width) line += " " + word;
        else lines.push_back(word);
    }
    return lines;
}

class TSynopsisFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override { return kSynopsis; }
    std::string make_positionals(const CLI::App*) const override { return {}; }
    // The description wrapped beside the names, so that help fits 80 columns.
    std::string make_option(const CLI::Option* option, bool positional) const override {
        std::string names = "  " + make_option_name(option, positional) + make_option_opts(option);
        std::string text;
        const std::string indent(kNameColumn, ' ');
        if (names.size() >= kNameColumn) text = names + "\n" + indent;
        else text = names + std::string(kNameColumn - names.size(), ' ');
        auto lines = WrapWords(make_option_desc(option), kHelpWidth - kNameColumn);
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" + indent : "") + lines[i];
        return text + "\n";
    }
};

// The names --preset-format takes.
const std::map<std::string, TPresetFormat> kPresetFormats = {
    {"tavrelle", TPresetFormat::Tavrelle},
    {"graphiceq", TPresetFormat::GraphicEq},
    {"apo", TPresetFormat::Apo},
    {"easyeffects", TPresetFormat::EasyEffects},
    {"pipewire", TPresetFormat::Pipewire},
};

// What the parser collects before it is checked as a whole.
struct TRawArguments {
    std::string levels, gains, preset, presetCurve, designsPlot;
    std::vector<std::string> channelLevels, channelGains;
    std::vector<std::string> files;
    std::uint64_t rate = 0;
    bool noSync = false;
    double preamp = 0.0;
};

bool Fail(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

// A name on one side of the tool: "-" there is that side's standard stream.
struct TSide {
    const std::string& name;
    int standardStream;
};

bool SameFile(TSide a, TSide b) {
    bool aStream = IsStandardStream(a.name), bStream = IsStandardStream(b.name);
    if (aStream && bStream) return IsSameRegularFile(a.standardStream, b.standardStream);
    if (aStream) return IsSameRegularFile(a.standardStream, b.name);
    if (bStream) return IsSameRegularFile(b.standardStream, a.name);
    return a.name == b.name || IsSameFile(a.name, b.name);
}

TSide Reading(const std::string& name) { return {name, STDIN_FILENO}; }
TSide Writing(const std::string& name) { return {name, STDOUT_FILENO}; }

bool ApplySettings(const CLI::App& app, const TRawArguments& raw, TCliOptions& options, std::string& reason) {
    if (app.count("--levels")) return ParseLevelList(raw.levels, options.request.levels, reason);
    if (app.count("--gains")) return ParseGainList(raw.gains, options.request.levels, reason);
    if (app.count("--preset-curve") && !app.count("--preset"))
        return Fail(reason, "--preset-curve goes with --preset FILE (an Audacity curve file)");
    if (!app.count("--preset")) return true;
    TPresetSettings settings;
    if (!LoadPreset(raw.preset, settings, reason, raw.presetCurve)) return false;
    const CLI::Option* preamp = app.get_option_no_throw("--preamp");
    ApplyPresetSettings(settings, preamp && preamp->count() > 0, options);
    return true;
}

// After the settings of every channel: a channel named here takes these
// levels over what a preset gave it.
bool ApplyChannelSettings(const TRawArguments& raw, TCliOptions& options, std::string& reason) {
    std::vector<unsigned> named;
    auto& channels = options.request.channelLevels;
    return ParseChannelSettings(raw.channelLevels, false, channels, named, reason) &&
           ParseChannelSettings(raw.channelGains, true, channels, named, reason);
}

// The files of the batch, and each one's output below DIR: two inputs
// sharing one are refused before anything runs.
bool ApplyBatchInputs(const TRawArguments& raw, TCliOptions& options, std::string& reason) {
    std::vector<TBatchInput> inputs;
    // A --type names the outputs' format, and so their extension.
    TBatchNaming naming{options.outputDir, options.recursive, options.parents,
                        options.outputType.empty() ? "" : SoundTypeExtension(options.outputType)};
    if (!CollectBatchInputs(raw.files, naming, inputs, reason)) return false;
    if (inputs.empty()) return Fail(reason, "-r: no audio file (.wav, .flac, .aiff, ...) below the folders given");
    if (std::string shared = SharedOutput(inputs, options.outputDir); !shared.empty()) return Fail(reason, shared);
    for (const TBatchInput& input : inputs) {
        options.batchInputs.push_back(input.path);
        options.batchOutputNames.push_back(input.outputName);
    }
    return true;
}

bool ApplyFiles(const CLI::App& app, const TRawArguments& raw, TCliOptions& options, std::string& reason) {
    if (app.count("--output-dir")) {
        if (raw.files.empty()) return Fail(reason, "--output-dir needs at least one INPUT");
        if (std::ranges::any_of(raw.files, IsStandardStream))
            return Fail(reason, "--output-dir: a batch reads named files, not - (standard input)");
        struct stat info;
        if (stat(options.outputDir.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            return Fail(reason, "--output-dir: " + options.outputDir + " is not a directory");
        return ApplyBatchInputs(raw, options, reason);
    }
    if (app.count("--jobs")) return Fail(reason, "-j goes with --output-dir DIR INPUT...");
    if (options.recursive) return Fail(reason, "-r goes with --output-dir DIR INPUT...");
    if (options.parents) return Fail(reason, "--parents goes with --output-dir DIR INPUT...");
    if (raw.files.size() == 1) return Fail(reason, "OUTPUT is missing (or give --output-dir DIR for a batch)");
    if (raw.files.size() > 2)
        return Fail(reason, "too many file names: INPUT OUTPUT, or --output-dir DIR INPUT... for a batch");
    if (raw.files.size() == 2) {
        options.oneFileRun = true;
        options.request.inputPath = raw.files[0];
        options.request.outputPath = raw.files[1];
        if (options.request.headroom && IsStandardStream(raw.files[0]))
            return Fail(reason, "--headroom reads the input twice: give a file, not - (standard input)");
        if (IsStandardStream(raw.files[0])) options.request.inputDescriptor = STDIN_FILENO;
        if (IsStandardStream(raw.files[1])) options.request.outputDescriptor = STDOUT_FILENO;
    }
    return true;
}

// --rate is the rate of what no run gives one: the plot, the impulse response.
bool ApplyRate(const CLI::App& app, const TRawArguments& raw, TCliOptions& options, std::string& reason) {
    bool hasRate = app.count("--rate") > 0;
    bool rated = !options.plotPath.empty() || !options.saveIrPath.empty();
    const char* what = options.plotPath.empty() ? "--save-ir" : "--plot";
    if (!rated) return !hasRate || Fail(reason, "--rate goes with --plot FILE.svg or --save-ir FILE.wav");
    if (options.oneFileRun && hasRate)
        return Fail(reason, std::string("--rate: a run's ") + (options.plotPath.empty() ? "impulse response" : "plot") +
                                " takes the input's sample rate");
    if (!options.oneFileRun && !hasRate)
        return Fail(reason, std::string(what) + (options.outputDir.empty() ? " without a run needs --rate HZ"
                                                                           : " with a batch needs --rate HZ"));
    options.plotRate = options.plotPath.empty() ? 0 : std::uint32_t(raw.rate);
    options.irRate = options.saveIrPath.empty() ? 0 : std::uint32_t(raw.rate);
    return true;
}

bool ApplyPlot(const CLI::App& app, const TRawArguments& raw, TCliOptions& options, std::string& reason) {
    if (app.count("--plot-designs")) {
        if (app.count("--plot")) return Fail(reason, "--plot and --plot-designs: give one of them");
        options.plotPath = raw.designsPlot;
        options.plotDesigns = true;
    }
    return ApplyRate(app, raw, options, reason);
}

std::vector<std::string> StandardOutputWriters(const TCliOptions& options) {
    std::vector<std::string> writers;
    if (options.oneFileRun && (IsStandardStream(options.request.outputPath) ||
                               ReachesDescriptor(options.request.outputPath, STDOUT_FILENO)))
        writers.push_back("OUTPUT " + options.request.outputPath);
    if (IsStandardStream(options.plotPath)) writers.push_back("--plot -");
    if (IsStandardStream(options.savePresetPath)) writers.push_back("--save-preset -");
    if (IsStandardStream(options.saveIrPath)) writers.push_back("--save-ir -");
    if (IsStandardStream(options.reportPath)) writers.push_back("--report -");
    return writers;
}

// The standard descriptor a name stands for ("-" is dash's), or -1.
int StandardDescriptorOf(const std::string& name, int dash) {
    if (IsStandardStream(name)) return dash;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (ReachesDescriptor(name, fd)) return fd;
    return -1;
}

const char* StandardStreamName(int fd) {
    return fd == STDIN_FILENO ? "standard input" : fd == STDOUT_FILENO ? "standard output" : "standard error";
}

bool CheckOneOnStandardOutput(const TCliOptions& options, std::string& reason) {
    auto writers = StandardOutputWriters(options);
    if (writers.size() <= 1) return true;
    std::string names = writers[0];
    for (std::size_t i = 1; i < writers.size(); ++i) names += (i + 1 < writers.size() ? ", " : " and ") + writers[i];
    return Fail(reason, names + ": only one file can go to standard output");
}

// The report is appended to: it must be none of the files read or written,
// and standard output (--report -) no more than a named file.
bool CheckReportFile(const TCliOptions& options, const std::vector<std::string>& inputs,
                     std::vector<std::string> outputs, std::string& reason) {
    if (options.reportPath.empty()) return true;
    for (const auto& input : inputs)
        if (SameFile(Writing(options.reportPath), Reading(input)))
            return Fail(reason, "--report would write into the input " + input);
    for (const std::string* other : {&options.plotPath, &options.savePresetPath, &options.saveIrPath})
        if (!other->empty()) outputs.push_back(*other);
    for (const auto& output : outputs)
        if (SameFile(Writing(options.reportPath), Writing(output)))
            return Fail(reason, "--report would write into the output " + output);
    return true;
}

// The tool never writes over a file it reads, nor writes one file twice.
bool CheckWrittenFiles(const TCliOptions& options, std::string& reason) {
    if (!CheckOneOnStandardOutput(options, reason)) return false;
    std::vector<std::string> inputs = options.batchInputs;
    std::vector<std::string> outputs;
    if (options.oneFileRun) {
        inputs.push_back(options.request.inputPath);
        outputs.push_back(options.request.outputPath);
    }
    for (const auto& name : options.batchOutputNames) outputs.push_back(OutputPathBelow(options.outputDir, name));
    const std::pair<const char*, const std::string*> written[] = {
        {"--plot", &options.plotPath}, {"--save-preset", &options.savePresetPath}, {"--save-ir", &options.saveIrPath}};
    for (std::size_t i = 0; i < std::size(written); ++i)
        for (std::size_t j = i + 1; j < std::size(written); ++j)
            if (!written[i].second->empty() && !written[j].second->empty() &&
                SameFile(Writing(*written[i].second), Writing(*written[j].second)))
                return Fail(reason, std::string(written[i].first) + " and " + written[j].first + " name the same file");
    for (auto [option, path] : written) {
        if (path->empty()) continue;
        for (const auto& input : inputs)
            if (SameFile(Writing(*path), Reading(input)))
                return Fail(reason, std::string(option) + " would replace the input " + input);
        for (const auto& output : outputs)
            if (SameFile(Writing(*path), Writing(output)))
                return Fail(reason, std::string(option) + " would replace the output " + output);
    }
    return CheckReportFile(options, inputs, outputs, reason);
}

// The option with no other but the one it may take along ("" for none).
bool CheckAlone(const CLI::App& app, const char* option, std::string& reason, const char* along = "") {
    if (!app.count(option)) return true;
    for (const CLI::Option* other : app.get_options())
        if (other->count() && other->get_name() != option && other->get_name() != along)
            return Fail(reason, std::string(option) + " goes alone, without " + other->get_name());
    return true;
}

bool EndsWithSvg(const std::string& name) {
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".svg") == 0;
}

// A plot goes to an .svg file, or to standard output.
bool CheckPlotNames(const CLI::App& app, const TRawArguments& raw, const TCliOptions& options, std::string& reason) {
    for (auto [option, name] : {std::pair{"--plot", &options.plotPath}, {"--plot-designs", &raw.designsPlot}})
        if (app.count(option) && !IsStandardStream(*name) && !EndsWithSvg(*name))
            return Fail(reason, std::string(option) + " writes an SVG picture: give a name ending in .svg (not " +
                                    *name + "), or - for standard output");
    return true;
}

bool CheckNamesGiven(const CLI::App& app, const TRawArguments& raw, const TCliOptions& options, std::string& reason) {
    for (auto [option, name] : {std::pair{"--output-dir", &options.outputDir}, {"--plot", &options.plotPath},
                                {"--save-preset", &options.savePresetPath}, {"--save-ir", &options.saveIrPath},
                                {"--info", &options.infoPath},
                                {"--plot-designs", &raw.designsPlot}, {"--report", &options.reportPath},
                                {"--preset", &raw.preset}, {"--preset-curve", &raw.presetCurve}})
        if (app.count(option) && name->empty()) return Fail(reason, std::string(option) + " needs a name");
    return true;
}

// --phase chooses between the precise design's two phases.
bool CheckPhase(const CLI::App& app, const TCliOptions& options, std::string& reason) {
    bool classic = options.request.design == TFilterDesignKind::Classic;
    if (app.count("--design") && classic && app.count("--phase"))
        return Fail(reason, "--phase chooses the precise design's phase: --design classic is the windowed "
                            "program's 64 taps, which have their own");
    if (app.count("--design") && classic && !options.saveIrPath.empty())
        return Fail(reason, "--save-ir writes the precise design's response, not --design classic's");
    bool runs = options.oneFileRun || !options.batchInputs.empty();
    if (classic && runs && app.count("--phase")) return Fail(reason, "--phase goes with --design precise");
    if (classic && runs && !options.saveIrPath.empty())
        return Fail(reason, "--save-ir beside a run goes with --design precise: the response is the precise "
                            "design's");
    return true;
}

// The configuration loads the response: both are written, the response under an absolute name.
bool CheckPipewirePreset(const TCliOptions& options, std::string& reason) {
    if (options.presetFormat != TPresetFormat::Pipewire) return true;
    if (options.saveIrPath.empty())
        return Fail(reason, "--preset-format pipewire loads the impulse response: give --save-ir FILE.wav too");
    if (IsStandardStream(options.saveIrPath))
        return Fail(reason, "--preset-format pipewire loads the impulse response from a file: --save-ir needs a "
                            "name, not -");
    return true;
}

bool CheckArguments(const CLI::App& app, const TRawArguments& raw, TCliOptions& options, std::string& reason) {
    if (!CheckNamesGiven(app, raw, options, reason) || !CheckPlotNames(app, raw, options, reason)) return false;
    if (!CheckAlone(app, "--info", reason, "--strict") || !CheckAlone(app, "--list-presets", reason)) return false;
    if (options.listPresets || !options.infoPath.empty()) return true;
    options.request.sync = !raw.noSync;
    if (options.request.strictReading && !options.outputType.empty())
        return Fail(reason, "--type goes with the tool's own reading: --strict writes WAVE only");
    // --strict is the windowed program's run, its design too, unless one is named.
    if (options.request.strictReading && !app.count("--design")) options.request.design = TFilterDesignKind::Classic;
    options.threadsGiven = app.count("--threads") > 0;
    if (app.count("--preset-format") && options.savePresetPath.empty())
        return Fail(reason, "--preset-format goes with --save-preset FILE");
    if (!ApplySettings(app, raw, options, reason)) return false;
    // Given on the command line, the gain takes the place of a preset's.
    if (app.count("--preamp")) options.request.preampDb = raw.preamp;
    if (!ApplyChannelSettings(raw, options, reason) || !ApplyFiles(app, raw, options, reason) ||
        !ApplyPlot(app, raw, options, reason) || !CheckPhase(app, options, reason) ||
        !CheckPipewirePreset(options, reason))
        return false;
    if (!options.oneFileRun && options.batchInputs.empty() && options.plotPath.empty() &&
        options.savePresetPath.empty() && options.saveIrPath.empty())
        return Fail(reason, "INPUT and OUTPUT are missing (nothing to do)");
    if (options.skipExisting && options.oneFileRun && (!options.plotPath.empty() || !options.saveIrPath.empty()))
        return Fail(reason, "--skip-existing with a one-file run goes without --plot and --save-ir, which take "
                            "the run's rate");
    if (options.skipExisting && !options.oneFileRun && options.batchInputs.empty())
        return Fail(reason, "--skip-existing goes with a run: INPUT OUTPUT, or --output-dir DIR INPUT...");
    if (!options.reportPath.empty() && !options.oneFileRun && options.batchInputs.empty())
        return Fail(reason, "--report goes with a run: INPUT OUTPUT, or --output-dir DIR INPUT...");
    return CheckWrittenFiles(options, reason);
}

void AddOptions(CLI::App& app, TRawArguments& raw, TCliOptions& options) {
    app.formatter(std::make_shared<TSynopsisFormatter>());
    app.footer(kFooter);
    auto* levels = app.add_option("--levels", raw.levels,
                                  "Slider positions L0,...,L8 of the nine bands, 0..100 "
                                  "(0 is +12 dB, 50 is 0 dB, 100 is -12 dB)")
                      ->option_text("L0,...,L8");
    auto* gains = app.add_option("--gains", raw.gains, "Gains G0,...,G8 in dB, -12..12, each taken to the nearest position")
                     ->option_text("G0,...,G8");
    auto* preset = app.add_option("--preset", raw.preset, "A built-in preset (see --list-presets) or a preset file: Tavrelle's, "
                                  "Equalizer APO's (AutoEq, REW), EasyEffects' or Audacity's")
                      ->option_text("NAME|FILE");
    app.add_option("--preset-curve", raw.presetCurve,
                   "The curve of an Audacity curve file (--preset FILE) that holds several")
        ->option_text("NAME");
    app.add_option("--channel-levels", raw.channelLevels,
                   "Channel N (from 1) takes these slider positions instead, over a preset's "
                   "section for it; repeat for other channels")
        ->option_text("N:L0,...,L8")
        ->allow_extra_args(false);
    app.add_option("--channel-gains", raw.channelGains,
                   "Channel N (from 1) takes these gains in dB instead, as --channel-levels")
        ->option_text("N:G0,...,G8")
        ->allow_extra_args(false);
    levels->excludes(gains)->excludes(preset);
    gains->excludes(preset);
    app.add_option("--preamp", raw.preamp,
                   "An overall gain in dB, -30..30, applied in the same pass as the bands "
                   "(in place of a preset's Preamp)")
        ->option_text("DB")
        ->check(CLI::Range(-kMaxPreampDecibels, kMaxPreampDecibels));
    app.add_flag("--headroom", options.request.headroom,
                 "Lower a file whose filtered samples would clip just enough that none does "
                 "(reads the input twice: a file, not a pipe)");
    app.add_flag("-q,--quiet", options.quiet, "No progress bar, nor the classic design's advice on missed bands");
    options.request.strictReading = false;
    app.add_flag("--strict", options.request.strictReading,
                 "Read only the canonical 44-byte PCM header and filter with the classic design, as the "
                 "windowed program does (--design still chooses the design)");
    app.add_option("--type", options.outputType,
                   "The output's format: wav, flac, aiff, w64, caf, ogg (Vorbis), opus or mp3 (default: "
                   "the output name's extension, else the input's format)")
        ->option_text("TYPE")
        ->check(CLI::IsMember(SoundTypeNames()));
    app.add_flag("--no-sync", raw.noSync,
                 "Leave the outputs to the system's cache: faster, but a power cut may lose them");
    options.request.threads = DefaultFilterThreads();
    app.add_option("--threads", options.request.threads,
                   "Threads that filter one file (default: one per core, less one from 3 cores "
                   "on; in a batch, each file's, default 1)")
        ->option_text("N")
        ->check(CLI::Range(1u, kMaxEngineThreads));
    app.add_option("--output-dir", options.outputDir,
                   "Batch: equalize every INPUT into DIR/<its file name>, a folder's files (-r) into "
                   "DIR/<their paths below it>")
        ->option_text("DIR");
    app.add_flag("-r,--recursive", options.recursive,
                 "Batch: a folder INPUT stands for the audio files below it (.wav, .flac, .aiff, .ogg, "
                 ".opus, .mp3, ...), their paths kept below DIR");
    app.add_flag("--parents", options.parents,
                 "Batch: each output keeps its INPUT's path as given below DIR, as cp --parents does "
                 "(in/a/01.wav into DIR/in/a/01.wav)");
    app.add_flag("-n,--skip-existing", options.skipExisting,
                 "Leave an output that is there already and count its file as skipped (for re-runs)");
    app.add_option("-j,--jobs", options.parallelRuns,
                   "Batch: N runs at a time (default: one per core the tool may run on), "
                   "fewer when the open-file limit (ulimit -n) has no room for them")
        ->option_text("N")
        ->check(CLI::Range(1, 1024));
    app.add_option("--plot", options.plotPath, "Draw the response (bands, target, realised) as an SVG picture")
        ->option_text("FILE.svg");
    app.add_option("--rate", raw.rate, "Sample rate of the plot or the impulse response when no run gives one")
        ->option_text("HZ")
        ->check(CLI::Range(std::uint64_t(kMinPlotRate), std::uint64_t(UINT32_MAX)));
    app.add_option("--save-preset", options.savePresetPath, "Write the settings as a preset file")
        ->option_text("FILE");
    app.add_option("--preset-format", options.presetFormat,
                   "tavrelle: one line per band (default); graphiceq: the GraphicEQ line of "
                   "Equalizer APO and AutoEq; apo: Equalizer APO's Preamp and PK filters "
                   "(AutoEq's FixedBandEQ form); easyeffects: an EasyEffects output preset "
                   "(JSON). All but tavrelle hold the preamp and channels of their own; "
                   "pipewire: a filter-chain configuration that loads the --save-ir response")
        ->option_text("FMT")
        ->transform(CLI::CheckedTransformer(kPresetFormats));
    app.add_option("--save-ir", options.saveIrPath,
                   "Write the precise filter's impulse response as a 32-bit float WAVE file, for "
                   "a convolver (linear phase: delayed by half its length)")
        ->option_text("FILE.wav");
    app.add_option("--phase", options.request.phase,
                   "The precise design's phase: linear (default, no delay in a run) or minimum "
                   "(the same magnitude, no pre-ringing, a few samples' delay)")
        ->option_text("linear|minimum")
        ->transform(CLI::CheckedTransformer(std::map<std::string, TFilterPhase>{
            {"linear", TFilterPhase::Linear}, {"minimum", TFilterPhase::Minimum}}));
    app.add_option("--report", options.reportPath,
                   "Append one JSON line per file run to FILE (- for standard output, the "
                   "format lines then go to standard error)")
        ->option_text("FILE");
    app.add_option("--info", options.infoPath, "Show FILE's data format and whether a run accepts it; writes nothing")
        ->option_text("FILE");
    app.add_flag("--list-presets", options.listPresets, "List the built-in presets");
    options.request.design = TFilterDesignKind::Precise;
    app.add_option("--design", options.request.design,
                   "precise: a long filter that follows the sliders at every band, with no delay and no "
                   "padding (default); classic: the 64-tap filter of the windowed program (the default "
                   "with --strict)")
        ->option_text("classic|precise")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, TFilterDesignKind>{{"classic", TFilterDesignKind::Classic},
                                                     {"precise", TFilterDesignKind::Precise}}));
    app.add_option("--plot-designs", raw.designsPlot,
                   "Draw the target and what the classic and precise designs realise as one SVG picture")
        ->option_text("FILE.svg");
    app.set_version_flag("--version", std::string(kProgram) + " " + TAVRELLE_VERSION);
    app.add_option("FILES", raw.files, "INPUT OUTPUT, or the INPUTs of a batch");
}

// What an option takes, said when its value is missing or not understood.
std::string WhatOptionTakes(const std::string& name) {
    static const std::map<std::string, std::string> kTakes = {
        {"--levels", "--levels takes 9 comma-separated values from 0 to 100, e.g. --levels=0,10,20,30,50,70,80,90,100"},
        {"--gains", "--gains takes 9 comma-separated values from -12 to 12, e.g. --gains=6,4,2,0,-3,0,3,-6,-12"},
        {"--channel-levels", "--channel-levels takes a channel and 9 levels, e.g. --channel-levels 2:50,50,50,50,50,50,50,56,62"},
        {"--channel-gains", "--channel-gains takes a channel and 9 gains, e.g. --channel-gains 2:0,0,0,0,0,0,0,-3,-6"},
        {"--preset", "--preset takes a built-in preset's name (see --list-presets) or a preset file"},
        {"--preset-curve", "--preset-curve takes the name of a curve in the --preset file"},
        {"--threads", "--threads takes a number of threads from 1 to " + std::to_string(kMaxEngineThreads)},
        {"--jobs", "-j takes a number of runs at a time from 1 to 1024"},
        {"--rate", "--rate takes a sample rate from " + std::to_string(kMinPlotRate) + " to " +
                       std::to_string(UINT32_MAX) + " Hz"},
        {"--design", "--design takes classic or precise"},
        {"--preamp", "--preamp takes a gain in dB from -30 to 30, e.g. --preamp=-6.1"},
        {"--preset-format", "--preset-format takes tavrelle, graphiceq, apo, easyeffects or pipewire"},
        {"--phase", "--phase takes linear or minimum"},
        {"--save-ir", "--save-ir takes the name of a WAVE file, e.g. --save-ir=response.wav"},
        {"--output-dir", "--output-dir takes a folder's name"},
        {"--plot", "--plot takes the name of an SVG file, e.g. --plot=response.svg"},
        {"--plot-designs", "--plot-designs takes the name of an SVG file, e.g. --plot-designs=designs.svg"},
        {"--save-preset", "--save-preset takes a file name"},
        {"--info", "--info takes a file name"},
        {"--report", "--report takes a file name, or - for standard output"},
    };
    auto takes = kTakes.find(name);
    return takes != kTakes.end() ? takes->second : name + " takes no value";
}

bool IsNameEnd(char c) { return c == ':' || c == ' ' || c == '='; }

// The option a parser message names first: "" when none.
std::string NamedOption(const CLI::App& app, const std::string& message) {
    std::string found;
    std::size_t foundAt = std::string::npos;
    for (const CLI::Option* option : app.get_options()) {
        std::string name = option->get_name();
        for (std::size_t at = message.find(name); at != std::string::npos; at = message.find(name, at + 1)) {
            std::size_t end = at + name.size();
            bool wholeName = (at == 0 || message[at - 1] == ' ') && (end == message.size() || IsNameEnd(message[end]));
            if (wholeName && at < foundAt) {
                found = name;
                foundAt = at;
            }
        }
    }
    return found;
}

std::string FirstUnexpected(const std::string& message) {
    std::size_t colon = message.find(": ");
    if (colon == std::string::npos) return {};
    std::istringstream words(message.substr(colon + 2));
    std::string word;
    words >> word;
    return word;
}

// Our sentence for what the parser refused.
std::string UsageSentence(const CLI::App& app, const CLI::ParseError& error) {
    std::string message = error.what();
    const std::string seeHelp = std::string("; see ") + kProgram + " --help";
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        std::string word = FirstUnexpected(message);
        if (word.starts_with("-")) return "unknown option " + word.substr(0, word.find('=')) + seeHelp;
        return "unexpected " + word + seeHelp;
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) return "--levels, --gains and --preset: give one of them";
    std::string option = NamedOption(app, message);
    if (option.empty()) return "the command line is not understood" + seeHelp;
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && message.find("At Most") != std::string::npos)
        return (option == "--jobs" ? std::string("-j") : option) + " is given more than once";
    return WhatOptionTakes(option);
}

}  // namespace

void ApplyPresetSettings(const TPresetSettings& settings, bool preampGiven, TCliOptions& options) {
    options.request.levels = settings.levels;
    // A channel the command line gave its own levels keeps them.
    options.request.channelLevels.insert(settings.channelLevels.begin(), settings.channelLevels.end());
    if (settings.preampDb && !preampGiven) options.request.preampDb = *settings.preampDb;
    options.presetNotes = settings.notes;
}

TPresetSettings SettingsToSave(const TCliOptions& options) {
    TPresetSettings settings;
    settings.levels = options.request.levels;
    settings.channelLevels = options.request.channelLevels;
    if (options.request.preampDb != 0) settings.preampDb = options.request.preampDb;
    return settings;
}

TBatchRequest MakeBatchRequest(const TCliOptions& options) {
    TBatchRequest batch;
    batch.inputs = options.batchInputs;
    batch.outputNames = options.batchOutputNames;
    batch.outputDir = options.outputDir;
    batch.skipExisting = options.skipExisting;
    batch.each = options.request;
    batch.each.inputPath.clear();
    batch.each.outputPath.clear();
    batch.each.threads = options.threadsGiven ? options.request.threads : 1;
    batch.parallelRuns = options.parallelRuns ? options.parallelRuns : CoresToRunOn();
    batch.showProgress = !options.quiet;
    batch.adviseDesign = !options.quiet;
    batch.outputType = options.outputType;
    return batch;
}

std::string ClosedStreamRefusal(const TCliOptions& options) {
    struct TUse {
        const char* what;
        const std::string& name;
        bool writes;
    };
    const std::string none;
    const TUse uses[] = {
        {"the input", options.oneFileRun ? options.request.inputPath : none, false},
        {"the input", options.infoPath, false},
        {"the output", options.oneFileRun ? options.request.outputPath : none, true},
        {"the plot", options.plotPath, true},
        {"the preset", options.savePresetPath, true},
        {"the impulse response", options.saveIrPath, true},
        {"the report", options.reportPath, true},
    };
    for (const TUse& use : uses) {
        int fd = use.name.empty() ? -1 : StandardDescriptorOf(use.name, use.writes ? STDOUT_FILENO : STDIN_FILENO);
        if (!WasClosedAtStart(fd)) continue;
        return std::string(StandardStreamName(fd)) + " is closed: cannot " + (use.writes ? "write " : "read ") +
               use.what + (use.writes ? " to " : " from ") + use.name;
    }
    return {};
}

bool WritesStandardOutput(const TCliOptions& options) { return !StandardOutputWriters(options).empty(); }

std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCliOptions& options,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app{"tavrelle-cli - nine-band graphic equalizer for WAVE files\n"
                 "(8 to 32-bit PCM, float, 1 to 32 channels), and FLAC, AIFF, W64, CAF,\n"
                 "Ogg Vorbis, Opus and MP3 through libsndfile",
                 kProgram};
    TRawArguments raw;
    AddOptions(app, raw, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << kProgram << ": " << UsageSentence(app, e) << "\n";
        return 2;
    }
    std::string reason;
    if (!CheckArguments(app, raw, options, reason)) {
        err << kProgram << ": " << reason << "\n";
        return 2;
    }
    // Even under -q: each says where the sound differs from what the file sets.
    for (const std::string& note : options.presetNotes) err << kProgram << ": " << note << "\n";
    return std::nullopt;
}
