#define KERNEL_LANES 1
#define KERNEL_SELECT SelectPortableBlockFilter
// Four taps a step: in mono each loaded sample serves four groups.
#define KERNEL_STEP_TAPS 4
#include "FilterKernel.inc"
