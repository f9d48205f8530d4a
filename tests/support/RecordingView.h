// A view that records what a run showed it, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DataResult.h"
#include "JobView.h"

namespace testsupport {

struct TRecordingView : TJobView {
    std::vector<std::string> events;  // "prepare", "warning:<text>", "format:<line>", "release", "close"
    std::vector<double> progress;
    std::vector<std::string> reasons;  // beside each warning, in order

    void PreparePainter() override { events.push_back("prepare"); }
    void DrawProgress(double value) override { progress.push_back(value); }
    // For the data phase run on its own.
    TProgressDraw Draw() {
        return [this](double value) { DrawProgress(value); };
    }
    void ReleasePainter() override { events.push_back("release"); }
    void ShowWarning(const char* text) override { events.push_back(std::string(kWarning) + text); }
    void ShowWarningWithReason(const char* text, const std::string& reason) override {
        ShowWarning(text);
        reasons.push_back(reason);
    }
    void ShowDataFormat(const std::string& line) override { events.push_back("format:" + line); }
    void CloseView() override { events.push_back("close"); }

    // The texts of the warnings shown, in order.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const std::string& e : events)
            if (e.starts_with(kWarning)) texts.push_back(e.substr(kWarning.size()));
        return texts;
    }

private:
    static constexpr std::string_view kWarning = "warning:";
};

}  // namespace testsupport
