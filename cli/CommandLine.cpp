#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>
#include <vector>

#include "BlockEngine.h"

namespace {

constexpr const char* kProgram = "tavrelle-cli";
constexpr double kDecibelsPerLevel = 0.24;
constexpr double kMaxGain = 12.0;

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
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

bool ParseLevelList(const std::string& text, std::int16_t (&levels)[kBandCount], std::string& reason) {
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

bool ParseGainList(const std::string& text, std::int16_t (&levels)[kBandCount], std::string& reason) {
    auto items = SplitList(text);
    if (!CheckCount(items, "--gains", reason)) return false;
    for (int band = 0; band < kBandCount; ++band) {
        double gain = 0;
        if (!ParseNumber(items[band], gain) || !(std::fabs(gain) <= kMaxGain)) {
            reason = "--gains: '" + items[band] + "' is not a gain from -12 to 12 dB";
            return false;
        }
        levels[band] = std::int16_t(std::lround(kFlatLevel - gain / kDecibelsPerLevel));
    }
    return true;
}

std::optional<int> ParseCommandLine(int argc, const char* const* argv, TCliOptions& options,
                                    std::ostream& out, std::ostream& err) {
    CLI::App app{"Equalize a PCM WAVE file with nine bands from 31 Hz to 8 kHz.", kProgram};
    std::string levels, gains;
    auto* levelOption = app.add_option("--levels", levels,
                                       "Slider positions L0,...,L8 of the bands 31 Hz..8 kHz, 0..100 "
                                       "(0 is +12 dB, 50 is 0 dB, 100 is -12 dB)");
    app.add_option("--gains", gains, "Gains G0,...,G8 in dB, -12..12, each taken to the nearest position")
        ->excludes(levelOption);
    app.add_flag("-q,--quiet", options.quiet, "No progress bar");
    options.request.threads = std::max(1u, std::thread::hardware_concurrency());
    app.add_option("--threads", options.request.threads, "Threads that filter (default: the processor's cores)")
        ->check(CLI::Range(1u, kMaxEngineThreads));
    app.set_version_flag("--version", std::string(kProgram) + " " + TAVRELLE_VERSION);
    app.add_option("INPUT", options.request.inputPath, "The WAVE file to read")->required();
    app.add_option("OUTPUT", options.request.outputPath, "The WAVE file to write (replaced if it exists)")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << kProgram << ": " << e.what() << " (see --help)\n";
        return 2;
    }

    std::string reason;
    bool valid = true;
    if (!levels.empty() || app.count("--levels")) valid = ParseLevelList(levels, options.request.levels, reason);
    if (!gains.empty() || app.count("--gains")) valid = ParseGainList(gains, options.request.levels, reason);
    if (!valid) {
        err << kProgram << ": " << reason << "\n";
        return 2;
    }
    return std::nullopt;
}
