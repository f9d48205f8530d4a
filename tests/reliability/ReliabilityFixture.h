// Small fixtures for the reliability tests, on top of the shared ones:
// loud WAVE files and a run of RunJob on a fresh job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "EngineSizes.h"
#include "OutputFile.h"
#include "ProcessingRun.h"
#include "TestSupport.h"

namespace reliability {

namespace fs = std::filesystem;

using testsupport::HeaderBytes;
using testsupport::ReadBytes;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::TChildOptions;
using testsupport::TRecordingView;
using testsupport::TScratchDir;
using testsupport::WriteBytes;

// The header followed by dataBytes bytes of a non-silent pattern.
TBytes WaveFile(const WaveHeader& header, std::size_t dataBytes);

// Runs RunJob on a fresh job, as the windowed program and the tool do.
bool RunOnce(const std::string& input, const std::string& output, TRecordingView& view,
             std::int16_t level = kFlatLevel);

}  // namespace reliability
