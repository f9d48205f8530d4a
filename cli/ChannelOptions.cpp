#include "ChannelOptions.h"

#include <algorithm>
#include <charconv>

#include "CommandLine.h"
#include "SampleCoding.h"

namespace {

// "N" of "N:..." as an index from 0; false when it is no channel 1 to 32.
bool ParseChannel(const std::string& text, unsigned& index) {
    unsigned number = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end || text.empty() || number < 1 || number > kMaxChannels) return false;
    index = number - 1;
    return true;
}

}  // namespace

bool ParseChannelSettings(const std::vector<std::string>& texts, bool gains,
                          std::map<unsigned, TBandLevels>& channelLevels, std::vector<unsigned>& named,
                          std::string& reason) {
    const std::string option = gains ? "--channel-gains" : "--channel-levels";
    for (const std::string& text : texts) {
        std::size_t colon = text.find(':');
        unsigned index = 0;
        if (colon == std::string::npos || !ParseChannel(text.substr(0, colon), index)) {
            reason = option + ": '" + text + "' does not start with a channel from 1 to " +
                     std::to_string(kMaxChannels) + " and a colon, e.g. " + option + " 2:" +
                     (gains ? "0,0,0,0,0,0,0,-3,-6" : "50,50,50,50,50,50,50,56,62");
            return false;
        }
        if (std::find(named.begin(), named.end(), index) != named.end()) {
            reason = "channel " + std::to_string(index + 1) + " is given more than once";
            return false;
        }
        TBandLevels levels{};
        std::string list = text.substr(colon + 1);
        if (!(gains ? ParseGainList(list, levels, reason) : ParseLevelList(list, levels, reason))) {
            // The list's reason names the option of all channels: say which channel's it is.
            const std::string plain = gains ? "--gains" : "--levels";
            if (reason.starts_with(plain)) reason.replace(0, plain.size(), option + " " + std::to_string(index + 1));
            return false;
        }
        named.push_back(index);
        channelLevels[index] = levels;
    }
    return true;
}
