#include "FilterKernel.h"

bool IsKernelIsaAvailable(TKernelIsa isa) {
    switch (isa) {
        case TKernelIsa::Portable: return true;
#if defined(__x86_64__)
        case TKernelIsa::Sse2: return true;
        case TKernelIsa::Avx2: return __builtin_cpu_supports("avx2");
#else
        default: return false;
#endif
    }
    return false;
}

TKernelIsa BestKernelIsa() {
    if (IsKernelIsaAvailable(TKernelIsa::Avx2)) return TKernelIsa::Avx2;
    if (IsKernelIsaAvailable(TKernelIsa::Sse2)) return TKernelIsa::Sse2;
    return TKernelIsa::Portable;
}

TBlockFilter SelectBlockFilter(TSampleFormat format, TKernelIsa isa, TChannelTaps taps) {
    if (!IsKernelIsaAvailable(isa)) return nullptr;
    switch (isa) {
        case TKernelIsa::Portable: return SelectPortableBlockFilter(format, taps);
#if defined(__x86_64__)
        case TKernelIsa::Sse2: return SelectSse2BlockFilter(format, taps);
        case TKernelIsa::Avx2: return SelectAvx2BlockFilter(format, taps);
#else
        default: break;
#endif
    }
    return nullptr;
}
