// What the per-target vector loops share (internal): the block, its bit
// masks as 64-bit words, the row test of a selection, the class tally and the
// shrinking emitter. Included once per target by the *_simd.cpp files.
#ifndef TAVREL_SIMD_BLOCKS_ONCE
#define TAVREL_SIMD_BLOCKS_ONCE

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <hwy/detect_targets.h>

#include "simd.h"

// Returns the per-target function `fn` of `kernel`, or null for one this
// file was not compiled for.
#if HWY_TARGETS & HWY_SSSE3
#define TAVREL_CASE_SSSE3(fn) \
    case Kernel::Ssse3:       \
        return N_SSSE3::fn();
#else
#define TAVREL_CASE_SSSE3(fn)
#endif
#if HWY_TARGETS & HWY_SSE4
#define TAVREL_CASE_SSE4(fn) \
    case Kernel::Sse4:       \
        return N_SSE4::fn();
#else
#define TAVREL_CASE_SSE4(fn)
#endif
#if HWY_TARGETS & HWY_AVX2
#define TAVREL_CASE_AVX2(fn) \
    case Kernel::Avx2:       \
        return N_AVX2::fn();
#else
#define TAVREL_CASE_AVX2(fn)
#endif
#if HWY_TARGETS & HWY_AVX3
#define TAVREL_CASE_AVX512(fn) \
    case Kernel::Avx512:       \
        return N_AVX3::fn();
#else
#define TAVREL_CASE_AVX512(fn)
#endif
#define TAVREL_PICK_TARGET(kernel, fn) \
    switch (kernel) {                  \
        TAVREL_CASE_SSSE3(fn)          \
        TAVREL_CASE_SSE4(fn)           \
        TAVREL_CASE_AVX2(fn)           \
        TAVREL_CASE_AVX512(fn)         \
    default: return nullptr;           \
    }

#endif  // TAVREL_SIMD_BLOCKS_ONCE

#if defined(TAVREL_SIMD_BLOCKS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVREL_SIMD_BLOCKS_INL_H_
#undef TAVREL_SIMD_BLOCKS_INL_H_
#else
#define TAVREL_SIMD_BLOCKS_INL_H_
#endif

#include <hwy/highway.h>

#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel::detail {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using Tag = hn::ScalableTag<std::uint8_t>;
using Vec = hn::Vec<Tag>;
using Mask = hn::Mask<Tag>;
// Bytes per block: 16, 32 or 64.
constexpr std::size_t kBlock = HWY_LANES(std::uint8_t);
constexpr std::uint64_t kBlockBits = kBlock == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kBlock) - 1;

template <std::uint8_t C>
HWY_INLINE Vec Splat()
{
    return hn::Set(Tag(), C);
}

// Performance note: a loop with more constants than registers gets each one
// re-created at every use by GCC (three instructions). A constant made once
// before the loop and passed through Pin is opaque to it, so it stays in a
// register or is reloaded from the stack, which folds into its use.
HWY_INLINE Vec Pinned(Vec v)
{
    auto raw = v.raw;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    asm("" : "+v"(raw));
#else
    asm("" : "+x"(raw));
#endif
    return Vec{raw};
}

HWY_INLINE std::uint64_t BitsOf(Mask m)
{
    std::uint64_t bits = 0;
    hn::StoreMaskBits(Tag(), m, reinterpret_cast<std::uint8_t*>(&bits));
    return bits;
}

HWY_INLINE Mask MaskOf(std::uint64_t bits)
{
    return hn::LoadMaskBits(Tag(), reinterpret_cast<const std::uint8_t*>(&bits));
}

HWY_INLINE unsigned LowestBit(std::uint64_t bits)
{
    return static_cast<unsigned>(hwy::Num0BitsBelowLS1Bit_Nonzero64(bits));
}

HWY_INLINE unsigned BitCount64(std::uint64_t bits)
{
#if HWY_TARGET == HWY_SSSE3
    // No POPCNT before SSE4, and the library call it would become makes the
    // loop around it keep its vectors in memory.
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((bits * 0x0101010101010101u) >> 56);
#else
    return static_cast<unsigned>(hwy::PopCount(bits));
#endif
}

// The bytes low..low + span (unsigned), for loops that make their constants
// once per call.
HWY_INLINE Mask Within(Vec v, Vec low, Vec span)
{
    return hn::Eq(hn::SaturatedSub(hn::Sub(v, low), span), hn::Zero(Tag()));
}

// The bytes lo..hi (unsigned).
template <std::uint8_t kLo, std::uint8_t kHi>
HWY_INLINE Mask InRange(Vec v)
{
    return Within(v, Splat<kLo>(), Splat<static_cast<std::uint8_t>(kHi - kLo)>());
}

// The trail bytes of a block, from its lead-byte mask and `carry` (the
// block's first byte is the trail of a lead byte before it). A lead byte
// takes the byte after it whatever that is, so a run of lead bytes pairs up
// from its start and only the run's length decides its last byte; the
// arithmetic does that for every run at once, the way JSON scanners find the
// characters escaped by runs of backslashes. `carry` becomes the flag for the
// next block.
HWY_INLINE std::uint64_t TrailBytes(std::uint64_t leads, std::uint64_t& carry)
{
    constexpr std::uint64_t kEven = 0x5555555555555555u & kBlockBits;
    leads &= ~carry;
    const std::uint64_t follows = ((leads << 1) | carry) & kBlockBits;
    const std::uint64_t oddStarts = leads & ~kEven & ~follows;
    std::uint64_t sum;
    if constexpr (kBlock == 64) {
        carry = __builtin_add_overflow(oddStarts, leads, &sum);
    } else {
        sum = oddStarts + leads;
        carry = sum >> kBlock;
    }
    return (kEven ^ (sum << 1)) & follows;
}

// Runs of spaces become the ideographic space three at a time from their
// start; what is left of a run (one or two) stays. A run can go on from
// block to block: `phase` is the place in its group of three that the block's first byte
// has if it is a space going on with the run before, else 0 (a byte at place
// 0 is treated just like the start of a run). Most blocks have no run of
// three and no run going on, and skip this. `spaces` are the block's spaces
// (not trail bytes); `leads` become the first spaces of whole groups,
// `trails` their other two.
HWY_INLINE void GroupSpaces(const unsigned char* in, std::size_t i, std::uint64_t spaces, std::uint64_t triples,
                            unsigned& phase, std::uint64_t& leads, std::uint64_t& trails)
{
    constexpr std::uint64_t kEveryThird = 0x9249249249249249u;  // bits 0, 3, 6, ...
    const std::uint64_t goesOn = phase != 0 ? spaces & 1 : 0;
    const std::uint64_t starts = spaces & ~((spaces << 1) | goesOn);
    // The runs that start at some bits, whole: adding a run's start carries
    // through it. Place 0 of a run's groups is every third byte from its
    // start, so the runs are taken by their start's position mod 3, without
    // a branch; the run going on has its place 0 where `phase` puts it.
    auto runsOf = [spaces](std::uint64_t from) { return (spaces ^ (spaces + from)) & spaces; };
    std::uint64_t first = 0;
    for (unsigned k = 0; k < 3; ++k)
        first |= (kEveryThird << k) & runsOf(starts & (kEveryThird << k));
    first |= (kEveryThird << (3 - phase) % 3) & runsOf(goesOn) & (0 - goesOn);
    const std::uint64_t second = ((first << 1) & spaces) | (goesOn & (phase == 1));
    const std::uint64_t third = ((second << 1) & spaces) | (goesOn & (phase == 2));
    const std::uint64_t next1 = in[i + kBlock] == ' ';
    const std::uint64_t nextIsSpace = (spaces >> 1) | next1 << (kBlock - 1);
    leads = first & triples;
    trails = (second & nextIsSpace) | third;
    constexpr unsigned kTop = kBlock - 1;
    phase = static_cast<unsigned>(((first >> kTop) & 1) | (((second >> kTop) & 1) << 1));
}

// The rest of a group of three that the last block began, which the scalar
// step, starting a run afresh, would not take as such.
HWY_INLINE std::size_t GroupRest(const unsigned char* in, std::size_t i, unsigned phase)
{
    if (phase == 1)
        return in[i] == ' ' && in[i + 1] == ' ' ? 2 : 0;
    if (phase == 2)
        return in[i] == ' ' ? 1 : 0;
    return 0;
}

// Which bytes of a block are the half-width bytes of selected rows.
template <class Sel>
class RowTest;

template <>
class RowTest<EveryRow> {
public:
    explicit RowTest(const EveryRow&) {}
    std::uint64_t operator()(Vec) const { return ~std::uint64_t{0}; }
};

// A 128-bit set in two nibble look-ups, repeated in every 128-bit part.
template <>
class RowTest<SomeRows> {
public:
    explicit RowTest(const SomeRows& sel)
        : m_byLow(hn::LoadDup128(Tag(), sel.ByLowNibble())), m_highBit(hn::LoadDup128(Tag(), sel.HighNibbleBits()))
    {
    }

    std::uint64_t operator()(Vec v) const { return BitsOf(Selected(v)); }

    // The same as a vector mask, for a block whose work goes on in vectors.
    Mask Selected(Vec v) const
    {
        const Tag d;
        const Vec low = hn::And(v, Splat<0x0F>());
        const Vec high = hn::ShiftRight<4>(v);
        const Vec bit = hn::TableLookupBytes(m_highBit, high);
        const Vec bitmap = hn::TableLookupBytes(m_byLow, low);
        return hn::Ne(hn::And(bitmap, bit), hn::Zero(d));
    }

private:
    Vec m_byLow, m_highBit;
};

// Counts changed characters by the class of their half-width bytes, a block
// at a time in 8-bit lanes, widened every 255 blocks and when it goes. A
// local of the counting loop, so that its lanes stay in registers.
class ChangeTally {
public:
    explicit ChangeTally(WidthCounts& counts) : m_counts(counts) {}
    ~ChangeTally() { Widen(); }
    ChangeTally(const ChangeTally&) = delete;
    ChangeTally& operator=(const ChangeTally&) = delete;

    // `changed`: the first bytes of the characters that change, `half` their
    // half-width bytes; `spaces`: those of them that are the space row's.
    HWY_INLINE void Add(Vec half, std::uint64_t changed, std::uint64_t spaces)
    {
        if (spaces != 0)
            m_counts[CharClass::Space] += BitCount64(spaces);
        Add(half, MaskOf(changed & ~spaces));
    }

    // The same for changes none of which is the space row's, as a vector mask.
    HWY_INLINE void Add(Vec half, Mask changed)
    {
        const Tag d;
        m_all = hn::Sub(m_all, hn::VecFromMask(d, changed));
        m_letters =
            hn::Sub(m_letters, hn::VecFromMask(d, hn::And(changed, InRange<'a', 'z'>(hn::Or(half, Splat<0x20>())))));
        m_digits = hn::Sub(m_digits, hn::VecFromMask(d, hn::And(changed, InRange<'0', '9'>(half))));
        if (++m_blocks == 255)
            Widen();
    }

private:
    static std::uint64_t Sum(Vec lanes)
    {
        const hn::Repartition<std::uint64_t, Tag> d64;
        return hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(lanes)));
    }

    void Widen()
    {
        const std::uint64_t all = Sum(m_all), letters = Sum(m_letters), digits = Sum(m_digits);
        m_counts[CharClass::Letters] += letters;
        m_counts[CharClass::Digits] += digits;
        m_counts[CharClass::Punct] += all - letters - digits;
        m_all = m_letters = m_digits = hn::Zero(Tag());
        m_blocks = 0;
    }

    WidthCounts& m_counts;
    Vec m_all = hn::Zero(Tag()), m_letters = hn::Zero(Tag()), m_digits = hn::Zero(Tag());
    unsigned m_blocks = 0;
};

// ---- the shrinking emitter: each input byte gives its `first` byte, nothing
// (dropped: the rest of a converted character) or, for the ideographic space,
// three spaces.

struct HalfBlock {
    Vec first;               // each byte's output: its half-width form or itself
    std::uint64_t drop;      // trail bytes of converted characters: no output
    std::uint64_t toSpaces;  // ideographic spaces: three bytes out
};

// Eight bytes of `firsts` by `keep` (the bytes kept, of eight), with one
// shuffle: `upper` takes the second eight of its 16.
HWY_INLINE void EmitKeptEight(hn::Vec<hn::Full128<std::uint8_t>> bytes, unsigned keep, bool upper, char*& out)
{
    const hn::Full128<std::uint8_t> d16;
    auto index = hn::Load(d16, kCompactTable.index[keep]);
    if (upper)
        index = hn::Add(index, hn::Set(d16, 8));
    hn::StoreU(hn::TableLookupBytesOr0(bytes, index), d16, reinterpret_cast<std::uint8_t*>(out));
    out += kCompactTable.length[keep];
}

// Performance note: no branch on whether the block needs changing; in mixed
// text that guess fails too often.
HWY_INLINE void EmitHalf(const HalfBlock& b, char*& out)
{
    const Tag d;
    alignas(64) std::uint8_t firsts[kBlock];
    hn::Store(b.first, d, firsts);
    const std::uint64_t keep = ~b.drop;
    const hn::Full128<std::uint8_t> d16;
    if (b.toSpaces != 0) {
        // Only the eights that hold an ideographic space go byte by byte:
        // one byte each, none for a dropped byte, three for the space; the
        // three bytes after `first` are spaces for the space row, otherwise
        // what comes next overwrites them.
        for (std::size_t eight = 0; eight < kBlock / 8; ++eight) {
            const unsigned spaces = static_cast<unsigned>(b.toSpaces >> (8 * eight)) & 0xFF;
            const unsigned kept = static_cast<unsigned>(keep >> (8 * eight)) & 0xFF;
            if (spaces == 0) {
                EmitKeptEight(hn::Load(d16, firsts + 16 * (eight / 2)), kept, eight % 2 != 0, out);
                continue;
            }
            for (std::size_t j = 8 * eight; j < 8 * eight + 8; ++j) {
                const std::uint32_t word = firsts[j] | 0x20202000u;
                std::memcpy(out, &word, 4);
                out += 1 - ((b.drop >> j) & 1) + 2 * ((b.toSpaces >> j) & 1);
            }
        }
        return;
    }
    for (std::size_t part = 0; part < kBlock / 16; ++part) {
        const auto bytes = hn::Load(d16, firsts + 16 * part);
        EmitKeptEight(bytes, static_cast<unsigned>(keep >> (16 * part)) & 0xFF, false, out);
        EmitKeptEight(bytes, static_cast<unsigned>(keep >> (16 * part + 8)) & 0xFF, true, out);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrel::detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#endif  // per-target include guard
