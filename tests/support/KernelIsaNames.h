// The instruction sets' names in test rows and skip messages.
#pragma once

#include <string>

#include "FilterKernel.h"

namespace testsupport {

inline std::string IsaName(TKernelIsa isa) {
    switch (isa) {
        case TKernelIsa::Portable: return "Portable";
        case TKernelIsa::Sse2: return "Sse2";
        case TKernelIsa::Avx2: return "Avx2";
        case TKernelIsa::Avx512: return "Avx512";
    }
    return "Unknown";
}

}  // namespace testsupport
