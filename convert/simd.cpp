#include "simd.h"

namespace tavrel_detail {

bool KernelAvailable(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Scalar: return true;
    case Kernel::Sse2:
#if TAVREL_SIMD_SSE2
        return true;
#else
        return false;
#endif
    case Kernel::Ssse3:
#if TAVREL_SIMD_SSSE3
        // Also correct when first called from another file's static
        // initialisation, before the library's own start-up ran.
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
#else
        return false;
#endif
    }
    return false;
}

Kernel BestKernel()
{
    static const Kernel best = KernelAvailable(Kernel::Ssse3) ? Kernel::Ssse3
                               : KernelAvailable(Kernel::Sse2) ? Kernel::Sse2
                                                               : Kernel::Scalar;
    return best;
}

}  // namespace tavrel_detail
