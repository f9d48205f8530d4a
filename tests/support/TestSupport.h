// The shared test fixtures, one header per concern: scratch folders, whole
// files, WAVE files, a recording view and child processes.
#pragma once

#include "ChildProcess.h"
#include "Files.h"
#include "RecordingView.h"
#include "ScratchDir.h"
#include "WaveFiles.h"
