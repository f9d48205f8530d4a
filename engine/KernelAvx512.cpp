// Built with -mavx512f, -mavx512bw, -mavx512dq and -mavx512vl (no FMA: each
// product is rounded before its add).
#define KERNEL_LANES 8
#define KERNEL_SELECT SelectAvx512BlockFilter
#define KERNEL_CODED_SELECT SelectAvx512CodedFilter
// Four taps a step: mono and stereo go as streams of eight and four blocks.
#define KERNEL_STEP_TAPS 4
#include "FilterKernel.inc"
