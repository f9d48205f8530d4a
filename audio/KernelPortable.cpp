// Builds the shared filter kernel with one lane, as SelectPortableBlockFilter.
#define KERNEL_LANES 1
#define KERNEL_SELECT SelectPortableBlockFilter
#include "FilterKernel.inc"
