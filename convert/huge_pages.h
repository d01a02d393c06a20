// Asks for huge pages under a large buffer that is about to be filled.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavrel_detail {

// Performance note: a whole file's text is tens of MiB written once from end
// to end; with 4 KiB pages, faulting them in and the TLB misses cost about as
// much as converting it. On Linux, where transparent huge pages are given on
// request ("madvise" mode), this asks for them; elsewhere, and for small
// buffers, it does nothing. Call it on the reserved buffer before touching it.
inline void AdviseHugePages(void* data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (size < 4 * kHugePage)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only advice
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace tavrel_detail
