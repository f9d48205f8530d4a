// Built with -mavx2 (no FMA: each product is rounded before its add).
#define KERNEL_LANES 4
#define KERNEL_SELECT SelectAvx2BlockFilter
#define KERNEL_CODED_SELECT SelectAvx2CodedFilter
// Four taps a step: mono and stereo go as streams (see FilterKernel.inc),
// where each loaded vector of samples serves up to four groups.
#define KERNEL_STEP_TAPS 4
#include "FilterKernel.inc"
