// Built with -mavx2 (no FMA: each product is rounded before its add).
#define KERNEL_LANES 4
#define KERNEL_SELECT SelectAvx2BlockFilter
#include "FilterKernel.inc"
