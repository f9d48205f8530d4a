// The shared test fixtures, one header per concern: scratch folders, whole
// files, WAVE files, a recording view, child processes, cases run as a
// normal user and the names of table rows.
#pragma once

#include "ChildProcess.h"
#include "Files.h"
#include "NormalUser.h"
#include "RecordingView.h"
#include "RowNames.h"
#include "ScratchDir.h"
#include "WaveFiles.h"
