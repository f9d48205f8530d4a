// The module's graph: one builtin convolver per channel, each reading its
// channel of the response file; the capture side is the sink that
// applications play to, the playback side follows the default output.
#include "PipewireConfig.h"

#include <algorithm>
#include <sstream>

#include "TextFile.h"

namespace {

constexpr unsigned kStereo = 2;

// The WAVE channel order's speaker positions, then AUX ones.
std::string Position(unsigned channel) {
    static const char* const kPositions[] = {"FL", "FR", "FC", "LFE", "RL", "RR", "SL", "SR"};
    if (channel < std::size(kPositions)) return kPositions[channel];
    std::string aux = "AUX";
    return aux.append(std::to_string(channel));
}

// A name as a quoted string of PipeWire's configuration syntax.
std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    for (char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string PortList(unsigned channels, const char* port) {
    std::ostringstream list;
    for (unsigned c = 0; c < channels; ++c) list << " \"conv" << Position(c) << ":" << port << "\"";
    return list.str();
}

}  // namespace

std::string FormatPipewireConfig(const std::string& irPath, unsigned irChannels) {
    const unsigned channels = std::max(irChannels, kStereo);
    std::ostringstream text;
    text << "# Tavrelle's equalizer as a PipeWire sink: the impulse response that\n"
            "# tavrelle-cli --save-ir wrote, through PipeWire's builtin convolver.\n"
            "# Put this file in ~/.config/pipewire/pipewire.conf.d/ (or in\n"
            "# ~/.config/pipewire/filter-chain.conf.d/ for the filter-chain service),\n"
            "# restart PipeWire and choose \"Tavrelle equalizer\" as the output. The\n"
            "# response carries the preamp; a linear-phase response delays the sound\n"
            "# by half its length.\n"
            "context.modules = [\n"
            "    { name = libpipewire-module-filter-chain\n"
            "        args = {\n"
            "            node.description = \"Tavrelle equalizer\"\n"
            "            media.name = \"Tavrelle equalizer\"\n"
            "            filter.graph = {\n"
            "                nodes = [\n";
    for (unsigned c = 0; c < channels; ++c)
        text << "                    { type = builtin label = convolver name = conv" << Position(c)
             << " config = { filename = " << Quoted(irPath) << " channel = " << (irChannels == 1 ? 0 : c) << " } }\n";
    text << "                ]\n"
         << "                inputs = [" << PortList(channels, "In") << " ]\n"
         << "                outputs = [" << PortList(channels, "Out") << " ]\n"
         << "            }\n"
         << "            audio.channels = " << channels << "\n"
         << "            audio.position = [";
    for (unsigned c = 0; c < channels; ++c) text << " " << Position(c);
    text << " ]\n"
            "            capture.props = {\n"
            "                node.name = \"effect_input.tavrelle\"\n"
            "                media.class = Audio/Sink\n"
            "            }\n"
            "            playback.props = {\n"
            "                node.name = \"effect_output.tavrelle\"\n"
            "                node.passive = true\n"
            "            }\n"
            "        }\n"
            "    }\n"
            "]\n";
    return text.str();
}

bool SavePipewireConfig(const std::string& path, const std::string& irPath, unsigned irChannels,
                        std::string& reason) {
    return WriteTextFile(path, FormatPipewireConfig(irPath, irChannels), reason);
}
