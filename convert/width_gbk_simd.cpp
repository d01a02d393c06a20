// The GBK vector loops, written once and compiled for each x86 target from
// SSSE3 to AVX-512: a block is one vector, 16, 32 or 64 bytes, and its bit
// masks are 64-bit words. They apply the rule of gbk_steps.h to whole blocks:
// a block is classified at once, its output written by byte shuffles eight
// input bytes at a time, and runs of three spaces handed to the scalar step.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "width_gbk_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "gbk_steps.h"
#include "simd_blocks-inl.h"
#include "vector_loops.h"

// Only the x86 vector targets: for processors with SSE2 alone, the
// hand-written SSE2 loops are faster than the library's portable fallbacks
// (with GCC 12 its scalar one).
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel_detail {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// ---- ToFullWidth

// The constants of the ToFullWidth loops, made once per call.
struct FullConstants {
    HWY_INLINE FullConstants()
        : space(Pinned(Splat<' '>())), leadLow(Pinned(Splat<0x81>())), leadSpan(Pinned(Splat<0xFE - 0x81>())),
          printableLow(Pinned(Splat<0x21>())), printableSpan(Pinned(Splat<0x7E - 0x21>())),
          dollar(Pinned(Splat<'$'>())), stop(Pinned(Splat<'.'>())), tilde(Pinned(Splat<'~'>())),
          leadA1(Pinned(Splat<kLeadA1>())), leadA3(Pinned(Splat<kLeadA3>())), trailOffset(Pinned(Splat<0x80>())),
          dollarTrail(Pinned(Splat<0xE7>())), stopTrail(Pinned(Splat<0xA3>())), tildeTrail(Pinned(Splat<0xAB>()))
    {
    }

    Vec space, leadLow, leadSpan, printableLow, printableSpan, dollar, stop, tilde;
    Vec leadA1, leadA3, trailOffset, dollarTrail, stopTrail, tildeTrail;
};

struct FullBlock {
    Vec bytes;
    std::uint64_t expand;   // printable ASCII characters (not trail bytes)
    std::uint64_t triples;  // where three spaces in a row start (boundary spaces)
};

HWY_INLINE void ClassifyFull(const FullConstants& k, const unsigned char* in, std::size_t i, std::uint64_t& carry,
                             FullBlock& b)
{
    const Tag d;
    b.bytes = hn::LoadU(d, in + i);
    const std::uint64_t trails = TrailBytes(BitsOf(Within(b.bytes, k.leadLow, k.leadSpan)), carry);
    // Three spaces from each byte on, the two after the block included. Only
    // the first can be a trail byte: a space is never a lead byte.
    const auto space = hn::Eq(b.bytes, k.space);
    const auto space1 = hn::Eq(hn::LoadU(d, in + i + 1), k.space);
    const auto space2 = hn::Eq(hn::LoadU(d, in + i + 2), k.space);
    b.triples = BitsOf(hn::And(space, hn::And(space1, space2))) & ~trails;
    b.expand = BitsOf(Within(b.bytes, k.printableLow, k.printableSpan)) & ~trails;
}

// Keeps only what the selection converts; without the space row, spaces are
// plain bytes and no run of them is handed on.
template <class Sel>
HWY_INLINE void SelectFull(const Sel& sel, std::uint64_t selected, FullBlock& b)
{
    b.expand &= selected;
    if (!sel.Spaces())
        b.triples = 0;
}

// The full-width forms of the printable ASCII bytes of v, as lead and trail
// bytes. Rows that do not follow the 0xA3, c + 0x80 rule are patched in; the
// differential tests hold this to WidthTable.
HWY_INLINE void FullForms(const FullConstants& k, Vec v, Vec& lead, Vec& trail)
{
    const auto dollar = hn::Eq(v, k.dollar);
    const auto stop = hn::Eq(v, k.stop);
    const auto tilde = hn::Eq(v, k.tilde);
    lead = hn::IfThenElse(hn::Or(dollar, hn::Or(stop, tilde)), k.leadA1, k.leadA3);
    trail = hn::Add(v, k.trailOffset);
    trail = hn::IfThenElse(dollar, k.dollarTrail, trail);
    trail = hn::IfThenElse(stop, k.stopTrail, trail);
    trail = hn::IfThenElse(tilde, k.tildeTrail, trail);
}

// Each byte as a (first, second) pair, the full-width form where expanded,
// else the byte and anything; then each eight pairs shuffled down to the
// bytes that count.
HWY_INLINE void EmitFull(const FullConstants& k, const FullBlock& b, char*& out)
{
    const Tag d;
    Vec lead, trail;
    FullForms(k, b.bytes, lead, trail);
    const Vec first = hn::IfThenElse(MaskOf(b.expand), lead, b.bytes);
    // Per 128-bit part: the pairs of its low eight bytes, then its high eight.
    alignas(64) std::uint8_t low[kBlock], high[kBlock];
    hn::Store(hn::InterleaveLower(d, first, trail), d, low);
    hn::Store(hn::InterleaveUpper(d, first, trail), d, high);
    const hn::Full128<std::uint8_t> d16;
    for (std::size_t part = 0; part < kBlock / 16; ++part) {
        const unsigned m0 = static_cast<unsigned>(b.expand >> (16 * part)) & 0xFF;
        const unsigned m1 = static_cast<unsigned>(b.expand >> (16 * part + 8)) & 0xFF;
        hn::StoreU(hn::TableLookupBytesOr0(hn::Load(d16, low + 16 * part), hn::Load(d16, kExpandTable.index[m0])), d16,
                   reinterpret_cast<std::uint8_t*>(out));
        out += kExpandTable.length[m0];
        hn::StoreU(hn::TableLookupBytesOr0(hn::Load(d16, high + 16 * part), hn::Load(d16, kExpandTable.index[m1])),
                   d16, reinterpret_cast<std::uint8_t*>(out));
        out += kExpandTable.length[m1];
    }
}

// The grouping of a run of spaces into threes depends on where the run
// starts, which the scalar step follows. The first place where three spaces
// start is the start of their run: had the run begun earlier, three spaces
// would start there. `blockOut` is where the block's output began; the bytes
// before that place are written already.
template <class Sel>
HWY_INLINE void FullSpaceRun(const Sel& sel, const unsigned char* in, std::size_t n, const FullBlock& b,
                             char* blockOut, std::size_t& i, std::uint64_t& carry, char*& out)
{
    const unsigned before = LowestBit(b.triples);
    const std::uint64_t below = (std::uint64_t{1} << before) - 1;
    out = blockOut + before + BitCount64(b.expand & below);
    i += before;
    carry = 0;
    FullStep(Rows(), sel, in, n, i, out);
}

template <class Sel>
std::size_t ToFull(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    const FullConstants k;
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    std::uint64_t carry = 0;
    for (FullBlock b; n - i >= kBlock + 2;) {
        ClassifyFull(k, in, i, carry, b);
        SelectFull(sel, rowTest(b.bytes), b);
        char* const blockOut = out;
        EmitFull(k, b, out);
        if (b.triples != 0)
            FullSpaceRun(sel, in, n, b, blockOut, i, carry, out);
        else
            i += kBlock;
    }
    if (carry)  // the trail byte of the last block's last lead byte
        *out++ = static_cast<char>(in[i++]);
    outRef = out;
    return i;
}

template <class Sel>
std::size_t CountToFull(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const RowTest<Sel> rowTest(sel);
    const FullConstants k;
    ChangeTally tally(counts);
    std::size_t i = 0;
    std::uint64_t carry = 0;
    for (FullBlock b; n - i >= kBlock + 2;) {
        ClassifyFull(k, in, i, carry, b);
        SelectFull(sel, rowTest(b.bytes), b);
        if (b.triples == 0) {
            tally.Add(b.bytes, b.expand, 0);
            i += kBlock;
            continue;
        }
        // Up to the run of spaces, which the scalar step counts from its start.
        const unsigned before = LowestBit(b.triples);
        tally.Add(b.bytes, b.expand & ((std::uint64_t{1} << before) - 1), 0);
        i += before;
        carry = 0;
        CountFullStep(Rows(), sel, in, n, i, counts);
    }
    return i + carry;  // a trail byte changes nothing
}

// ---- ToHalfWidth

// The characters of a block that have a row, before the selection is asked.
struct HalfCandidates {
    Vec bytes;
    Vec half;              // the half-width byte of each two-byte character with a row
    std::uint64_t toOne;   // those made into one byte (not trail bytes)
    std::uint64_t spaces;  // ideographic spaces (not trail bytes)
};

// The constants of the ToHalfWidth loops, made once per call.
struct HalfConstants {
    HWY_INLINE HalfConstants()
        : leadLow(Pinned(Splat<0x81>())), leadSpan(Pinned(Splat<0xFE - 0x81>())), leadA1(Pinned(Splat<kLeadA1>())),
          leadA3(Pinned(Splat<kLeadA3>())), ruleLow(Pinned(Splat<0xA1>())), ruleSpan(Pinned(Splat<0xFD - 0xA1>())),
          dollarFull(Pinned(Splat<0xA4>())), stopFull(Pinned(Splat<0xAE>())), dollarTrail(Pinned(Splat<0xE7>())),
          stopTrail(Pinned(Splat<0xA3>())), tildeTrail(Pinned(Splat<0xAB>())), trailOffset(Pinned(Splat<0x80>())),
          dollar(Pinned(Splat<'$'>())), stop(Pinned(Splat<'.'>())), tilde(Pinned(Splat<'~'>())),
          space(Pinned(Splat<' '>()))
    {
    }

    // ruleLow is also the space's trail byte (0xA1 0xA1).
    Vec leadLow, leadSpan, leadA1, leadA3, ruleLow, ruleSpan, dollarFull, stopFull;
    Vec dollarTrail, stopTrail, tildeTrail, trailOffset, dollar, stop, tilde, space;
};

HWY_INLINE void FindHalf(const HalfConstants& k, const unsigned char* in, std::size_t i, std::uint64_t& carry,
                         HalfCandidates& c)
{
    const Tag d;
    const Vec v = hn::LoadU(d, in + i);
    const Vec w = hn::LoadU(d, in + i + 1);  // the byte after each byte
    const std::uint64_t trails = TrailBytes(BitsOf(Within(v, k.leadLow, k.leadSpan)), carry);
    const auto inA3 = hn::Eq(v, k.leadA3);
    const auto inA1 = hn::Eq(v, k.leadA1);
    // 0xA3 0xA1..0xFE follow the rule, except the three whose rows use the
    // 0xA1 forms.
    const auto notRule = hn::Or(hn::Eq(w, k.dollarFull), hn::Eq(w, k.stopFull));
    const auto ruleRows = hn::AndNot(notRule, hn::And(inA3, Within(w, k.ruleLow, k.ruleSpan)));
    const auto dollar = hn::And(inA1, hn::Eq(w, k.dollarTrail));
    const auto stop = hn::And(inA1, hn::Eq(w, k.stopTrail));
    const auto tilde = hn::And(inA1, hn::Eq(w, k.tildeTrail));
    const auto space = hn::And(inA1, hn::Eq(w, k.ruleLow));
    const auto toOne = hn::Or(hn::Or(ruleRows, dollar), hn::Or(stop, tilde));
    c.bytes = v;
    c.spaces = BitsOf(space) & ~trails;
    c.toOne = BitsOf(toOne) & ~trails;
    Vec half = hn::IfThenElseZero(ruleRows, hn::Sub(w, k.trailOffset));
    half = hn::IfThenElse(dollar, k.dollar, half);
    half = hn::IfThenElse(stop, k.stop, half);
    half = hn::IfThenElse(tilde, k.tilde, half);
    c.half = hn::IfThenElse(space, k.space, half);
}

// The block as the emitter takes it, converting only the candidates whose
// half-width bytes are in `selected`, and the ideographic spaces if the
// selection has the space row. `dropped`: the block's first byte is the
// trail byte of a character converted already.
template <class Sel>
HWY_INLINE void SelectHalf(const Sel& sel, const HalfCandidates& c, std::uint64_t selected, std::uint64_t& dropped,
                           HalfBlock& b)
{
    b.toSpaces = sel.Spaces() ? c.spaces : 0;
    const std::uint64_t converted = (c.toOne & selected) | b.toSpaces;
    b.drop = (converted << 1) | dropped;
    dropped = converted >> (kBlock - 1);
    b.first = hn::IfThenElse(MaskOf(converted), c.half, c.bytes);
}

HWY_INLINE void FinishHalfCarry(const unsigned char* in, std::size_t& i, std::uint64_t carry, std::uint64_t dropped,
                                char*& out)
{
    if (carry) {  // the trail byte of the last block's last lead byte
        if (!dropped)
            *out++ = static_cast<char>(in[i]);
        ++i;
    }
}

template <class Sel>
std::size_t ToHalf(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    const HalfConstants k;
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    std::uint64_t carry = 0, dropped = 0;
    for (HalfBlock b; n - i >= kBlock + 1; i += kBlock) {
        HalfCandidates c;
        FindHalf(k, in, i, carry, c);
        SelectHalf(sel, c, rowTest(c.half), dropped, b);
        EmitHalf(b, out);
    }
    FinishHalfCarry(in, i, carry, dropped, out);
    outRef = out;
    return i;
}

// Counting needs no hand-on between blocks: a character is counted by the
// bit of its lead byte.
template <class Sel>
std::size_t CountToHalf(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const RowTest<Sel> rowTest(sel);
    const HalfConstants k;
    ChangeTally tally(counts);
    std::size_t i = 0;
    std::uint64_t carry = 0;
    for (; n - i >= kBlock + 1; i += kBlock) {
        HalfCandidates c;
        FindHalf(k, in, i, carry, c);
        const std::uint64_t spaces = sel.Spaces() ? c.spaces : 0;
        tally.Add(c.half, (c.toOne & rowTest(c.half)) | spaces, spaces);
    }
    return i + carry;  // a trail byte: its character is counted already
}

// In this file's own namespace: the UTF-8 loops have their own of the name.
template <class Sel>
const VectorLoops<Sel>* Loops()
{
    static const VectorLoops<Sel> loops = {ToFull<Sel>, ToHalf<Sel>, CountToFull<Sel>, CountToHalf<Sel>};
    return &loops;
}

}  // namespace

const VectorLoops<EveryRow>* GbkLoopsEvery() { return Loops<EveryRow>(); }
const VectorLoops<SomeRows>* GbkLoopsSome() { return Loops<SomeRows>(); }

}  // namespace HWY_NAMESPACE
}  // namespace tavrel_detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#if HWY_ONCE
namespace tavrel_detail {

const VectorLoops<EveryRow>* GbkWideLoops(Kernel kernel, const EveryRow&)
{
    TAVREL_PICK_TARGET(kernel, GbkLoopsEvery);
}

const VectorLoops<SomeRows>* GbkWideLoops(Kernel kernel, const SomeRows&)
{
    TAVREL_PICK_TARGET(kernel, GbkLoopsSome);
}

}  // namespace tavrel_detail
#endif
