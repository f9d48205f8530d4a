// Fixtures of the command-line tests: a scratch folder, WAVE files made to
// order, and the built tool run as a user would run it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

struct TWaveShape {
    std::uint16_t bits = 16;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint32_t frames = 1000;
    double amplitude = 0.3;  // of full scale
    std::uint32_t seed = 1;
};

class TScratchDir : public testsupport::TScratchDir {
public:
    std::string Path(const std::string& name) const { return File(name); }
    const std::string& Root() const { return path(); }
    // Every file below the folder with its bytes, in name order.
    std::vector<std::pair<std::string, std::string>> Snapshot() const;
};

// A canonical 44-byte-header PCM file of noise with a few tones.
std::string MakeWaveBytes(const TWaveShape& shape);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

struct TToolResult {
    int status = -1;
    std::string out, err;
};
// Runs tavrelle-cli with these arguments, standard input from /dev/null.
TToolResult RunTool(const std::vector<std::string>& args, const std::string& workDir = ".");
// Runs it on a pseudo-terminal; out holds everything it wrote there.
TToolResult RunToolOnTerminal(const std::vector<std::string>& args);
