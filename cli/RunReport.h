// What the tool says about a run beyond the run's own view: the clipped
// samples, the float samples above full scale, and for --info whether a
// file would be accepted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>


// The name the tool gives itself at the start of its own lines.
inline constexpr const char* kProgram = "tavrelle-cli";

// "clipped N samples (P %); lower the boosted bands"
std::string ClipMessage(std::uint64_t clipped, std::uint64_t samples);
// "lowered by 3.2 dB to leave no sample clipped"; lowered is negative.
std::string LoweredMessage(double lowered);
// "N samples above full scale (P %)"
std::string AboveFullScaleMessage(std::uint64_t above, std::uint64_t samples);

// A warning as the tool prints it: "<text> (<reason>)", or the text alone.
std::string WarningWithReason(const char* text, const std::string& reason);

// "N bytes of data were missing": the input's data chunk announced more.
std::string MissingDataMessage(std::uint64_t missing);

// Prints the data-format line and whether a run would accept the file, by
// the reading a run would use; reads the header only. Returns 0 when it
// would be accepted, else 1.
int ShowFileInfo(const std::string& path, bool strictReading, std::FILE* out);
