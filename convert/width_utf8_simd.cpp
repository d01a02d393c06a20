// The UTF-8 vector loops, written once and compiled for each x86 target from
// SSSE3 to AVX-512: a block is one vector, 16, 32 or 64 bytes, and its bit
// masks are 64-bit words. They apply the rule of utf8_steps.h to whole
// blocks: a block is classified at once, its output written by byte shuffles
// four input bytes at a time, and runs of three spaces handed to the scalar
// step.
#ifndef TAVREL_UTF8_SIMD_ONCE
#define TAVREL_UTF8_SIMD_ONCE

#include "simd.h"

namespace tavrel_detail {

// Each byte j of a group of four gives bytes j, 4 + j, 8 + j of its source
// (first, second, third forms) where the mask bit is set, else byte j only.
constexpr ShuffleTable MakeExpand3Table()
{
    ShuffleTable t{};
    for (unsigned m = 0; m < 16; ++m) {
        unsigned k = 0;
        for (unsigned j = 0; j < 4; ++j) {
            t.index[m][k++] = static_cast<unsigned char>(j);
            if ((m >> j) & 1) {
                t.index[m][k++] = static_cast<unsigned char>(4 + j);
                t.index[m][k++] = static_cast<unsigned char>(8 + j);
            }
        }
        for (unsigned r = k; r < 16; ++r)
            t.index[m][r] = 0x80;
        t.length[m] = static_cast<unsigned char>(k);
    }
    return t;
}

inline constexpr ShuffleTable kExpand3Table = MakeExpand3Table();

}  // namespace tavrel_detail

#endif  // TAVREL_UTF8_SIMD_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "width_utf8_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "simd_blocks-inl.h"
#include "utf8_steps.h"
#include "vector_loops.h"

// Only the x86 vector targets: for processors with SSE2 alone, the
// hand-written SSE2 loops are faster than the library's portable fallbacks.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel_detail {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// ---- ToFullWidthUtf8

struct FullBlock {
    Vec bytes;
    std::uint64_t expand;   // printable ASCII bytes
    std::uint64_t triples;  // where three spaces in a row start
};

HWY_INLINE void ClassifyFull(const unsigned char* in, std::size_t i, FullBlock& b)
{
    const Tag d;
    b.bytes = hn::LoadU(d, in + i);
    const std::uint64_t spaces = BitsOf(hn::Eq(b.bytes, hn::Set(d, ' ')));
    // The two bytes after the block, as spaces that may finish a triple in it.
    const std::uint64_t next1 = in[i + kBlock] == ' ';
    const std::uint64_t next2 = in[i + kBlock + 1] == ' ';
    const std::uint64_t shifted1 = (spaces >> 1) | next1 << (kBlock - 1);
    const std::uint64_t shifted2 = (spaces >> 2) | next1 << (kBlock - 2) | next2 << (kBlock - 1);
    b.triples = spaces & shifted1 & shifted2;
    b.expand = BitsOf(InRange<0x21, 0x7E>(b.bytes));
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

// The three bytes of each printable byte's full-width form; where a byte is
// not expanded, `first` is the byte itself.
HWY_INLINE void FullForms(const FullBlock& b, Vec& first, Vec& second, Vec& third)
{
    const Tag d;
    const Vec v = b.bytes;
    const Mask stop = hn::Eq(v, hn::Set(d, '.'));
    const Mask upper = hn::Gt(v, hn::Set(d, 0x5F));  // U+FF40 and up: EF BD xx
    first = hn::IfThenElse(MaskOf(b.expand), hn::IfThenElse(stop, hn::Set(d, kIdeographic), hn::Set(d, kFullwidth)), v);
    second = hn::IfThenElse(stop, hn::Set(d, 0x80), hn::IfThenElse(upper, hn::Set(d, 0xBD), hn::Set(d, 0xBC)));
    third = hn::IfThenElse(stop, hn::Set(d, 0x82), hn::Or(hn::And(hn::Sub(v, hn::Set(d, 0x20)), hn::Set(d, 0x3F)),
                                                          hn::Set(d, 0x80)));
}

// One byte, or three for an expanded one: per group of four input bytes, a
// source of their first, second and third forms side by side, shuffled down
// to the bytes that count.
HWY_INLINE void EmitFull(const FullBlock& b, char*& out)
{
    const Tag d;
    if (b.expand == 0) {
        hn::StoreU(b.bytes, d, reinterpret_cast<std::uint8_t*>(out));
        out += kBlock;
        return;
    }
    Vec first, second, third;
    FullForms(b, first, second, third);
    const hn::Repartition<std::uint32_t, Tag> d32;
    const hn::Repartition<std::uint64_t, Tag> d64;
    const auto fsLow = hn::BitCast(d64, hn::InterleaveLower(d32, hn::BitCast(d32, first), hn::BitCast(d32, second)));
    const auto fsHigh = hn::BitCast(d64, hn::InterleaveUpper(d32, hn::BitCast(d32, first), hn::BitCast(d32, second)));
    // Each 128-bit part's four groups, in the order of the input.
    alignas(64) std::uint8_t sources[4][kBlock];
    hn::Store(hn::BitCast(d, hn::InterleaveLower(d64, fsLow, hn::BitCast(d64, third))), d, sources[0]);
    hn::Store(hn::BitCast(d, hn::InterleaveUpper(d64, fsLow, hn::BitCast(d64, hn::ShiftLeftBytes<4>(d, third)))), d,
              sources[1]);
    hn::Store(hn::BitCast(d, hn::InterleaveLower(d64, fsHigh, hn::BitCast(d64, hn::ShiftRightBytes<8>(d, third)))), d,
              sources[2]);
    hn::Store(hn::BitCast(d, hn::InterleaveUpper(d64, fsHigh, hn::BitCast(d64, hn::ShiftRightBytes<4>(d, third)))), d,
              sources[3]);
    const hn::Full128<std::uint8_t> d16;
    for (std::size_t part = 0; part < kBlock / 16; ++part) {
        for (std::size_t g = 0; g < 4; ++g) {
            const unsigned m = static_cast<unsigned>(b.expand >> (16 * part + 4 * g)) & 15;
            const auto source = hn::Load(d16, sources[g] + 16 * part);
            hn::StoreU(hn::TableLookupBytesOr0(source, hn::Load(d16, kExpand3Table.index[m])), d16,
                       reinterpret_cast<std::uint8_t*>(out));
            out += kExpand3Table.length[m];
        }
    }
}

// The grouping of a run of spaces into threes depends on where the run
// starts, which the scalar step follows. The first place where three spaces
// start is the start of their run: had the run begun earlier, three spaces
// would start there. `blockOut` is where the block's output began; the bytes
// before that place are written already.
template <class Sel>
HWY_INLINE void FullSpaceRun(const Sel& sel, const unsigned char* in, std::size_t n, const FullBlock& b,
                             char* blockOut, std::size_t& i, char*& out)
{
    const unsigned before = LowestBit(b.triples);
    const std::uint64_t below = (std::uint64_t{1} << before) - 1;
    out = blockOut + before + 2 * BitCount64(b.expand & below);
    i += before;
    FullStep(RowsUtf8(), sel, in, n, i, out);
}

template <class Sel>
std::size_t ToFull(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    for (FullBlock b; n - i >= kBlock + 2;) {
        ClassifyFull(in, i, b);
        SelectFull(sel, rowTest(b.bytes), b);
        char* const blockOut = out;
        EmitFull(b, out);
        if (b.triples != 0)
            FullSpaceRun(sel, in, n, b, blockOut, i, out);
        else
            i += kBlock;
    }
    outRef = out;
    return i;
}

template <class Sel>
std::size_t CountToFull(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const RowTest<Sel> rowTest(sel);
    ChangeTally tally(counts);
    std::size_t i = 0;
    for (FullBlock b; n - i >= kBlock + 2;) {
        ClassifyFull(in, i, b);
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
        CountFullStep(RowsUtf8(), sel, in, n, i, counts);
    }
    return i;
}

// ---- ToHalfWidthUtf8

// The characters of a block that have a row, before the selection is asked.
struct HalfCandidates {
    Vec bytes;
    Vec half;              // the half-width byte of each character with a row, by its first byte
    std::uint64_t toOne;   // those made into one byte
    std::uint64_t spaces;  // U+3000
};

HWY_INLINE void FindHalf(const unsigned char* in, std::size_t i, HalfCandidates& c)
{
    const Tag d;
    const Vec v = hn::LoadU(d, in + i);
    const Vec w1 = hn::LoadU(d, in + i + 1);
    const Vec w2 = hn::LoadU(d, in + i + 2);
    const Mask isEF = hn::Eq(v, hn::Set(d, kFullwidth));
    const Mask isE3 = hn::Eq(v, hn::Set(d, kIdeographic));
    // EF BC 81..BF is U+FF01..U+FF3F, less U+FF0E (EF BC 8E), which is not
    // the "." row; EF BD 80..9E is U+FF40..U+FF5E.
    const Mask rowsBC = hn::AndNot(hn::Eq(w2, hn::Set(d, 0x8E)),
                                   hn::And(hn::Eq(w1, hn::Set(d, 0xBC)), InRange<0x81, 0xBF>(w2)));
    const Mask rowsBD = hn::And(hn::Eq(w1, hn::Set(d, 0xBD)), InRange<0x80, 0x9E>(w2));
    const Mask wideBC = hn::And(isEF, rowsBC);
    const Mask wideBD = hn::And(isEF, rowsBD);
    const Mask e380 = hn::And(isE3, hn::Eq(w1, hn::Set(d, 0x80)));
    const Mask stop = hn::And(e380, hn::Eq(w2, hn::Set(d, 0x82)));
    const Mask space = hn::And(e380, hn::Eq(w2, hn::Set(d, 0x80)));
    c.bytes = v;
    c.spaces = BitsOf(space);
    c.toOne = BitsOf(hn::Or(hn::Or(wideBC, wideBD), stop));
    // U+FF01 + k is "!" + k: from the last byte, EF BC xx - 0x60, EF BD xx - 0x20.
    Vec half = hn::IfThenElseZero(wideBC, hn::Sub(w2, hn::Set(d, 0x60)));
    half = hn::IfThenElse(wideBD, hn::Sub(w2, hn::Set(d, 0x20)), half);
    half = hn::IfThenElse(stop, hn::Set(d, '.'), half);
    c.half = hn::IfThenElse(space, hn::Set(d, ' '), half);
}

// `dropped`: bits 0 and 1 are the first bytes of this block that belong to a
// character converted in the block before.
template <class Sel>
HWY_INLINE void SelectHalf(const Sel& sel, const HalfCandidates& c, std::uint64_t selected, std::uint64_t& dropped,
                           HalfBlock& b)
{
    b.toSpaces = sel.Spaces() ? c.spaces : 0;
    const std::uint64_t converted = (c.toOne & selected) | b.toSpaces;
    b.drop = ((converted << 1) | (converted << 2) | dropped) & kBlockBits;
    // The bytes after the block that belong to its last two characters.
    const std::uint64_t last = (converted >> (kBlock - 1)) & 1, nextToLast = (converted >> (kBlock - 2)) & 1;
    dropped = (last | nextToLast) | last << 1;
    b.first = hn::IfThenElse(MaskOf(converted), c.half, c.bytes);
}

template <class Sel>
std::size_t ToHalf(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    std::uint64_t dropped = 0;
    for (HalfBlock b; n - i >= kBlock + 2; i += kBlock) {
        HalfCandidates c;
        FindHalf(in, i, c);
        SelectHalf(sel, c, rowTest(c.half), dropped, b);
        EmitHalf(b, out);
    }
    outRef = out;
    return i + BitCount64(dropped);
}

// A character is counted by the bit of its first byte, and the bytes after
// it are continuation bytes, never candidates: no state passes between
// blocks, and the scalar tail passes over them.
template <class Sel>
std::size_t CountToHalf(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const RowTest<Sel> rowTest(sel);
    ChangeTally tally(counts);
    std::size_t i = 0;
    for (; n - i >= kBlock + 2; i += kBlock) {
        HalfCandidates c;
        FindHalf(in, i, c);
        const std::uint64_t spaces = sel.Spaces() ? c.spaces : 0;
        tally.Add(c.half, (c.toOne & rowTest(c.half)) | spaces, spaces);
    }
    return i;
}

// In this file's own namespace: the GBK loops' table has the same shape.
template <class Sel>
const VectorLoops<Sel>* Loops()
{
    static const VectorLoops<Sel> loops = {ToFull<Sel>, ToHalf<Sel>, CountToFull<Sel>, CountToHalf<Sel>};
    return &loops;
}

}  // namespace

const VectorLoops<EveryRow>* Utf8LoopsEvery() { return Loops<EveryRow>(); }
const VectorLoops<SomeRows>* Utf8LoopsSome() { return Loops<SomeRows>(); }

}  // namespace HWY_NAMESPACE
}  // namespace tavrel_detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#if HWY_ONCE
namespace tavrel_detail {

const VectorLoops<EveryRow>* Utf8WideLoops(Kernel kernel, const EveryRow&)
{
    TAVREL_PICK_TARGET(kernel, Utf8LoopsEvery);
}

const VectorLoops<SomeRows>* Utf8WideLoops(Kernel kernel, const SomeRows&)
{
    TAVREL_PICK_TARGET(kernel, Utf8LoopsSome);
}

}  // namespace tavrel_detail
#endif
