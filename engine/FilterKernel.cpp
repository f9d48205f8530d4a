#include "FilterKernel.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "SampleKernel.h"

bool IsKernelIsaAvailable(TKernelIsa isa) {
    switch (isa) {
        case TKernelIsa::Portable: return true;
#if defined(__x86_64__)
        case TKernelIsa::Sse2: return true;
        case TKernelIsa::Avx2: return __builtin_cpu_supports("avx2");
        case TKernelIsa::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
        default: return false;
#endif
    }
    return false;
}

namespace {

TKernelIsa WidestAvailableIsa() {
    for (TKernelIsa isa : {TKernelIsa::Avx512, TKernelIsa::Avx2, TKernelIsa::Sse2})
        if (IsKernelIsaAvailable(isa)) return isa;
    return TKernelIsa::Portable;
}

// For people comparing the sets on one machine; a name this processor
// cannot run, or none, leaves the widest.
TKernelIsa IsaFromEnvironment() {
    const char* name = std::getenv("TAVRELLE_KERNEL");
    if (!name) return WidestAvailableIsa();
    struct TNamed {
        const char* name;
        TKernelIsa isa;
    };
    constexpr TNamed kNames[] = {{"portable", TKernelIsa::Portable},
                                 {"sse2", TKernelIsa::Sse2},
                                 {"avx2", TKernelIsa::Avx2},
                                 {"avx512", TKernelIsa::Avx512}};
    for (const TNamed& named : kNames)
        if (std::strcmp(name, named.name) == 0 && IsKernelIsaAvailable(named.isa)) return named.isa;
    return WidestAvailableIsa();
}

}  // namespace

TKernelIsa BestBlockFilterIsa() {
    static const TKernelIsa chosen = IsaFromEnvironment();
    return chosen;
}

TKernelIsa BestKernelIsa() {
    TKernelIsa isa = BestBlockFilterIsa();
    return isa > TKernelIsa::Avx2 ? TKernelIsa::Avx2 : isa;
}

TBlockFilter SelectBlockFilter(TSampleFormat format, TKernelIsa isa, TChannelTaps taps) {
    if (!IsKernelIsaAvailable(isa)) return nullptr;
    switch (isa) {
        case TKernelIsa::Portable: return SelectPortableBlockFilter(format, taps);
#if defined(__x86_64__)
        case TKernelIsa::Sse2: return SelectSse2BlockFilter(format, taps);
        case TKernelIsa::Avx2: return SelectAvx2BlockFilter(format, taps);
        case TKernelIsa::Avx512: return SelectAvx512BlockFilter(format, taps);
#else
        default: break;
#endif
    }
    return nullptr;
}

TCodedBlockFilter SelectCodedBlockFilter(TSampleCoding coding, TKernelIsa isa, TChannelTaps taps) {
    if (!IsKernelIsaAvailable(isa)) return nullptr;
    switch (isa) {
        case TKernelIsa::Portable: return SelectSampleBlockFilter(coding, taps);
#if defined(__x86_64__)
        case TKernelIsa::Sse2: return SelectSse2CodedFilter(coding, taps);
        case TKernelIsa::Avx2: return SelectAvx2CodedFilter(coding, taps);
        case TKernelIsa::Avx512: return SelectAvx512CodedFilter(coding, taps);
#else
        default: break;
#endif
    }
    return nullptr;
}
