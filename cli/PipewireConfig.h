// A PipeWire filter-chain configuration that plays the saved impulse
// response through PipeWire's builtin convolver, as a sink of its own.
#pragma once

#include <string>

// irPath is written as it is given: PipeWire reads it from its own working
// folder, so the caller makes it absolute. A one-channel response filters
// both channels of a stereo sink; more channels, one convolver each.
std::string FormatPipewireConfig(const std::string& irPath, unsigned irChannels);
// The configuration for the response at irPath, written beside the name
// and renamed over it; "-" is standard output.
bool SavePipewireConfig(const std::string& path, const std::string& irPath, unsigned irChannels,
                        std::string& reason);
