// The block loops of the double-byte encodings (internal), written once for
// GBK and Big5: the same character boundaries, the same emitters, runs of
// three spaces handed to the scalar step. What differs is how a block's
// characters are found, which the encoding gives as a struct `Enc` of:
//   FullConstants, HalfConstants: its constants, made once per call;
//   FullBlock: a block for ToFullWidth, with at least bytes, expand, triples;
//   ClassifyFull(k, in, i, carry, b): the block's bytes with a full-width form;
//   FullForms(k, b, lead, trail): the full-width form of each of its bytes;
//   FindHalf(k, in, i, carry, c): the block's characters with a half-width form;
//   Rows(): the rows its scalar steps take.
// Included once per target by the *_simd.cpp files, like simd_blocks-inl.h.
#include <cstddef>
#include <cstdint>

#include "gbk_steps.h"
#include "simd_blocks-inl.h"
#include "vector_loops.h"

#if defined(TAVREL_DOUBLE_BYTE_LOOPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVREL_DOUBLE_BYTE_LOOPS_INL_H_
#undef TAVREL_DOUBLE_BYTE_LOOPS_INL_H_
#else
#define TAVREL_DOUBLE_BYTE_LOOPS_INL_H_
#endif

#include <hwy/highway.h>

#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel::detail {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// ---- ToFullWidth

// Keeps only what the selection converts; without the space row, spaces are
// plain bytes and no run of them is handed on.
template <class Sel, class Block>
HWY_INLINE void SelectFull(const Sel& sel, std::uint64_t selected, Block& b)
{
    b.expand &= selected;
    if (!sel.Spaces())
        b.triples = 0;
}

// Each byte as a (first, second) pair, the full-width form where expanded,
// else the byte and anything; then each eight pairs shuffled down to the
// bytes that count.
template <class Enc>
HWY_INLINE void EmitFull(const typename Enc::FullConstants& k, const typename Enc::FullBlock& b, char*& out)
{
    const Tag d;
    Vec lead, trail;
    Enc::FullForms(k, b, lead, trail);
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
        hn::StoreU(hn::TableLookupBytesOr0(hn::Load(d16, high + 16 * part), hn::Load(d16, kExpandTable.index[m1])), d16,
                   reinterpret_cast<std::uint8_t*>(out));
        out += kExpandTable.length[m1];
    }
}

// A block with whole groups of three spaces, or the rest of one that the
// block before began: the pairs EmitFull makes, a group's first space given
// the ideographic space, and each pair cut to the bytes that are written:
// its first unless the byte is one of a group's other two spaces, its second
// where the byte grows. Eight pairs are two shuffles, so blocks without
// groups take EmitFull.
template <class Enc>
HWY_INLINE void EmitFullGrouped(const typename Enc::FullConstants& k, const typename Enc::FullBlock& b,
                                std::uint64_t groupLeads, std::uint64_t groupTrails, const DoubleByteRows& rows,
                                char*& out)
{
    const Tag d;
    Vec lead, trail;
    Enc::FullForms(k, b, lead, trail);
    const Mask leads = MaskOf(groupLeads);
    Vec first = hn::IfThenElse(MaskOf(b.expand), lead, b.bytes);
    first = hn::IfThenElse(leads, hn::Set(d, rows.spaceLead), first);
    trail = hn::IfThenElse(leads, hn::Set(d, rows.spaceTrail), trail);
    const Vec keepFirst = hn::VecFromMask(d, hn::Not(MaskOf(groupTrails)));
    const Vec keepSecond = hn::VecFromMask(d, MaskOf(b.expand | groupLeads));
    // Per 128-bit part, 16 bits: the pairs of its low eight bytes, then of its high eight.
    const std::uint64_t keepLow = BitsOf(hn::MaskFromVec(hn::InterleaveLower(d, keepFirst, keepSecond)));
    const std::uint64_t keepHigh = BitsOf(hn::MaskFromVec(hn::InterleaveUpper(d, keepFirst, keepSecond)));
    alignas(64) std::uint8_t low[kBlock], high[kBlock];
    hn::Store(hn::InterleaveLower(d, first, trail), d, low);
    hn::Store(hn::InterleaveUpper(d, first, trail), d, high);
    const hn::Full128<std::uint8_t> d16;
    for (std::size_t part = 0; part < kBlock / 16; ++part) {
        const unsigned lowKeep = static_cast<unsigned>(keepLow >> (16 * part)) & 0xFFFF;
        const unsigned highKeep = static_cast<unsigned>(keepHigh >> (16 * part)) & 0xFFFF;
        const auto lowPairs = hn::Load(d16, low + 16 * part);
        const auto highPairs = hn::Load(d16, high + 16 * part);
        EmitKeptEight(lowPairs, lowKeep & 0xFF, false, out);
        EmitKeptEight(lowPairs, lowKeep >> 8, true, out);
        EmitKeptEight(highPairs, highKeep & 0xFF, false, out);
        EmitKeptEight(highPairs, highKeep >> 8, true, out);
    }
}

// Runs of spaces are grouped in the vector loop, as the scalar step groups
// them from the run's start; `phase` carries a group from block to block.
template <class Enc, class Sel>
std::size_t ToFull(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    const typename Enc::FullConstants k;
    const DoubleByteRows& rows = Enc::Rows();
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    std::uint64_t carry = 0;
    unsigned phase = 0;
    for (typename Enc::FullBlock b; n - i >= kBlock + 2; i += kBlock) {
        Enc::ClassifyFull(k, in, i, carry, b);
        SelectFull(sel, rowTest(b.bytes), b);
        if ((b.triples | phase) == 0) {
            EmitFull<Enc>(k, b, out);
            continue;
        }
        std::uint64_t groupLeads, groupTrails;
        GroupSpaces(in, i, b.spaces, b.triples, phase, groupLeads, groupTrails);
        EmitFullGrouped<Enc>(k, b, groupLeads, groupTrails, rows, out);
    }
    // The rest of a group begun in the last block: written with its first
    // space. A space is never a lead byte, so there is then no carry.
    i += GroupRest(in, i, phase);
    if (carry)  // the trail byte of the last block's last lead byte
        *out++ = static_cast<char>(in[i++]);
    outRef = out;
    return i;
}

template <class Enc, class Sel>
std::size_t CountToFull(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const RowTest<Sel> rowTest(sel);
    const typename Enc::FullConstants k;
    ChangeTally tally(counts);
    std::size_t i = 0;
    std::uint64_t carry = 0;
    for (typename Enc::FullBlock b; n - i >= kBlock + 2;) {
        Enc::ClassifyFull(k, in, i, carry, b);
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
        CountFullStep(Enc::Rows(), sel, in, n, i, counts);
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

template <class Enc, class Sel>
std::size_t ToHalf(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    const typename Enc::HalfConstants k;
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    std::uint64_t carry = 0, dropped = 0;
    for (HalfBlock b; n - i >= kBlock + 1; i += kBlock) {
        HalfCandidates c;
        Enc::FindHalf(k, in, i, carry, c);
        SelectHalf(sel, c, rowTest(c.half), dropped, b);
        EmitHalf(b, out);
    }
    FinishHalfCarry(in, i, carry, dropped, out);
    outRef = out;
    return i;
}

// Counting needs no hand-on between blocks: a character is counted by the
// bit of its lead byte.
template <class Enc, class Sel>
std::size_t CountToHalf(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const RowTest<Sel> rowTest(sel);
    const typename Enc::HalfConstants k;
    ChangeTally tally(counts);
    std::size_t i = 0;
    std::uint64_t carry = 0;
    for (; n - i >= kBlock + 1; i += kBlock) {
        HalfCandidates c;
        Enc::FindHalf(k, in, i, carry, c);
        const std::uint64_t spaces = sel.Spaces() ? c.spaces : 0;
        tally.Add(c.half, (c.toOne & rowTest(c.half)) | spaces, spaces);
    }
    return i + carry;  // a trail byte: its character is counted already
}

template <class Enc, class Sel>
const VectorLoops<Sel>* DoubleByteLoops()
{
    static const VectorLoops<Sel> loops = {ToFull<Enc, Sel>, ToHalf<Enc, Sel>, CountToFull<Enc, Sel>,
                                           CountToHalf<Enc, Sel>};
    return &loops;
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrel::detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#endif  // per-target include guard
