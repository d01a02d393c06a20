// The Big5 vector loops, compiled for each x86 target from SSSE3 to AVX-512:
// the GBK ones (double_byte_loops-inl.h), with the same character boundaries,
// the same emitters, runs of three spaces handed to the scalar step. Only the
// forms differ, which this file finds: Big5's full-width codes are not an
// offset from ASCII, so both directions look them up, 16 entries at a time,
// by the high nibble of the byte that decides them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "width_big5_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <utility>

#include "big5_codes.h"
#include "big5_steps.h"
#include "double_byte_loops-inl.h"
#include "simd_blocks-inl.h"
#include "vector_loops.h"

#ifndef TAVREL_BIG5_SIMD_ONCE
#define TAVREL_BIG5_SIMD_ONCE

namespace tavrel::detail {

// The look-up tables, by high nibble and then low nibble of the byte looked
// up: for ToFullWidth, of each half-width byte its full-width lead byte less
// 0xA0 (0: no form) and its trail byte; for ToHalfWidth, of each trail byte
// under each of the leads 0xA1-0xA3 its half-width byte (a space for the
// space row, 0: none). Made from kBig5FullCodes, which the tests hold to
// iconv.
struct Big5Lookups {
    alignas(16) unsigned char fullLead[16][16] = {};
    alignas(16) unsigned char fullTrail[16][16] = {};
    alignas(16) unsigned char half[3][16][16] = {};
    bool halfUsed[3][16] = {};
};

constexpr Big5Lookups MakeBig5Lookups()
{
    Big5Lookups t{};
    for (unsigned row = 0; row < 95; ++row) {
        const unsigned code = kBig5FullCodes[row];
        if (code == 0)
            continue;
        const unsigned half = 0x20 + row, lead = code >> 8, trail = code & 0xFF;
        if (row != 0) {
            t.fullLead[half >> 4][half & 15] = static_cast<unsigned char>(lead - 0xA0);
            t.fullTrail[half >> 4][half & 15] = static_cast<unsigned char>(trail);
        }
        t.half[lead - 0xA1][trail >> 4][trail & 15] = static_cast<unsigned char>(half);
        t.halfUsed[lead - 0xA1][trail >> 4] = true;
    }
    return t;
}

inline constexpr Big5Lookups kBig5Lookups = MakeBig5Lookups();

}  // namespace tavrel::detail

#endif  // TAVREL_BIG5_SIMD_ONCE

// Only the x86 vector targets: for processors with SSE2 alone, the
// hand-written SSE2 loops are faster than the library's portable fallbacks
// (with GCC 12 its scalar one).
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel::detail {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// What is Big5's own in its blocks: the double-byte loops take the rest.
struct Big5Blocks {
    // The constants of the ToFullWidth loops, made once per call.
    struct FullConstants {
        HWY_INLINE FullConstants()
            : space(Pinned(Splat<' '>())), leadLow(Pinned(Splat<kGbkFirstLead>())),
              leadSpan(Pinned(Splat<kGbkLastLead - kGbkFirstLead>())), leadBase(Pinned(Splat<0xA0>())),
              indexBias(Pinned(Splat<0x70>()))
        {
        }

        Vec space, leadLow, leadSpan, leadBase, indexBias;
    };

    struct FullBlock {
        Vec bytes;
        Vec lead, trail;        // the full-width form of each byte that has one
        std::uint64_t expand;   // bytes with a full-width form (not trail bytes)
        std::uint64_t triples;  // where three spaces in a row start (boundary spaces)
        std::uint64_t spaces;   // spaces (not trail bytes)
    };

    // The look-up index of v in table kHi (the bytes kHi * 16 .. kHi * 16 + 15):
    // for those bytes v - kHi * 16 is below 16, and the bias leaves it the low
    // nibble; for every other byte it sets the high bit, which makes the
    // look-up 0.
    template <unsigned kHi>
    static HWY_INLINE Vec IndexOf(Vec v, Vec bias)
    {
        return hn::SaturatedAdd(hn::Sub(v, Splat<static_cast<std::uint8_t>(kHi * 16)>()), bias);
    }

    template <unsigned kHi>
    static HWY_INLINE void LookUpFullNibble(const FullConstants& k, Vec v, Vec& lead, Vec& trail)
    {
        const Tag d;
        const Vec index = IndexOf<kHi>(v, k.indexBias);
        lead = hn::Or(lead, hn::TableLookupBytesOr0(hn::LoadDup128(d, kBig5Lookups.fullLead[kHi]), index));
        trail = hn::Or(trail, hn::TableLookupBytesOr0(hn::LoadDup128(d, kBig5Lookups.fullTrail[kHi]), index));
    }

    template <unsigned... kHi>
    static HWY_INLINE void LookUpFull(const FullConstants& k, Vec v, Vec& lead, Vec& trail,
                                      std::integer_sequence<unsigned, kHi...>)
    {
        lead = trail = hn::Zero(Tag());
        (LookUpFullNibble<kHi>(k, v, lead, trail), ...);
    }

    static HWY_INLINE void ClassifyFull(const FullConstants& k, const unsigned char* in, std::size_t i,
                                        std::uint64_t& carry, FullBlock& b)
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
        b.spaces = BitsOf(space) & ~trails;
        // The printable bytes 0x21-0x7E have the high nibbles 2 to 7.
        Vec leadIndex;
        LookUpFull(k, b.bytes, leadIndex, b.trail, std::integer_sequence<unsigned, 2, 3, 4, 5, 6, 7>());
        b.expand = BitsOf(hn::Ne(leadIndex, hn::Zero(d))) & ~trails;
        b.lead = hn::Add(leadIndex, k.leadBase);
    }

    // Found with the block's classification: the loops shuffle them in.
    static HWY_INLINE void FullForms(const FullConstants&, const FullBlock& b, Vec& lead, Vec& trail)
    {
        lead = b.lead;
        trail = b.trail;
    }

    // The constants of the ToHalfWidth loops, made once per call.
    struct HalfConstants {
        HWY_INLINE HalfConstants()
            : leadLow(Pinned(Splat<kGbkFirstLead>())), leadSpan(Pinned(Splat<kGbkLastLead - kGbkFirstLead>())),
              leadA1(Pinned(Splat<0xA1>())), leadA2(Pinned(Splat<0xA2>())), leadA3(Pinned(Splat<0xA3>())),
              indexBias(Pinned(Splat<0x70>())), space(Pinned(Splat<' '>()))
        {
        }

        Vec leadLow, leadSpan, leadA1, leadA2, leadA3, indexBias, space;
    };

    // The half-width bytes of the trail bytes w with the high nibble kHi, under
    // each lead; a nibble that no code of a lead has costs nothing.
    template <unsigned kHi>
    static HWY_INLINE void LookUpHalfNibble(const HalfConstants& k, Vec w, Vec& underA1, Vec& underA2, Vec& underA3)
    {
        constexpr bool inA1 = kBig5Lookups.halfUsed[0][kHi], inA2 = kBig5Lookups.halfUsed[1][kHi],
                       inA3 = kBig5Lookups.halfUsed[2][kHi];
        if constexpr (inA1 || inA2 || inA3) {
            const Tag d;
            const Vec index = IndexOf<kHi>(w, k.indexBias);
            if constexpr (inA1)
                underA1 = hn::Or(underA1, hn::TableLookupBytesOr0(hn::LoadDup128(d, kBig5Lookups.half[0][kHi]), index));
            if constexpr (inA2)
                underA2 = hn::Or(underA2, hn::TableLookupBytesOr0(hn::LoadDup128(d, kBig5Lookups.half[1][kHi]), index));
            if constexpr (inA3)
                underA3 = hn::Or(underA3, hn::TableLookupBytesOr0(hn::LoadDup128(d, kBig5Lookups.half[2][kHi]), index));
        }
    }

    template <unsigned... kHi>
    static HWY_INLINE void LookUpHalf(const HalfConstants& k, Vec w, Vec& underA1, Vec& underA2, Vec& underA3,
                                      std::integer_sequence<unsigned, kHi...>)
    {
        (LookUpHalfNibble<kHi>(k, w, underA1, underA2, underA3), ...);
    }

    static HWY_INLINE void FindHalf(const HalfConstants& k, const unsigned char* in, std::size_t i,
                                    std::uint64_t& carry, HalfCandidates& c)
    {
        const Tag d;
        const Vec v = hn::LoadU(d, in + i);
        const Vec w = hn::LoadU(d, in + i + 1);  // the byte after each byte
        const std::uint64_t trails = TrailBytes(BitsOf(Within(v, k.leadLow, k.leadSpan)), carry);
        Vec underA1 = hn::Zero(d), underA2 = hn::Zero(d), underA3 = hn::Zero(d);
        LookUpHalf(k, w, underA1, underA2, underA3, std::make_integer_sequence<unsigned, 16>());
        Vec half = hn::IfThenElseZero(hn::Eq(v, k.leadA1), underA1);
        half = hn::Or(half, hn::IfThenElseZero(hn::Eq(v, k.leadA2), underA2));
        half = hn::Or(half, hn::IfThenElseZero(hn::Eq(v, k.leadA3), underA3));
        const std::uint64_t found = BitsOf(hn::Ne(half, hn::Zero(d))) & ~trails;
        c.bytes = v;
        c.spaces = BitsOf(hn::Eq(half, k.space)) & found;
        c.toOne = found & ~c.spaces;
        c.half = half;
    }

    static const DoubleByteRows& Rows() { return RowsBig5(); }
};

}  // namespace

const VectorLoops<EveryRow>* Big5LoopsEvery() { return DoubleByteLoops<Big5Blocks, EveryRow>(); }
const VectorLoops<SomeRows>* Big5LoopsSome() { return DoubleByteLoops<Big5Blocks, SomeRows>(); }

}  // namespace HWY_NAMESPACE
}  // namespace tavrel::detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#if HWY_ONCE
namespace tavrel::detail {

const VectorLoops<EveryRow>* Big5WideLoops(Kernel kernel, const EveryRow&)
{
    TAVREL_PICK_TARGET(kernel, Big5LoopsEvery);
}

const VectorLoops<SomeRows>* Big5WideLoops(Kernel kernel, const SomeRows&)
{
    TAVREL_PICK_TARGET(kernel, Big5LoopsSome);
}

}  // namespace tavrel::detail
#endif
