// Fixtures shared by the audio and tool tests: scratch folders, WAVE files
// built byte by byte, and a view that records what a run showed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "JobView.h"
#include "WaveHeader.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its content.
class TScratchDir {
public:
    TScratchDir();
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

std::vector<std::uint8_t> HeaderBytes(const WaveHeader& header);

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// Header followed by the given data bytes.
void WriteWave(const std::string& path, const WaveHeader& header, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> Samples16(const std::vector<std::int16_t>& samples);

struct TRecordingView : TJobView {
    std::vector<std::string> events;  // "prepare", "warning:<text>", "format:<line>", "release", "close"
    std::vector<double> progress;

    void PreparePainter() override { events.push_back("prepare"); }
    void DrawProgress(double value) override { progress.push_back(value); }
    void ReleasePainter() override { events.push_back("release"); }
    void ShowWarning(const char* text) override { events.push_back(std::string("warning:") + text); }
    void ShowDataFormat(const std::string& line) override { events.push_back("format:" + line); }
    void CloseView() override { events.push_back("close"); }
};

}  // namespace testsupport
