#include "FilterKernel.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "SampleKernel.h"

#if defined(__x86_64__)
namespace {

struct TVectorSupport {
    bool avx2 = false;
    bool avx512 = false;
};

// What __builtin_cpu_supports would say, asked only when a kernel is
// chosen: libgcc's detection runs in a constructor of every start, where
// each cpuid is a trap to the hypervisor on a virtual machine. The system
// must save the vector registers (XCR0) as well as the processor have them.
TVectorSupport AskProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    constexpr unsigned kOsSavesState = 1u << 27;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & kOsSavesState)) return {};
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0u));
    constexpr unsigned kSseYmm = 0x06, kOpmaskZmm = 0xe0;
    bool ymmSaved = (low & kSseYmm) == kSseYmm;
    bool zmmSaved = ymmSaved && (low & kOpmaskZmm) == kOpmaskZmm;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return {};
    constexpr unsigned kAvx2 = 1u << 5;
    constexpr unsigned kAvx512 = 1u << 16 | 1u << 17 | 1u << 30 | 1u << 31;  // F, DQ, BW, VL
    return {ymmSaved && (b & kAvx2) != 0, zmmSaved && (b & kAvx512) == kAvx512};
}

const TVectorSupport& ProcessorSupport() {
    static const TVectorSupport support = AskProcessor();
    return support;
}

}  // namespace
#endif

bool IsKernelIsaAvailable(TKernelIsa isa) {
    switch (isa) {
        case TKernelIsa::Portable: return true;
#if defined(__x86_64__)
        case TKernelIsa::Sse2: return true;
        case TKernelIsa::Avx2: return ProcessorSupport().avx2;
        case TKernelIsa::Avx512: return ProcessorSupport().avx512;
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
