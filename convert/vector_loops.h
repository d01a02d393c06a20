// The vector loops of one code path for one encoding (internal). Each
// converts, or counts, from the start of the text while whole blocks and
// their look-ahead are in it, and returns the character boundary it reached;
// the scalar steps, which are the rule itself, do the rest. `out` must have
// room for the converted text plus kStoreSlack.
#pragma once

#include <cstddef>

#include "convert/width_utf16.h"
#include "simd.h"

namespace tavrel::detail {

template <class Sel>
struct VectorLoops {
    std::size_t (*toFull)(const Sel& sel, const unsigned char* in, std::size_t n, char*& out);
    std::size_t (*toHalf)(const Sel& sel, const unsigned char* in, std::size_t n, char*& out);
    std::size_t (*countToFull)(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts);
    std::size_t (*countToHalf)(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts);
};

// The loops of `kernel`, or null for Kernel::Scalar and for one not built in.
// The hand-written SSE2 ones live beside the scalar steps; the others are
// one source compiled per target.
const VectorLoops<EveryRow>* GbkLoops(Kernel kernel, const EveryRow&);
const VectorLoops<SomeRows>* GbkLoops(Kernel kernel, const SomeRows&);
const VectorLoops<EveryRow>* Utf8Loops(Kernel kernel, const EveryRow&);
const VectorLoops<SomeRows>* Utf8Loops(Kernel kernel, const SomeRows&);
const VectorLoops<EveryRow>* Big5Loops(Kernel kernel, const EveryRow&);
const VectorLoops<SomeRows>* Big5Loops(Kernel kernel, const SomeRows&);
const VectorLoops<EveryRow>* Utf16Loops(Kernel kernel, Utf16Order order, const EveryRow&);
const VectorLoops<SomeRows>* Utf16Loops(Kernel kernel, Utf16Order order, const SomeRows&);

// The per-target halves of the above.
const VectorLoops<EveryRow>* GbkSse2Loops(const EveryRow&);
const VectorLoops<SomeRows>* GbkSse2Loops(const SomeRows&);
const VectorLoops<EveryRow>* GbkWideLoops(Kernel kernel, const EveryRow&);
const VectorLoops<SomeRows>* GbkWideLoops(Kernel kernel, const SomeRows&);
const VectorLoops<EveryRow>* Utf8Sse2Loops(const EveryRow&);
const VectorLoops<SomeRows>* Utf8Sse2Loops(const SomeRows&);
const VectorLoops<EveryRow>* Utf8WideLoops(Kernel kernel, const EveryRow&);
const VectorLoops<SomeRows>* Utf8WideLoops(Kernel kernel, const SomeRows&);
const VectorLoops<EveryRow>* Big5WideLoops(Kernel kernel, const EveryRow&);
const VectorLoops<SomeRows>* Big5WideLoops(Kernel kernel, const SomeRows&);
// UTF-16 has no SSE2 loops of its own: these are null for Kernel::Sse2.
const VectorLoops<EveryRow>* Utf16WideLoops(Kernel kernel, Utf16Order order, const EveryRow&);
const VectorLoops<SomeRows>* Utf16WideLoops(Kernel kernel, Utf16Order order, const SomeRows&);

}  // namespace tavrel::detail
