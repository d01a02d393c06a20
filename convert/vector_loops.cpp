/*
 * Maps a kernel and the type of a row selection to a table of vector loops, where null leaves the
 * whole text to the scalar steps.
 */
#include "vector_loops.h"

namespace tavrel::detail {

namespace {

// Sel is deduced from sel alone, because the functions passed in are overloaded names; the
// parameter types it gives then pick their EveryRow or SomeRows overload.
template <class Sel>
const VectorLoops<Sel>* LoopsOf(Kernel kernel, const Sel& sel, const VectorLoops<Sel>* (*sse2)(const Sel&),
                                const VectorLoops<Sel>* (*wide)(Kernel, const Sel&))
{
    switch (kernel) {
    case Kernel::Scalar: return nullptr;
    case Kernel::Sse2: return sse2(sel);
    // Every kernel but the two above lands here, a newly added one included; it is passed on
    // because the wide loops exist once per target.
    default: return wide(kernel, sel);
    }
}

}  // namespace

const VectorLoops<EveryRow>* GbkLoops(Kernel kernel, const EveryRow& sel)
{
    return LoopsOf(kernel, sel, GbkSse2Loops, GbkWideLoops);
}

const VectorLoops<SomeRows>* GbkLoops(Kernel kernel, const SomeRows& sel)
{
    return LoopsOf(kernel, sel, GbkSse2Loops, GbkWideLoops);
}

const VectorLoops<EveryRow>* Utf8Loops(Kernel kernel, const EveryRow& sel)
{
    return LoopsOf(kernel, sel, Utf8Sse2Loops, Utf8WideLoops);
}

const VectorLoops<SomeRows>* Utf8Loops(Kernel kernel, const SomeRows& sel)
{
    return LoopsOf(kernel, sel, Utf8Sse2Loops, Utf8WideLoops);
}

// UTF-16 has no hand-written SSE2 loops: a processor with SSE2 alone takes
// the scalar steps.
const VectorLoops<EveryRow>* Utf16Loops(Kernel kernel, Utf16Order order, const EveryRow& sel)
{
    return kernel == Kernel::Scalar || kernel == Kernel::Sse2 ? nullptr : Utf16WideLoops(kernel, order, sel);
}

const VectorLoops<SomeRows>* Utf16Loops(Kernel kernel, Utf16Order order, const SomeRows& sel)
{
    return kernel == Kernel::Scalar || kernel == Kernel::Sse2 ? nullptr : Utf16WideLoops(kernel, order, sel);
}

}  // namespace tavrel::detail
