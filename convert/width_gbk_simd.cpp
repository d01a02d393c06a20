// The GBK vector loops, compiled for each x86 target from SSSE3 to AVX-512:
// a block is one vector, 16, 32 or 64 bytes, and its bit masks are 64-bit
// words. They apply the rule of gbk_steps.h to whole blocks: a block is
// classified at once, its output written by byte shuffles eight input bytes
// at a time, and runs of three spaces handed to the scalar step. The loops
// are double_byte_loops-inl.h; this file finds GBK's forms, an offset from
// ASCII with a few rows patched in.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "width_gbk_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "double_byte_loops-inl.h"
#include "gbk_steps.h"
#include "simd_blocks-inl.h"
#include "vector_loops.h"

// Only the x86 vector targets: for processors with SSE2 alone, the
// hand-written SSE2 loops are faster than the library's portable fallbacks
// (with GCC 12 its scalar one).
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel::detail {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// What is GBK's own in its blocks: the double-byte loops take the rest.
struct GbkBlocks {
    // The constants of the ToFullWidth loops, made once per call.
    struct FullConstants {
        HWY_INLINE FullConstants()
            : space(Pinned(Splat<' '>())), leadLow(Pinned(Splat<kGbkFirstLead>())),
              leadSpan(Pinned(Splat<kGbkLastLead - kGbkFirstLead>())), printableLow(Pinned(Splat<kFirstPrintable>())),
              printableSpan(Pinned(Splat<kLastPrintable - kFirstPrintable>())), dollar(Pinned(Splat<'$'>())),
              stop(Pinned(Splat<'.'>())), tilde(Pinned(Splat<'~'>())), leadA1(Pinned(Splat<kLeadA1>())),
              leadA3(Pinned(Splat<kLeadA3>())), trailOffset(Pinned(Splat<kGbkRuleTrailOffset>())),
              dollarTrail(Pinned(Splat<TrailOf(kGbkDollar)>())), stopTrail(Pinned(Splat<TrailOf(kGbkStop)>())),
              tildeTrail(Pinned(Splat<TrailOf(kGbkTilde)>()))
        {
        }

        Vec space, leadLow, leadSpan, printableLow, printableSpan, dollar, stop, tilde;
        Vec leadA1, leadA3, trailOffset, dollarTrail, stopTrail, tildeTrail;
    };

    struct FullBlock {
        Vec bytes;
        std::uint64_t expand;   // printable ASCII characters (not trail bytes)
        std::uint64_t triples;  // where three spaces in a row start (boundary spaces)
        std::uint64_t spaces;   // spaces (not trail bytes)
    };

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
        b.expand = BitsOf(Within(b.bytes, k.printableLow, k.printableSpan)) & ~trails;
    }

    // The full-width forms of the printable ASCII bytes of the block, as lead and trail
    // bytes. Rows that do not follow the 0xA3, c + 0x80 rule are patched in (the
    // names come from the table, gbk_steps.h asserts which rows they are); the
    // differential tests hold this to WidthTable.
    static HWY_INLINE void FullForms(const FullConstants& k, const FullBlock& b, Vec& lead, Vec& trail)
    {
        const Vec v = b.bytes;
        const auto dollar = hn::Eq(v, k.dollar);
        const auto stop = hn::Eq(v, k.stop);
        const auto tilde = hn::Eq(v, k.tilde);
        lead = hn::IfThenElse(hn::Or(dollar, hn::Or(stop, tilde)), k.leadA1, k.leadA3);
        trail = hn::Add(v, k.trailOffset);
        trail = hn::IfThenElse(dollar, k.dollarTrail, trail);
        trail = hn::IfThenElse(stop, k.stopTrail, trail);
        trail = hn::IfThenElse(tilde, k.tildeTrail, trail);
    }

    // The constants of the ToHalfWidth loops, made once per call.
    struct HalfConstants {
        HWY_INLINE HalfConstants()
            : leadLow(Pinned(Splat<kGbkFirstLead>())), leadSpan(Pinned(Splat<kGbkLastLead - kGbkFirstLead>())),
              leadA1(Pinned(Splat<kLeadA1>())), leadA3(Pinned(Splat<kLeadA3>())),
              ruleLow(Pinned(Splat<kGbkRuleTrailFirst>())),
              ruleSpan(Pinned(Splat<kGbkRuleTrailLast - kGbkRuleTrailFirst>())),
              dollarFull(Pinned(Splat<GbkRuleTrail('$')>())), stopFull(Pinned(Splat<GbkRuleTrail('.')>())),
              dollarTrail(Pinned(Splat<TrailOf(kGbkDollar)>())), stopTrail(Pinned(Splat<TrailOf(kGbkStop)>())),
              tildeTrail(Pinned(Splat<TrailOf(kGbkTilde)>())), trailOffset(Pinned(Splat<kGbkRuleTrailOffset>())),
              dollar(Pinned(Splat<'$'>())), stop(Pinned(Splat<'.'>())), tilde(Pinned(Splat<'~'>())),
              space(Pinned(Splat<' '>()))
        {
        }

        // ruleLow is also the space's trail byte (0xA1 0xA1).
        static_assert(TrailOf(kGbkSpace) == kGbkRuleTrailFirst);
        Vec leadLow, leadSpan, leadA1, leadA3, ruleLow, ruleSpan, dollarFull, stopFull;
        Vec dollarTrail, stopTrail, tildeTrail, trailOffset, dollar, stop, tilde, space;
    };

    static HWY_INLINE void FindHalf(const HalfConstants& k, const unsigned char* in, std::size_t i,
                                    std::uint64_t& carry, HalfCandidates& c)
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

    static const DoubleByteRows& Rows() { return tavrel::detail::Rows(); }
};

}  // namespace

const VectorLoops<EveryRow>* GbkLoopsEvery() { return DoubleByteLoops<GbkBlocks, EveryRow>(); }
const VectorLoops<SomeRows>* GbkLoopsSome() { return DoubleByteLoops<GbkBlocks, SomeRows>(); }

}  // namespace HWY_NAMESPACE
}  // namespace tavrel::detail
HWY_AFTER_NAMESPACE();
#endif  // not the scalar fallbacks

#if HWY_ONCE
namespace tavrel::detail {

const VectorLoops<EveryRow>* GbkWideLoops(Kernel kernel, const EveryRow&) { TAVREL_PICK_TARGET(kernel, GbkLoopsEvery); }

const VectorLoops<SomeRows>* GbkWideLoops(Kernel kernel, const SomeRows&) { TAVREL_PICK_TARGET(kernel, GbkLoopsSome); }

}  // namespace tavrel::detail
#endif
