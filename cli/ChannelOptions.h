// --channel-levels and --channel-gains: one channel's nine bands, given as
// "N:L0,...,L8" or "N:G0,...,G8", the channel counted from 1.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Bands.h"

// Each text into channelLevels (indexed from 0), over what a preset gave
// for that channel; false with a reason on a bad text or a channel named twice.
bool ParseChannelSettings(const std::vector<std::string>& texts, bool gains,
                          std::map<unsigned, TBandLevels>& channelLevels, std::vector<unsigned>& named,
                          std::string& reason);
