// The UTF-16 vector loops, written once and compiled for each x86 target from
// SSSE3 to AVX-512: a block is one vector of 8, 16 or 32 code units, in the
// processor's byte order (big-endian text is byte-swapped on load and store).
// They apply the rule of utf16_steps.h to whole blocks: a unit with a row is
// changed where it stands by adding or taking 0xFEE0 (U+3002 and "." apart),
// so only a run of three spaces, which shrinks, and U+3000, which grows to
// three units, move the output; the first goes to the scalar step from the
// run's start, the second to a per-unit emitter for its block.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "width_utf16_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "simd_blocks-inl.h"
#include "utf16_steps.h"
#include "vector_loops.h"

// Only the x86 vector targets, as for the other encodings.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel::detail {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using Units = hn::Repartition<std::uint16_t, Tag>;
using UnitVec = hn::Vec<Units>;
using UnitMask = hn::Mask<Units>;
constexpr std::size_t kUnits = kBlock / 2;

// The x86 targets are little endian: a big-endian text is swapped.
template <Utf16Order kOrder>
HWY_INLINE UnitVec InProcessorOrder(UnitVec v)
{
    if constexpr (kOrder == Utf16Order::Le)
        return v;
    else
        return hn::Or(hn::ShiftLeft<8>(v), hn::ShiftRight<8>(v));
}

template <Utf16Order kOrder>
HWY_INLINE UnitVec LoadUnits(const unsigned char* p)
{
    return InProcessorOrder<kOrder>(hn::BitCast(Units(), hn::LoadU(Tag(), p)));
}

template <Utf16Order kOrder>
HWY_INLINE void StoreUnits(UnitVec v, char* out)
{
    hn::StoreU(hn::BitCast(Tag(), InProcessorOrder<kOrder>(v)), Tag(), reinterpret_cast<std::uint8_t*>(out));
}

// The units low..low + span (unsigned).
HWY_INLINE UnitMask WithinUnits(UnitVec v, UnitVec low, UnitVec span)
{
    return hn::Eq(hn::SaturatedSub(hn::Sub(v, low), span), hn::Zero(Units()));
}

// The candidates whose half-width unit (below 0x80, so its high byte is 0)
// is a selected row's: the byte test of the selection on the low bytes.
HWY_INLINE UnitMask SelectedUnits(const RowTest<EveryRow>&, UnitVec, UnitMask candidates) { return candidates; }

HWY_INLINE UnitMask SelectedUnits(const RowTest<SomeRows>& rowTest, UnitVec half, UnitMask candidates)
{
    const Units d;
    const UnitVec bytes = hn::BitCast(d, hn::VecFromMask(Tag(), rowTest.Selected(hn::BitCast(Tag(), half))));
    return hn::And(candidates, hn::Ne(hn::And(bytes, hn::Set(d, 0x00FF)), hn::Zero(d)));
}

struct UnitConstants {
    HWY_INLINE UnitConstants()
        : space(hn::Set(Units(), kUnitSpace)), ideographicSpace(hn::Set(Units(), kUnitIdeographicSpace)),
          ideographicStop(hn::Set(Units(), kUnitIdeographicStop)), fullwidthStop(hn::Set(Units(), kUnitFullwidthStop)),
          stop(hn::Set(Units(), '.')), offset(hn::Set(Units(), kFullwidthOffset)),
          printableLow(hn::Set(Units(), kFirstPrintable)), fullLow(hn::Set(Units(), kUnitFirstFull)),
          rowsSpan(hn::Set(Units(), kLastPrintable - kFirstPrintable)), lowerA(hn::Set(Units(), 'a')),
          letterSpan(hn::Set(Units(), 25)), zero(hn::Set(Units(), '0')), digitSpan(hn::Set(Units(), 9)),
          caseBit(hn::Set(Units(), 0x20))
    {
    }

    UnitVec space, ideographicSpace, ideographicStop, fullwidthStop, stop, offset, printableLow, fullLow, rowsSpan;
    UnitVec lowerA, letterSpan, zero, digitSpan, caseBit;
};

// Adds the changed units to `counts` by the class of their half-width units.
HWY_INLINE void CountUnits(const UnitConstants& k, UnitVec half, UnitMask changed, WidthCounts& counts)
{
    const Units d;
    const std::size_t all = hn::CountTrue(d, changed);
    if (all == 0)
        return;
    const std::size_t letters =
        hn::CountTrue(d, hn::And(changed, WithinUnits(hn::Or(half, k.caseBit), k.lowerA, k.letterSpan)));
    const std::size_t digits = hn::CountTrue(d, hn::And(changed, WithinUnits(half, k.zero, k.digitSpan)));
    counts[CharClass::Letters] += letters;
    counts[CharClass::Digits] += digits;
    counts[CharClass::Punct] += all - letters - digits;
}

// ---- ToFullWidthUtf16

struct FullUnits {
    UnitVec units;
    UnitMask expand;       // selected printable units
    std::intptr_t triple;  // the first unit where three spaces start, or -1
};

template <Utf16Order kOrder, class Sel>
HWY_INLINE void ClassifyFull(const UnitConstants& k, const Sel& sel, const RowTest<Sel>& rowTest,
                             const unsigned char* in, std::size_t i, FullUnits& b)
{
    const Units d;
    b.units = LoadUnits<kOrder>(in + i);
    b.expand = SelectedUnits(rowTest, b.units, WithinUnits(b.units, k.printableLow, k.rowsSpan));
    b.triple = -1;
    if (!sel.Spaces())
        return;
    const UnitMask triple = hn::And(hn::Eq(b.units, k.space), hn::And(hn::Eq(LoadUnits<kOrder>(in + i + 2), k.space),
                                                                      hn::Eq(LoadUnits<kOrder>(in + i + 4), k.space)));
    if (!hn::AllFalse(d, triple))
        b.triple = hn::FindFirstTrue(d, triple);
}

// A run of three spaces or more is never found inside a run: the block with
// its start finds it there (with the two units after the block in view) and
// the scalar step takes the whole run.
template <Utf16Order kOrder, class Sel>
std::size_t ToFull(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    const UnitConstants k;
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    for (FullUnits b; n - i >= kBlock + 4;) {
        ClassifyFull<kOrder>(k, sel, rowTest, in, i, b);
        const UnitVec full = hn::IfThenElse(hn::Eq(b.units, k.stop), k.ideographicStop, hn::Add(b.units, k.offset));
        StoreUnits<kOrder>(hn::IfThenElse(b.expand, full, b.units), out);
        if (b.triple < 0) {
            out += kBlock;
            i += kBlock;
            continue;
        }
        // The units before the run are written; the rest of the store is
        // written over.
        out += 2 * static_cast<std::size_t>(b.triple);
        i += 2 * static_cast<std::size_t>(b.triple);
        FullStepUtf16<kOrder>(sel, in, n, i, out);
    }
    outRef = out;
    return i;
}

template <Utf16Order kOrder, class Sel>
std::size_t CountToFull(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const Units d;
    const RowTest<Sel> rowTest(sel);
    const UnitConstants k;
    std::size_t i = 0;
    for (FullUnits b; n - i >= kBlock + 4;) {
        ClassifyFull<kOrder>(k, sel, rowTest, in, i, b);
        if (b.triple < 0) {
            CountUnits(k, b.units, b.expand, counts);
            i += kBlock;
            continue;
        }
        const auto before = static_cast<std::size_t>(b.triple);
        CountUnits(k, b.units, hn::And(b.expand, hn::FirstN(d, before)), counts);
        i += 2 * before;
        CountFullStepUtf16<kOrder>(sel, in, n, i, counts);
    }
    return i;
}

// ---- ToHalfWidthUtf16

struct HalfUnits {
    UnitVec half;       // each unit's output: its half-width form or itself (U+3000 a space)
    UnitMask toOne;     // selected full-width forms
    UnitMask toSpaces;  // U+3000, when the space row is selected
};

template <Utf16Order kOrder, class Sel>
HWY_INLINE void FindHalf(const UnitConstants& k, const Sel& sel, const RowTest<Sel>& rowTest, const unsigned char* in,
                         std::size_t i, HalfUnits& b)
{
    const Units d;
    const UnitVec v = LoadUnits<kOrder>(in + i);
    const UnitMask wide = hn::AndNot(hn::Eq(v, k.fullwidthStop), WithinUnits(v, k.fullLow, k.rowsSpan));
    const UnitMask stop = hn::Eq(v, k.ideographicStop);
    const UnitVec half = hn::IfThenElse(stop, k.stop, hn::Sub(v, k.offset));
    b.toOne = SelectedUnits(rowTest, half, hn::Or(wide, stop));
    b.half = hn::IfThenElse(b.toOne, half, v);
    b.toSpaces = sel.Spaces() ? hn::Eq(v, k.ideographicSpace) : hn::FirstN(d, 0);
}

// Each unit, and two more spaces after each U+3000; without a branch per
// unit, for the blocks that have one.
template <Utf16Order kOrder>
HWY_INLINE void EmitSpaced(const UnitConstants& k, const HalfUnits& b, char*& out)
{
    alignas(64) char units[kBlock];
    StoreUnits<kOrder>(hn::IfThenElse(b.toSpaces, k.space, b.half), units);
    char spaces[4];
    char* at = spaces;
    PutUnit<kOrder>(at, kUnitSpace);
    PutUnit<kOrder>(at, kUnitSpace);
    std::uint64_t grows = 0;
    hn::StoreMaskBits(Units(), b.toSpaces, reinterpret_cast<std::uint8_t*>(&grows));
    for (std::size_t j = 0; j < kUnits; ++j) {
        std::memcpy(out, units + 2 * j, 2);
        std::memcpy(out + 2, spaces, 4);
        out += 2 + 4 * ((grows >> j) & 1);
    }
}

template <Utf16Order kOrder, class Sel>
std::size_t ToHalf(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const Units d;
    const RowTest<Sel> rowTest(sel);
    const UnitConstants k;
    char* out = outRef;
    std::size_t i = 0;
    for (HalfUnits b; n - i >= kBlock; i += kBlock) {
        FindHalf<kOrder>(k, sel, rowTest, in, i, b);
        if (hn::AllFalse(d, b.toSpaces)) {
            StoreUnits<kOrder>(b.half, out);
            out += kBlock;
        } else {
            EmitSpaced<kOrder>(k, b, out);
        }
    }
    outRef = out;
    return i;
}

template <Utf16Order kOrder, class Sel>
std::size_t CountToHalf(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const Units d;
    const RowTest<Sel> rowTest(sel);
    const UnitConstants k;
    std::size_t i = 0;
    for (HalfUnits b; n - i >= kBlock; i += kBlock) {
        FindHalf<kOrder>(k, sel, rowTest, in, i, b);
        CountUnits(k, b.half, b.toOne, counts);
        counts[CharClass::Space] += hn::CountTrue(d, b.toSpaces);
    }
    return i;
}

template <Utf16Order kOrder, class Sel>
const VectorLoops<Sel>* Loops()
{
    static const VectorLoops<Sel> loops = {ToFull<kOrder, Sel>, ToHalf<kOrder, Sel>, CountToFull<kOrder, Sel>,
                                           CountToHalf<kOrder, Sel>};
    return &loops;
}

}  // namespace

const VectorLoops<EveryRow>* Utf16LeLoopsEvery() { return Loops<Utf16Order::Le, EveryRow>(); }
const VectorLoops<SomeRows>* Utf16LeLoopsSome() { return Loops<Utf16Order::Le, SomeRows>(); }
const VectorLoops<EveryRow>* Utf16BeLoopsEvery() { return Loops<Utf16Order::Be, EveryRow>(); }
const VectorLoops<SomeRows>* Utf16BeLoopsSome() { return Loops<Utf16Order::Be, SomeRows>(); }

}  // namespace HWY_NAMESPACE
}  // namespace tavrel::detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#if HWY_ONCE
namespace tavrel::detail {

namespace {

const VectorLoops<EveryRow>* LeEvery(Kernel kernel) { TAVREL_PICK_TARGET(kernel, Utf16LeLoopsEvery); }
const VectorLoops<SomeRows>* LeSome(Kernel kernel) { TAVREL_PICK_TARGET(kernel, Utf16LeLoopsSome); }
const VectorLoops<EveryRow>* BeEvery(Kernel kernel) { TAVREL_PICK_TARGET(kernel, Utf16BeLoopsEvery); }
const VectorLoops<SomeRows>* BeSome(Kernel kernel) { TAVREL_PICK_TARGET(kernel, Utf16BeLoopsSome); }

}  // namespace

const VectorLoops<EveryRow>* Utf16WideLoops(Kernel kernel, Utf16Order order, const EveryRow&)
{
    return order == Utf16Order::Le ? LeEvery(kernel) : BeEvery(kernel);
}

const VectorLoops<SomeRows>* Utf16WideLoops(Kernel kernel, Utf16Order order, const SomeRows&)
{
    return order == Utf16Order::Le ? LeSome(kernel) : BeSome(kernel);
}

}  // namespace tavrel::detail
#endif
