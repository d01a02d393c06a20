// The UTF-8 vector loops, written once and compiled for each x86 target from
// SSSE3 to AVX-512: a block is one vector, 16, 32 or 64 bytes, and its bit
// masks are 64-bit words. They apply the rule of utf8_steps.h to whole
// blocks, without going back: in UTF-8 the three spaces and U+3000 are both
// three bytes, so a run of spaces is changed byte for byte where it stands,
// and only the printable bytes that grow to three and the full-width forms
// that shrink to one move the output, by byte shuffles from tables.
#ifndef TAVREL_UTF8_SIMD_ONCE
#define TAVREL_UTF8_SIMD_ONCE

#include "simd.h"
#include "utf8_steps.h"

namespace tavrel::detail {

// Byte-shuffle controls of 16 bytes by a mask, which carry their own length
// in their last byte (no output needs it): a byte load beside the row's
// address, and no second table.
struct ShuffleRows {
    alignas(16) unsigned char row[256][16];
};

// The output of a group of four input bytes, by the class of each (two bits,
// the first byte lowest): its byte as it is (0), or the full-width form of a
// printable byte up to "_" (1), from "`" (2), or of "." (3). The source has
// the group's bytes, their third bytes, then kFullConstants.
enum FullSource : unsigned char { kSourceByte = 0, kSourceThird = 4, kSourceConstants = 8 };
alignas(16) constexpr unsigned char kFullConstants[16] = {
    kFullwidth, kIdeographic, kFullSecondLow, kFullSecondHigh, kStopSecond, kStopThird, 0, 0,
    kFullwidth, kIdeographic, kFullSecondLow, kFullSecondHigh, kStopSecond, kStopThird, 0, 0};

constexpr ShuffleRows MakeExpand3Rows()
{
    ShuffleRows t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned j = 0; j < 4; ++j) {
            const unsigned cls = (m >> (2 * j)) & 3;
            auto put = [&](unsigned index) { t.row[m][k++] = static_cast<unsigned char>(index); };
            if (cls == 0) {
                put(kSourceByte + j);
            } else if (cls == 3) {  // U+3002 E3 80 82
                put(kSourceConstants + 1);
                put(kSourceConstants + 4);
                put(kSourceConstants + 5);
            } else {  // EF BC or EF BD, then the third byte
                put(kSourceConstants + 0);
                put(kSourceConstants + 1 + cls);
                put(kSourceThird + j);
            }
        }
        for (unsigned r = k; r < 15; ++r)
            t.row[m][r] = 0x80;
        t.row[m][15] = static_cast<unsigned char>(k);
    }
    return t;
}

// Keeps the bytes of eight whose mask bit is set, in order.
constexpr ShuffleRows MakeKeepRows()
{
    ShuffleRows t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned j = 0; j < 8; ++j)
            if ((m >> j) & 1)
                t.row[m][k++] = static_cast<unsigned char>(j);
        for (unsigned r = k; r < 15; ++r)
            t.row[m][r] = 0x80;
        t.row[m][15] = static_cast<unsigned char>(k);
    }
    return t;
}

inline constexpr ShuffleRows kExpand3Rows = MakeExpand3Rows();
inline constexpr ShuffleRows kKeepRows = MakeKeepRows();

}  // namespace tavrel::detail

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
namespace tavrel::detail {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using Part = hn::Vec<hn::Full128<std::uint8_t>>;
constexpr std::size_t kParts = kBlock / 16;

// The 128-bit part p of a vector of 16, 32 or 64 bytes.
template <std::size_t p, class V>
HWY_INLINE Part PartOf(V v)
{
    constexpr std::size_t parts = sizeof(V) / 16;
    if constexpr (parts == 1) {
        return v;
    } else {
        const hn::Half<hn::DFromV<V>> half;
        if constexpr (p < parts / 2)
            return PartOf<p>(hn::LowerHalf(half, v));
        else
            return PartOf<p - parts / 2>(hn::UpperHalf(half, v));
    }
}

// The byte offset of a row of 16 in a table, for the `width` bits of `bits`
// from bit `shift` up: two instructions.
HWY_INLINE std::size_t RowOffset(std::uint64_t bits, std::size_t shift, std::size_t width)
{
    const std::uint64_t field = ((std::uint64_t{1} << width) - 1) << 4;
    return static_cast<std::size_t>((shift >= 4 ? bits >> (shift - 4) : bits << (4 - shift)) & field);
}

// The length a row carries in its last byte.
HWY_INLINE std::size_t RowLength(const unsigned char* rows, std::size_t offset) { return rows[offset + 15]; }

// ---- ToFullWidthUtf8

// The constants of the ToFullWidthUtf8 loops, made once per call.
struct FullConstants {
    HWY_INLINE FullConstants()
        : space(Pinned(Splat<' '>())), printableLow(Pinned(Splat<kFirstPrintable>())),
          printableSpan(Pinned(Splat<kLastPrintable - kFirstPrintable>())), stop(Pinned(Splat<'.'>())),
          upperLow(Pinned(Splat<kLastLowRow>())), thirdLow(Pinned(Splat<kThirdOffsetLow>())),
          thirdHigh(Pinned(Splat<kThirdOffsetHigh>())), ideographic(Pinned(Splat<kIdeographic>())),
          trail(Pinned(Splat<kIdeographicSecond>())), one(Pinned(Splat<1>())), two(Pinned(Splat<2>())),
          sourceConstants(Pinned(hn::LoadDup128(Tag(), kFullConstants)))
    {
    }

    Vec space, printableLow, printableSpan, stop, upperLow, thirdLow, thirdHigh, ideographic, trail, one, two;
    Vec sourceConstants;
};

// The selected printable bytes of a block, as a vector mask.
HWY_INLINE Mask Selected(const RowTest<EveryRow>&, Vec, Mask printable) { return printable; }

HWY_INLINE Mask Selected(const RowTest<SomeRows>& rowTest, Vec v, Mask printable)
{
    return hn::And(printable, rowTest.Selected(v));
}

struct FullBlock {
    Vec bytes;
    Mask expand;           // selected printable bytes: three bytes out
    std::uint64_t leads;   // spaces that become the first byte of U+3000 (E3)
    std::uint64_t trails;  // spaces that become its second or third (80)
};

template <class Sel>
HWY_INLINE void ClassifyFull(const FullConstants& k, const Sel& sel, const RowTest<Sel>& rowTest,
                             const unsigned char* in, std::size_t i, unsigned& phase, FullBlock& b)
{
    const Tag d;
    b.bytes = hn::LoadU(d, in + i);
    b.expand = Selected(rowTest, b.bytes, Within(b.bytes, k.printableLow, k.printableSpan));
    b.leads = b.trails = 0;
    if (!sel.Spaces())
        return;
    // Where three spaces start, the two bytes after the block included.
    const Mask space = hn::Eq(b.bytes, k.space);
    const Mask triple =
        hn::And(space, hn::And(hn::Eq(hn::LoadU(d, in + i + 1), k.space), hn::Eq(hn::LoadU(d, in + i + 2), k.space)));
    const std::uint64_t triples = BitsOf(triple);
    if ((triples | phase) != 0)
        GroupSpaces(in, i, BitsOf(space), triples, phase, b.leads, b.trails);
}

// One byte, or three for an expanded one. Each group of four input bytes is
// shuffled from a source of the four bytes (with a run's spaces made into
// U+3000), their third bytes and the constant bytes of the forms; the row of
// the shuffle is picked by the class of each byte (see MakeExpand3Rows),
// which the vector reckons into each group's row offset.
HWY_INLINE void EmitFull(const FullConstants& k, const FullBlock& b, char*& out)
{
    const Tag d;
    const hn::Repartition<std::uint32_t, Tag> d32;
    const hn::Repartition<std::uint64_t, Tag> d64;
    const Vec v = b.bytes;
    const Mask stop = hn::Eq(v, k.stop);
    // U+FF40 and up, EF BD xx; signed, which is right for the printable bytes.
    const hn::Repartition<std::int8_t, Tag> di;
    const Mask upper = hn::RebindMask(d, hn::Gt(hn::BitCast(di, v), hn::BitCast(di, k.upperLow)));
    // U+FF01 + k is "!" + k: EF BC (c + 0x60) up to "_", EF BD (c + 0x20) after.
    const Vec third = hn::Add(v, hn::IfThenElse(upper, k.thirdHigh, k.thirdLow));
    Vec first = v;
    if ((b.leads | b.trails) != 0) {
        first = hn::IfThenElse(MaskOf(b.leads), k.ideographic, first);
        first = hn::IfThenElse(MaskOf(b.trails), k.trail, first);
    }
    // The class of each byte, then each group's four classes as one byte
    // (the first lowest), times 16.
    const Vec cls = hn::IfThenElseZero(
        b.expand, hn::Sub(hn::Add(k.one, hn::IfThenElseZero(stop, k.two)), hn::VecFromMask(d, upper)));
    auto groups = hn::BitCast(d32, cls);
    groups = hn::Or(groups, hn::ShiftRight<6>(groups));
    groups = hn::Or(groups, hn::ShiftRight<12>(groups));
    alignas(64) std::uint32_t offsets[kBlock / 4];
    hn::Store(hn::And(hn::ShiftLeft<4>(groups), hn::Set(d32, 0xFF0)), d32, offsets);

    const auto low = hn::BitCast(d64, hn::InterleaveLower(d32, hn::BitCast(d32, first), hn::BitCast(d32, third)));
    const auto high = hn::BitCast(d64, hn::InterleaveUpper(d32, hn::BitCast(d32, first), hn::BitCast(d32, third)));
    const auto constants = hn::BitCast(d64, k.sourceConstants);
    const Vec sources[4] = {
        hn::BitCast(d, hn::InterleaveLower(d64, low, constants)),
        hn::BitCast(d, hn::InterleaveUpper(d64, low, constants)),
        hn::BitCast(d, hn::InterleaveLower(d64, high, constants)),
        hn::BitCast(d, hn::InterleaveUpper(d64, high, constants)),
    };
    const unsigned char* const rows = &kExpand3Rows.row[0][0];
    const hn::Full128<std::uint8_t> d16;
    // Each part of each source shuffled by its own row, in the order of the
    // input, so that each store's tail is overwritten by the next.
    auto emit = [&](Part source, std::size_t offset) {
        hn::StoreU(hn::TableLookupBytesOr0(source, hn::Load(d16, rows + offset)), d16,
                   reinterpret_cast<std::uint8_t*>(out));
        out += RowLength(rows, offset);
    };
    for (std::size_t g = 0; g < 4; ++g)
        emit(PartOf<0>(sources[g]), offsets[g]);
    if constexpr (kParts > 1)
        for (std::size_t g = 0; g < 4; ++g)
            emit(PartOf<1>(sources[g]), offsets[4 + g]);
    if constexpr (kParts > 2) {
        for (std::size_t g = 0; g < 4; ++g)
            emit(PartOf<2>(sources[g]), offsets[8 + g]);
        for (std::size_t g = 0; g < 4; ++g)
            emit(PartOf<3>(sources[g]), offsets[12 + g]);
    }
}

template <class Sel>
std::size_t ToFull(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    const FullConstants k;
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    unsigned phase = 0;
    for (FullBlock b; n - i >= kBlock + 2; i += kBlock) {
        ClassifyFull(k, sel, rowTest, in, i, phase, b);
        EmitFull(k, b, out);
    }
    // The group was begun, as E3, only if the two bytes after it are spaces.
    for (std::size_t rest = GroupRest(in, i, phase); rest > 0; --rest, ++i)
        *out++ = static_cast<char>(kIdeographicSecond);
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
    unsigned phase = 0;
    for (FullBlock b; n - i >= kBlock + 2; i += kBlock) {
        ClassifyFull(k, sel, rowTest, in, i, phase, b);
        tally.Add(b.bytes, b.expand);
        if (b.leads != 0)
            counts[CharClass::Space] += BitCount64(b.leads);
    }
    return i + GroupRest(in, i, phase);  // counted with its first byte
}

// ---- ToHalfWidthUtf8

// The constants of the ToHalfWidthUtf8 loops, made once per call.
struct HalfConstants {
    HWY_INLINE HalfConstants()
        : ideographic(Pinned(Splat<kIdeographic>())), fullwidth(Pinned(Splat<kFullwidth>())),
          stopFull(Pinned(Splat<kFullwidthStopThird>())), secondLow(Pinned(Splat<kFullSecondLow>())),
          secondHigh(Pinned(Splat<kFullSecondHigh>())), lowRowsLow(Pinned(Splat<kFullThirdFirstLow>())),
          lowRowsSpan(Pinned(Splat<kFullThirdLastLow - kFullThirdFirstLow>())),
          highRowsLow(Pinned(Splat<kFullThirdFirstHigh>())),
          highRowsSpan(Pinned(Splat<kFullThirdLastHigh - kFullThirdFirstHigh>())),
          stopThird(Pinned(Splat<kStopThird>())), offsetLow(Pinned(Splat<kThirdOffsetLow>())),
          offsetHigh(Pinned(Splat<kThirdOffsetHigh>())), stop(Pinned(Splat<'.'>())), space(Pinned(Splat<' '>()))
    {
    }

    // highRowsLow is also the second and third byte of U+3000 (E3 80 80)
    // and the second of U+3002 (E3 80 82).
    static_assert(kFullThirdFirstHigh == kIdeographicSecond);
    Vec ideographic, fullwidth, stopFull, secondLow, secondHigh, lowRowsLow, lowRowsSpan, highRowsLow, highRowsSpan;
    Vec stopThird, offsetLow, offsetHigh, stop, space;
};

// The characters of a block that have a row, before the selection is asked.
struct HalfCandidates {
    Vec bytes;
    Vec half;              // the half-width byte of each character with a row, by its first byte
    Mask toOne;            // those made into one byte
    std::uint64_t spaces;  // U+3000
};

HWY_INLINE void FindHalf(const HalfConstants& k, const unsigned char* in, std::size_t i, HalfCandidates& c)
{
    const Tag d;
    const Vec v = hn::LoadU(d, in + i);
    const Vec w1 = hn::LoadU(d, in + i + 1);
    const Vec w2 = hn::LoadU(d, in + i + 2);
    const Mask isEF = hn::Eq(v, k.fullwidth);
    // EF BC 81..BF is U+FF01..U+FF3F, less U+FF0E (EF BC 8E), which is not
    // the "." row; EF BD 80..9E is U+FF40..U+FF5E.
    const Mask lowRows =
        hn::And(hn::Eq(w1, k.secondLow), hn::AndNot(hn::Eq(w2, k.stopFull), Within(w2, k.lowRowsLow, k.lowRowsSpan)));
    const Mask highRows = hn::And(hn::Eq(w1, k.secondHigh), Within(w2, k.highRowsLow, k.highRowsSpan));
    const Mask wide = hn::And(isEF, hn::Or(lowRows, highRows));
    const Mask e380 = hn::And(hn::Eq(v, k.ideographic), hn::Eq(w1, k.highRowsLow));
    const Mask stop = hn::And(e380, hn::Eq(w2, k.stopThird));
    const Mask space = hn::And(e380, hn::Eq(w2, k.highRowsLow));
    c.bytes = v;
    c.toOne = hn::Or(wide, stop);
    c.spaces = BitsOf(space);
    // U+FF01 + k is "!" + k: from the last byte, EF BC xx - 0x60, EF BD xx - 0x20.
    const Vec wideHalf = hn::Sub(w2, hn::IfThenElse(highRows, k.offsetHigh, k.offsetLow));
    c.half = hn::IfThenElse(stop, k.stop, hn::IfThenElse(space, k.space, wideHalf));
}

// The selected candidates of a block, as a vector mask.
HWY_INLINE Mask SelectedHalf(const RowTest<EveryRow>&, const HalfCandidates& c) { return c.toOne; }

HWY_INLINE Mask SelectedHalf(const RowTest<SomeRows>& rowTest, const HalfCandidates& c)
{
    return hn::And(c.toOne, rowTest.Selected(c.half));
}

// A block's output: each byte's `first` byte, or nothing for a dropped byte.
struct KeptBlock {
    Vec first;
    std::uint64_t drop;
};

// The block with the selected candidates made into one byte and U+3000 into
// three spaces where they stand (nothing grows). `dropped` carries bits 0
// and 1 of the next block: the last bytes of a character converted in this
// one; `spaced` likewise for U+3000.
template <class Sel>
HWY_INLINE void SelectHalf(const HalfConstants& k, const Sel& sel, const RowTest<Sel>& rowTest, const HalfCandidates& c,
                           std::uint64_t& dropped, std::uint64_t& spaced, KeptBlock& b)
{
    const Mask convertedMask = SelectedHalf(rowTest, c);
    const std::uint64_t converted = BitsOf(convertedMask);
    b.first = hn::IfThenElse(convertedMask, c.half, c.bytes);
    b.drop = (converted << 1) | (converted << 2) | dropped;
    dropped = ((converted >> (kBlock - 1)) & 1) * 3 | ((converted >> (kBlock - 2)) & 1);
    if (!sel.Spaces())
        return;
    const std::uint64_t spaces = c.spaces, rest = (spaces << 1) | (spaces << 2) | spaced;
    spaced = ((spaces >> (kBlock - 1)) & 1) * 3 | ((spaces >> (kBlock - 2)) & 1);
    if (((spaces | rest) & kBlockBits) != 0)
        b.first = hn::IfThenElse(MaskOf(spaces | rest), k.space, b.first);
}

// The kept bytes in order, eight input bytes to a shuffle, part by part.
HWY_INLINE void EmitKept(const KeptBlock& b, char*& out)
{
    const std::uint64_t keep = ~b.drop;
    const unsigned char* const rows = &kKeepRows.row[0][0];
    const hn::Full128<std::uint8_t> d16;
    auto emit = [&](Part source, std::size_t offset) {
        hn::StoreU(hn::TableLookupBytesOr0(source, hn::Load(d16, rows + offset)), d16,
                   reinterpret_cast<std::uint8_t*>(out));
        out += RowLength(rows, offset);
    };
    auto emitPart = [&](Part part, std::size_t p) {
        emit(part, RowOffset(keep, 16 * p, 8));
        emit(hn::ShiftRightBytes<8>(d16, part), RowOffset(keep, 16 * p + 8, 8));
    };
    emitPart(PartOf<0>(b.first), 0);
    if constexpr (kParts > 1)
        emitPart(PartOf<1>(b.first), 1);
    if constexpr (kParts > 2) {
        emitPart(PartOf<2>(b.first), 2);
        emitPart(PartOf<3>(b.first), 3);
    }
}

template <class Sel>
std::size_t ToHalf(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const RowTest<Sel> rowTest(sel);
    const HalfConstants k;
    char* out = outRef;  // a local: a store through char* could alias a reference
    std::size_t i = 0;
    std::uint64_t dropped = 0, spaced = 0;
    if (n - i >= kBlock + 2) {
        // Each block is found while the one before is written: finding it is
        // a long chain, which in this order overlaps the writing better.
        KeptBlock b;
        HalfCandidates c;
        FindHalf(k, in, i, c);
        SelectHalf(k, sel, rowTest, c, dropped, spaced, b);
        for (i += kBlock; n - i >= kBlock + 2; i += kBlock) {
            KeptBlock next;
            FindHalf(k, in, i, c);
            SelectHalf(k, sel, rowTest, c, dropped, spaced, next);
            EmitKept(b, out);
            b = next;
        }
        EmitKept(b, out);
    }
    // The last bytes of the last block's last character, if it was converted.
    for (; spaced != 0; spaced >>= 1, ++i)
        *out++ = ' ';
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
    const HalfConstants k;
    ChangeTally tally(counts);
    std::size_t i = 0;
    for (; n - i >= kBlock + 2; i += kBlock) {
        HalfCandidates c;
        FindHalf(k, in, i, c);
        tally.Add(c.half, SelectedHalf(rowTest, c));
        if (sel.Spaces() && c.spaces != 0)
            counts[CharClass::Space] += BitCount64(c.spaces);
    }
    return i;
}

// In this file's own namespace: the GBK and Big5 loops' table has the same shape.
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
}  // namespace tavrel::detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#if HWY_ONCE
namespace tavrel::detail {

const VectorLoops<EveryRow>* Utf8WideLoops(Kernel kernel, const EveryRow&)
{
    TAVREL_PICK_TARGET(kernel, Utf8LoopsEvery);
}

const VectorLoops<SomeRows>* Utf8WideLoops(Kernel kernel, const SomeRows&)
{
    TAVREL_PICK_TARGET(kernel, Utf8LoopsSome);
}

}  // namespace tavrel::detail
#endif
