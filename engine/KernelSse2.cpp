#define KERNEL_LANES 2
#define KERNEL_SELECT SelectSse2BlockFilter
#define KERNEL_CODED_SELECT SelectSse2CodedFilter
// One tap a step: with two lanes, sharing samples between groups costs more than it saves.
#define KERNEL_STEP_TAPS 1
#include "FilterKernel.inc"
