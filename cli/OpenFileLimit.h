// The limit on open descriptors (ulimit -n) and the runs of a batch that
// fit under it: a run that cannot open its files fails.
#pragma once

#include <sys/resource.h>

#include <string>

// The most a run holds at once, measured: its input, the output's folder
// and its temporary, and either the folder's listing with an abandoned
// temporary being looked at (as it starts) or the file an in-place copy
// goes into (as it ends): 4; two more are kept for what a run may come to
// hold besides.
inline constexpr unsigned kDescriptorsPerRun = 6;
// Beside the runs: the report, and what the C library opens on its own.
inline constexpr unsigned kDescriptorsKept = 8;

// Raises the soft limit on open descriptors to the hard one. A system that
// refuses leaves the limit as it was, and the runs are fitted to that.
void RaiseOpenFileLimit();

// The soft limit in force; RLIM_INFINITY when there is none.
rlim_t OpenFileLimit();

// The descriptors this process holds open now.
unsigned OpenDescriptorCount();

// How many runs at once fit under limit while open descriptors are held
// already: at least 1, at most wanted.
unsigned RunsThatFit(unsigned wanted, rlim_t limit, unsigned open);

// "-j 1024 lowered to 8 to fit the open-file limit of 64".
std::string LoweredRunsNotice(unsigned asked, unsigned fitted, rlim_t limit);
