// How many threads filter a run when nobody says: the one choice both
// programs make.
#pragma once

// One thread per core the process may run on, but one fewer from three
// cores on, so the writer keeps a core of its own; within 1 to the
// engine's limit.
unsigned FilterThreadsFor(unsigned cores);
// The cores this process may run on (its affinity mask), at least 1.
unsigned CoresToRunOn();
unsigned DefaultFilterThreads();
