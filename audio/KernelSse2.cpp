// Builds the shared filter kernel with two lanes, as SelectSse2BlockFilter.
#define KERNEL_LANES 2
#define KERNEL_SELECT SelectSse2BlockFilter
#include "FilterKernel.inc"
