// Which code path the converters take: the best one the processor has, or
// the one TAVREL_SIMD names, so that tests and benchmarks can run each.
#include "simd.h"

#include "platform/platform.h"

#include <hwy/targets.h>

#include <cstdio>
#include <string>

namespace tavrel::detail {

namespace {

// Picks the converters' code path once per process and answers questions about each path. One
// table ties a kernel to its name and vector-library target bit, and the lookups go through it.
// Availability means compiled in and supported by the processor; the choice starts from the last
// available entry, which a usable TAVREL_SIMD value overrides.
struct KernelInfo {
    Kernel kernel;
    const char* name;
    std::int64_t target;  // the vector library's target; 0 for ours
};

// Entries must stand in the enum's order: InfoOf indexes by enum value, and ChooseKernel takes a
// later entry as better.
constexpr KernelInfo kKernelInfo[] = {
    {Kernel::Scalar, "scalar", 0},    {Kernel::Sse2, "sse2", 0},        {Kernel::Ssse3, "ssse3", HWY_SSSE3},
    {Kernel::Sse4, "sse4", HWY_SSE4}, {Kernel::Avx2, "avx2", HWY_AVX2}, {Kernel::Avx512, "avx512", HWY_AVX3},
};

const KernelInfo& InfoOf(Kernel kernel) { return kKernelInfo[static_cast<int>(kernel)]; }

Kernel ChooseKernel()
{
    Kernel best = Kernel::Scalar;
    for (const KernelInfo& info : kKernelInfo)
        if (KernelAvailable(info.kernel))
            best = info.kernel;
    std::string forced;
    // Unset and empty both mean no override, without a message.
    if (!platform::EnvironmentValue("TAVREL_SIMD", forced) || forced.empty())
        return best;
    Kernel named;
    if (!KernelNamed(forced, named))
        std::fprintf(stderr, "TAVREL_SIMD=%s: unknown code path (scalar, sse2, ssse3, sse4, avx2, avx512); using %s\n",
                     forced.c_str(), KernelName(best));
    else if (!KernelAvailable(named))
        std::fprintf(stderr, "TAVREL_SIMD=%s: %s; using %s\n", forced.c_str(), KernelMissingReason(named),
                     KernelName(best));
    else
        return named;
    return best;
}

}  // namespace

const char* KernelName(Kernel kernel) { return InfoOf(kernel).name; }

bool KernelNamed(std::string_view name, Kernel& kernel)
{
    // The match is exact, so "AVX2" is not found; on failure `kernel` is left unwritten.
    for (const KernelInfo& info : kKernelInfo)
        if (name == info.name) {
            kernel = info.kernel;
            return true;
        }
    return false;
}

bool KernelCompiled(Kernel kernel)
{
    switch (kernel) {
    case Kernel::Scalar: return true;
    case Kernel::Sse2: return TAVREL_SIMD_SSE2 != 0;
    // Scalar and Sse2 need their own cases above, since their target 0 would make this test false.
    default: return (HWY_TARGETS & InfoOf(kernel).target) != 0;
    }
}

bool KernelAvailable(Kernel kernel)
{
    if (!KernelCompiled(kernel))
        return false;
    const std::int64_t target = InfoOf(kernel).target;
    return target == 0 || (hwy::SupportedTargets() & target) != 0;
}

const char* KernelMissingReason(Kernel kernel)
{
    // Asked first because KernelAvailable is also false for a kernel not built in.
    if (!KernelCompiled(kernel))
        return "not built into this program";
    if (!KernelAvailable(kernel))
        return "this processor does not have it";
    return "available";
}

Kernel BestKernel()
{
    // Initialised on the first call, even with several threads; later changes to TAVREL_SIMD have
    // no effect.
    static const Kernel best = ChooseKernel();
    return best;
}

}  // namespace tavrel::detail
