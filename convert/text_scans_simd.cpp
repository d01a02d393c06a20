// The scans of encoding detection and of loading, written once and compiled
// for each x86 target from SSSE3 to AVX-512: a block is one vector, 16, 32 or
// 64 bytes, and its bit masks are 64-bit words, as in the converters' loops.
// Each applies the rules of detection_rules.h, or the text-mode rules, to
// whole blocks and leaves the last few bytes to the same rules one at a time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text_scans_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "detection_rules.h"
#include "simd_blocks-inl.h"
#include "text_scans.h"

// Only the x86 vector targets, as for the converters: not the library's
// portable fallbacks.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
HWY_BEFORE_NAMESPACE();
namespace tavrel::detail {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// The bytes >= 0x80.
HWY_INLINE std::uint64_t HighBits(Vec v)
{
    const hn::RebindToSigned<Tag> di;
    return BitsOf(hn::RebindMask(Tag(), hn::Lt(hn::BitCast(di, v), hn::Zero(di))));
}

HWY_INLINE unsigned HighestBit(std::uint64_t bits)
{
    return 63u - static_cast<unsigned>(hwy::Num0BitsAboveMS1Bit_Nonzero64(bits));
}

// The bits set in a block's mask (at most kBlock of them): the processor's
// instruction from SSE4 on; for SSSE3, which has none, its 16 bits in two
// table look-ups, cheaper than summing them in a register.
#if HWY_TARGET == HWY_SSSE3
static_assert(kBlock == 16, "a mask of SSSE3 has 16 bits");
struct ByteBits {
    std::uint8_t count[256];
    constexpr ByteBits() : count()
    {
        for (unsigned b = 0; b < 256; ++b)
            count[b] = static_cast<std::uint8_t>((b & 1) + ((b >> 1) & 1) + ((b >> 2) & 1) + ((b >> 3) & 1) +
                                                 ((b >> 4) & 1) + ((b >> 5) & 1) + ((b >> 6) & 1) + (b >> 7));
    }
};
constexpr ByteBits kByteBits;
HWY_INLINE std::int64_t CountBits(std::uint64_t bits)
{
    return kByteBits.count[bits & 0xFF] + kByteBits.count[(bits >> 8) & 0xFF];
}
#else
HWY_INLINE std::int64_t CountBits(std::uint64_t bits) { return static_cast<std::int64_t>(hwy::PopCount(bits)); }
#endif

// The bits set in a word that has few (bare line feeds): one step for each
// where the processor has no instruction for it.
HWY_INLINE std::size_t CountFewBits(std::uint64_t bits)
{
#if HWY_TARGET == HWY_SSSE3
    std::size_t count = 0;
    for (; bits != 0; bits &= bits - 1)
        ++count;
    return count;
#else
    return static_cast<std::size_t>(hwy::PopCount(bits));
#endif
}

HWY_INLINE std::uint64_t BitsBelow(unsigned bit) { return (std::uint64_t{1} << bit) - 1; }

// Performance note: the scans take blocks 64 bytes at a time where they can
// treat them alike, so that mixed text changes between kinds of bytes at few
// branches.
constexpr std::size_t kChunk = kBlock < 64 ? 64 : kBlock;

HWY_INLINE Mask IsLetter(Vec v) { return InRange<'a', 'z'>(hn::Or(v, hn::Set(Tag(), 0x20))); }

// ---- ASCII

std::size_t SkipAscii(const unsigned char* p, std::size_t i, std::size_t size)
{
    const Tag d;
    if (size - i >= kBlock) {  // first a block: the gaps between words are short
        if (const std::uint64_t high = HighBits(hn::LoadU(d, p + i)))
            return i + LowestBit(high);
        i += kBlock;
    }
    // Then four at a time while they are ASCII: long English stretches.
    for (; size - i >= 4 * kBlock; i += 4 * kBlock) {
        const Vec any = hn::Or(hn::Or(hn::LoadU(d, p + i), hn::LoadU(d, p + i + kBlock)),
                               hn::Or(hn::LoadU(d, p + i + 2 * kBlock), hn::LoadU(d, p + i + 3 * kBlock)));
        if (HighBits(any) != 0)
            break;
    }
    for (; size - i >= kBlock; i += kBlock)
        if (const std::uint64_t high = HighBits(hn::LoadU(d, p + i)))
            return i + LowestBit(high);
    while (i < size && p[i] < 0x80)
        ++i;
    return i;
}

// ---- well-formed UTF-8, by the lookup-table method: each pair of a byte
// and the byte before it looks up, by the high nibble of each and the low
// nibble of the first, the set of errors it could be part of, and the three
// sets are intersected; what a pair cannot tell (a third or fourth byte
// missing or too many) is told by whether a lead byte two or three bytes back
// asks for a continuation byte here.

constexpr std::uint8_t kTooShort = 1 << 0;      // a lead byte, then no continuation byte
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation byte
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80-9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90-BF, F5-FF 90-BF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0-BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0-C1 80-BF
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5-FF 80-8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80-8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation byte after one that no lead byte asked for
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;  // told by the high nibbles alone

// One row per nibble or group of nibbles, as the rules above name them.
// clang-format off
alignas(16) constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // continuation
    kTooShort | kOverlong2,                                                          // C0-CF
    kTooShort,                                                                       // D0-DF
    kTooShort | kOverlong3 | kSurrogate,                                             // E0-EF
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,                              // F0-FF
};
alignas(16) constexpr std::uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // _0
    kCarry | kOverlong2,                            // _1
    kCarry,
    kCarry,
    kCarry | kTooLarge,                             // _4
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,  // _D
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
alignas(16) constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // ASCII
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,            // 80-8F
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                             // 90-9F
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                             // A0-AF
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                             // B0-BF
    kTooShort, kTooShort, kTooShort, kTooShort,                                              // leads
};
// clang-format on

class Utf8Check {
public:
    Utf8Check()
        : m_firstHigh(hn::LoadDup128(Tag(), kFirstHigh)), m_firstLow(hn::LoadDup128(Tag(), kFirstLow)),
          m_secondHigh(hn::LoadDup128(Tag(), kSecondHigh))
    {
    }

    // Nonzero bytes where the block at q, with the three bytes before it
    // readable, breaks a rule.
    HWY_INLINE Vec Errors(const std::uint8_t* q) const
    {
        const Tag d;
        const Vec v = hn::LoadU(d, q), prev1 = hn::LoadU(d, q - 1);
        const Vec nibble = hn::Set(d, 0x0F);
        const Vec pairs = hn::And(hn::And(hn::TableLookupBytes(m_firstHigh, hn::ShiftRight<4>(prev1)),
                                          hn::TableLookupBytes(m_firstLow, hn::And(prev1, nibble))),
                                  hn::TableLookupBytes(m_secondHigh, hn::ShiftRight<4>(v)));
        // 0x80 where a lead byte two or three back asks for a continuation byte.
        const Vec third = hn::SaturatedSub(hn::LoadU(d, q - 2), hn::Set(d, 0xE0 - 0x80));
        const Vec fourth = hn::SaturatedSub(hn::LoadU(d, q - 3), hn::Set(d, 0xF0 - 0x80));
        const Vec asked = hn::And(hn::Or(third, fourth), hn::Set(d, 0x80));
        return hn::Xor(asked, pairs);
    }

    HWY_INLINE bool Fine(const std::uint8_t* q) const
    {
        const Tag d;
        return hn::AllTrue(d, hn::Eq(Errors(q), hn::Zero(d)));
    }

private:
    Vec m_firstHigh, m_firstLow, m_secondHigh;
};

bool IsUtf8(const unsigned char* p, std::size_t size)
{
    if (size == 0)
        return true;
    const Tag d;
    const Utf8Check check;
    // The first block and the last ones are checked in a copy with zeros
    // around them: what comes before the text reads as ASCII, and so does
    // what comes after it, which makes a sequence cut at the end an error.
    std::uint8_t copy[3 + kChunk + 2 * kBlock] = {};
    std::size_t i = 0;
    if (size >= kBlock) {
        std::memcpy(copy + 3, p, kBlock);
        if (!check.Fine(copy + 3))
            return false;
        for (i = kBlock; size - i >= kChunk; i += kChunk) {
            // Nothing to check where the bytes and the three before them are ASCII.
            Vec any = hn::LoadU(d, p + i - 3);
            for (std::size_t at = 0; at < kChunk; at += kBlock)
                any = hn::Or(any, hn::LoadU(d, p + i + at));
            if (HighBits(any) == 0)
                continue;
            Vec errors = check.Errors(p + i);
            for (std::size_t at = kBlock; at < kChunk; at += kBlock)
                errors = hn::Or(errors, check.Errors(p + i + at));
            if (!hn::AllTrue(d, hn::Eq(errors, hn::Zero(d))))
                return false;
        }
    }
    // The rest, the three bytes before it and at least three zeros after it.
    const std::size_t before = std::min<std::size_t>(i, 3), rest = size - i;
    std::memset(copy, 0, sizeof copy);
    std::memcpy(copy + 3 - before, p + i - before, before + rest);
    for (std::size_t at = 0; at < rest + 3; at += kBlock)
        if (!check.Fine(copy + 3 + at))
            return false;
    return true;
}

// ---- stretches of common three-byte characters, in well-formed UTF-8

// The lead bytes of v, and those of them that start a common three-byte
// character (`second`: the bytes after v's).
HWY_INLINE Mask LeadBytes(Vec v) { return hn::Eq(hn::And(v, hn::Set(Tag(), 0xC0)), hn::Set(Tag(), 0xC0)); }

HWY_INLINE Mask CommonLeads(Vec v, Vec second)
{
    const Tag d;
    return hn::Or(InRange<0xE3, 0xE9>(v), hn::Or(hn::And(hn::Eq(v, hn::Set(d, 0xE2)), InRange<0x80, 0xAF>(second)),
                                                 hn::And(hn::Eq(v, hn::Set(d, 0xEF)), InRange<0xBC, 0xBE>(second))));
}

std::size_t CommonRun(const unsigned char* p, std::size_t i, std::size_t size, std::size_t& count)
{
    const Tag d;
    std::size_t taken = 0;
    // The lead bytes of the last chunk or block that has any: where the last
    // common character so far starts. Without a branch (which compilers do
    // not always see through): stretches with and without lead bytes
    // alternate in mixed text.
    std::size_t lastAt = i;
    std::uint64_t lastLeads = 0;
    auto remember = [&lastAt, &lastLeads](std::size_t at, std::uint64_t leads) {
        const std::uint64_t keep = std::uint64_t{0} - (leads == 0);
        lastAt = (lastAt & keep) | (at & ~keep);
        lastLeads = (lastLeads & keep) | leads;
    };
    // Performance note: 64 bytes at a time while all their characters are
    // common ones, with one branch and one bit count.
    for (; size - i >= kChunk + 1; i += kChunk) {
        std::uint64_t leads = 0;
        auto other = hn::FirstN(d, 0);
        for (std::size_t at = 0; at < kChunk; at += kBlock) {
            const Vec v = hn::LoadU(d, p + i + at);
            const Mask lead = LeadBytes(v);
            leads |= BitsOf(lead) << at;
            other = hn::Or(other, hn::AndNot(CommonLeads(v, hn::LoadU(d, p + i + at + 1)), lead));
        }
        if (!hn::AllFalse(d, other))
            break;  // a block at a time up to the other character
        taken += static_cast<std::size_t>(hwy::PopCount(leads));
        remember(i, leads);
    }
    for (; size - i >= kBlock + 1; i += kBlock) {
        const Vec v = hn::LoadU(d, p + i);
        const std::uint64_t leads = BitsOf(LeadBytes(v));
        const std::uint64_t other = leads & ~BitsOf(CommonLeads(v, hn::LoadU(d, p + i + 1)));
        const std::uint64_t mine = other != 0 ? leads & BitsBelow(LowestBit(other)) : leads;
        taken += static_cast<std::size_t>(CountBits(mine));
        remember(i, mine);
        if (other != 0)
            break;
    }
    std::size_t end = lastLeads != 0 ? lastAt + HighestBit(lastLeads) + 3 : lastAt;  // none yet: not a block
    if (size - i >= kBlock + 1) {  // it met another non-ASCII character
        count = taken;
        return end;
    }
    // Between the last one and i there is only ASCII, or its continuation bytes.
    for (i = std::max(i, end); i < size;) {
        if (p[i] < 0x80) {
            ++i;
        } else if (i + 3 <= size && IsCommonThreeByte(p + i)) {
            ++taken;
            end = i += 3;
        } else {
            break;
        }
    }
    count = taken;
    return end;
}

// ---- the GBK reading

bool ScoreGbk(const unsigned char* p, std::size_t size, bool atEnd, GbkCarry& carryState, std::size_t& stop,
              std::int64_t& scoreRef)
{
    stop = 0;
    if (size == 0 || GbkWaits(p, size, 0, atEnd))
        return true;
    const Tag d;
    std::int64_t score = 0;
    std::size_t i = 0, afterDouble = carryState.afterDouble ? 0 : kNoDouble;
    // The first character by the rule, so that every block has a byte before it.
    if (p[0] < 0x80)
        i = 1;
    else if (!GbkStep(p, size, i, afterDouble, carryState.letterBefore, score))
        return false;
    std::uint64_t carry = 0;                     // the block's first byte is a trail byte
    std::uint64_t afterPair = afterDouble == i;  // the byte before the block is one
    for (; size - i >= kBlock + 2; i += kBlock) {
        const Vec v = hn::LoadU(d, p + i);
        const std::uint64_t high = HighBits(v);
        if (high == 0 && carry == 0) {
            afterPair = 0;
            continue;
        }
        const std::uint64_t leadBytes = BitsOf(InRange<kGbkFirstLead, kGbkLastLead>(v));
        const std::uint64_t trails = TrailBytes(leadBytes, carry);
        const std::uint64_t starts = leadBytes & ~trails;  // the lead bytes of two-byte characters
        const Vec trail = hn::LoadU(d, p + i + 1);
        const auto badTrail = hn::Or(hn::Lt(trail, hn::Set(d, 0x40)),
                                     hn::Or(hn::Eq(trail, hn::Set(d, 0x7F)), hn::Eq(trail, hn::Set(d, 0xFF))));
        if ((starts & BitsOf(badTrail)) != 0)
            return false;
        const auto rare = hn::Or(hn::Or(hn::Lt(v, hn::Set(d, 0xA1)), hn::Lt(trail, hn::Set(d, 0xA1))),
                                 hn::Or(hn::Or(InRange<0xAA, 0xAF>(v), InRange<0xF8, 0xFF>(v)),
                                        hn::And(hn::Eq(v, hn::Set(d, 0xD7)), InRange<0xFA, 0xFF>(trail))));
        const std::uint64_t rares = starts & BitsOf(rare);
        const std::uint64_t commons = starts & ~rares & BitsOf(InRange<0xB0, 0xD7>(v));
        const std::uint64_t lesser = starts & ~rares & ~commons;
        // A character with no two-byte neighbour: none before it, no lead byte after it.
        const Vec next = hn::LoadU(d, p + i + 2);
        const std::uint64_t lone =
            starts & ~((trails << 1) | afterPair) & ~BitsOf(InRange<kGbkFirstLead, kGbkLastLead>(next));
        const std::uint64_t glued = lone & BitsOf(hn::Or(IsLetter(hn::LoadU(d, p + i - 1)), IsLetter(next)));
        const std::uint64_t singles = high & ~leadBytes & ~trails;  // 0x80 and 0xFF
        score += kGbkCommon * CountBits(commons) + kGbkLess * CountBits(lesser) +
                 kGbkRare * (CountBits(rares) + CountBits(singles)) + kGbkGlued * CountBits(glued) +
                 kGbkAlone * CountBits(lone & ~glued);
        afterPair = (trails >> (kBlock - 1)) & 1;
    }
    if (carry) {  // the trail byte of the last block's last lead byte
        afterDouble = ++i;
    } else {
        afterDouble = afterPair ? i : kNoDouble;
    }
    while (i < size && !GbkWaits(p, size, i, atEnd)) {
        if (p[i] < 0x80)
            ++i;
        else if (!GbkStep(p, size, i, afterDouble, carryState.letterBefore, score))
            return false;
    }
    stop = i;
    GbkCarryAt(p, stop, afterDouble, carryState);
    scoreRef += score;
    return true;
}

// ---- the text-mode bytes: 0x1A and NUL end the text, LF may need a CR

TextByteScan ScanText(const unsigned char* p, std::size_t size)
{
    const Tag d;
    TextByteScan scan;
    std::size_t i = 0;
    std::uint64_t crBefore = 0;  // the byte before the block is a CR
    // Performance note: 64 bytes at a time, their LFs and CRs in one word
    // each, so that a bit count serves four 16-byte blocks.
    for (; size - i >= kChunk; i += kChunk) {
        auto ends = hn::FirstN(d, 0);
        std::uint64_t lf = 0, cr = 0;
        for (std::size_t at = 0; at < kChunk; at += kBlock) {
            const Vec v = hn::LoadU(d, p + i + at);
            ends = hn::Or(ends, hn::Or(hn::Eq(v, hn::Zero(d)), hn::Eq(v, hn::Set(d, 0x1A))));
            lf |= BitsOf(hn::Eq(v, hn::Set(d, '\n'))) << at;
            cr |= BitsOf(hn::Eq(v, hn::Set(d, '\r'))) << at;
        }
        if (!hn::AllFalse(d, ends))
            break;  // the text ends in these bytes: a block at a time
        scan.bareLineFeeds += CountFewBits(lf & ~((cr << 1) | crBefore));
        crBefore = cr >> 63;
    }
    for (; size - i >= kBlock; i += kBlock) {
        const Vec v = hn::LoadU(d, p + i);
        const std::uint64_t ends = BitsOf(hn::Or(hn::Eq(v, hn::Zero(d)), hn::Eq(v, hn::Set(d, 0x1A))));
        const std::uint64_t cr = BitsOf(hn::Eq(v, hn::Set(d, '\r')));
        const std::uint64_t bare = BitsOf(hn::Eq(v, hn::Set(d, '\n'))) & ~((cr << 1) | crBefore);
        if (ends != 0) {
            const unsigned at = LowestBit(ends);
            scan.bareLineFeeds += CountFewBits(bare & BitsBelow(at));
            scan.end = i + at;
            scan.hasNul = p[i + at] == 0;
            return scan;
        }
        scan.bareLineFeeds += CountFewBits(bare);
        crBefore = cr >> (kBlock - 1);
    }
    for (; i < size; ++i) {
        const unsigned char c = p[i];
        if (c == 0 || c == 0x1A) {
            scan.end = i;
            scan.hasNul = c == 0;
            return scan;
        }
        if (c == '\n' && (i == 0 || p[i - 1] != '\r'))
            ++scan.bareLineFeeds;
    }
    scan.end = size;
    return scan;
}

}  // namespace

const TextScans* TargetTextScans()
{
    static const TextScans scans = {SkipAscii, IsUtf8, CommonRun, ScoreGbk, ScoreBig5With<SkipAscii>, ScanText};
    return &scans;
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrel::detail
HWY_AFTER_NAMESPACE();
#endif  // not the portable fallbacks

#if HWY_ONCE
namespace tavrel::detail {

const TextScans* WideTextScans(Kernel kernel) { TAVREL_PICK_TARGET(kernel, TargetTextScans); }

}  // namespace tavrel::detail
#endif
