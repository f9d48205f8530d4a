// What the program and its help viewer (tavrelle-help) agree on.
#pragma once

#include <csignal>

// Sent to a running viewer to bring its window to the front.
constexpr int kHelpRaiseSignal = SIGUSR1;
