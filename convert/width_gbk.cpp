// One-pass ToFullWidth / ToHalfWidth on GBK text.
//
// The converters are defined by WidthTable applied row by row through
// ReplaceAll. That comes down to a rule about single characters, because
// every replacement swaps whole characters found at character boundaries for
// whole characters (an ASCII byte or three spaces for a two-byte character and
// back), so the boundaries of the original text never move, and no later row
// can match in what an earlier row put in (full-width texts start with a lead
// byte, half-width texts are ASCII). So, walking the characters of the
// original text once:
//   ToFullWidth: a printable ASCII character becomes its full-width form; a
//     run of spaces gives one ideographic space for each whole three, left to
//     right; every other character (two-byte characters, control bytes, 0x80,
//     0xFF, a lone lead byte at the end) is copied.
//   ToHalfWidth: a two-byte character that is a row's full-width text becomes
//     that row's half-width text; everything else is copied.
// The scalar steps are the rule itself; the vector code applies the same rule
// to 16 bytes at a time and hands runs of three spaces to the scalar step.
#include "convert/width_table.h"

#include "convert/gbk_replace.h"
#include "gbk_steps.h"
#include "output_buffer.h"
#include "simd.h"
#include "vector_loops.h"
#include "width_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavrel {

using namespace detail;

// ---- upper bounds of the converted length (one allocation)

// Every printable ASCII byte grows by at most one byte; nothing else grows.
std::size_t detail::DoubleByteFullBound(const unsigned char* in, std::size_t n)
{
    std::size_t grow = 0, i = 0;
#if TAVREL_SIMD_SSE2
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        // Sum in 8-bit lanes for at most 255 blocks, then widen.
        __m128i acc = zero;
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i off = _mm_sub_epi8(v, _mm_set1_epi8(kFirstPrintable));
            const __m128i printable =
                _mm_cmpeq_epi8(_mm_subs_epu8(off, _mm_set1_epi8(kLastPrintable - kFirstPrintable)), zero);
            acc = _mm_sub_epi8(acc, printable);
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        grow += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i)
        grow += in[i] >= kFirstPrintable && in[i] <= kLastPrintable;
    return n + grow;
}

// Only the ideographic space grows (two bytes to three); count every place
// where its two bytes stand side by side, boundary or not.
std::size_t detail::DoubleByteHalfBound(const DoubleByteRows& rows, const unsigned char* in, std::size_t n)
{
    std::size_t grow = 0, i = 0;
    const unsigned char lead = rows.spaceLead, trail = rows.spaceTrail;
#if TAVREL_SIMD_SSE2
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 17) {
        __m128i acc = zero;
        const std::size_t blocks = std::min<std::size_t>((n - i - 1) / 16, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
            const __m128i pair = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(lead))),
                                               _mm_cmpeq_epi8(w, _mm_set1_epi8(static_cast<char>(trail))));
            acc = _mm_sub_epi8(acc, pair);
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        grow += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i + 1 < n; ++i)
        grow += in[i] == lead && in[i + 1] == trail;
    return n + grow;
}

namespace {

#if TAVREL_SIMD_SSE2

// The trail bytes of a 16-byte block, from its lead-byte mask and `carry`
// (the block's first byte is the trail of a lead byte before it). A lead byte
// takes the byte after it whatever that is, so a run of lead bytes pairs up
// from its start and only the run's length decides its last byte; the
// arithmetic does that for every run at once, the way JSON scanners find the
// characters escaped by runs of backslashes. `carry` becomes the flag for the
// next block.
inline unsigned TrailBytes(unsigned leads, unsigned& carry)
{
    constexpr unsigned kEven = 0x5555;
    leads &= ~carry;
    const unsigned follows = (leads << 1) | carry;
    const unsigned oddStarts = leads & ~kEven & ~follows;
    const unsigned sum = oddStarts + leads;
    carry = sum >> 16;
    return (kEven ^ (sum << 1)) & follows & 0xFFFF;
}

// ---- ToFullWidth, 16 bytes at a time

struct FullBlock {
    __m128i bytes;
    unsigned expand;   // printable ASCII characters (not trail bytes)
    unsigned triples;  // where three spaces in a row start (boundary spaces)
};

inline void ClassifyFull(const unsigned char* in, std::size_t i, unsigned& carry, FullBlock& b)
{
    b.bytes = Load(in + i);
    const unsigned trails = TrailBytes(Mask(InRange(b.bytes, kGbkFirstLead, kGbkLastLead)), carry);
    const unsigned spaces = (Mask(_mm_cmpeq_epi8(b.bytes, Splat(' '))) & ~trails) |
                            static_cast<unsigned>(!carry && in[i + 16] == ' ') << 16 |
                            static_cast<unsigned>(in[i + 17] == ' ') << 17;
    b.triples = spaces & (spaces >> 1) & (spaces >> 2) & 0xFFFF;
    b.expand = Mask(InRange(b.bytes, kFirstPrintable, kLastPrintable)) & ~trails;
}

// Keeps in the block only what the selection converts: `selected` has the
// bits of the bytes whose rows are selected. Without the space row, spaces
// are plain bytes and no run of them is handed on.
template <class Sel>
inline void SelectFull(const Sel& sel, unsigned selected, FullBlock& b)
{
    b.expand &= selected;
    if (!sel.Spaces())
        b.triples = 0;
}

// The grouping of a run of spaces into threes depends on where the run
// starts, which the scalar step follows. The first place where three spaces
// start is the start of their run: had the run begun earlier, three spaces
// would start there. `blockOut` is where the block's output began; the
// emitter has written the bytes before that place already.
template <class Sel>
inline void FullSpaceRun(const DoubleByteRows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
                         const FullBlock& b, char* blockOut, std::size_t& i, unsigned& carry, char*& out)
{
    const unsigned before = CountTrailingZeros(b.triples);
    out = blockOut + before + BitCount(b.expand & ((1u << before) - 1));
    i += before;
    carry = 0;
    FullStep(rows, sel, in, n, i, out);
}

// The full-width forms of the printable ASCII bytes of v, as lead and trail
// bytes. Rows that do not follow the 0xA3, c + 0x80 rule are patched in (the
// names come from the table, gbk_steps.h asserts which rows they are); the
// differential tests hold this to WidthTable.
inline void FullForms(__m128i v, __m128i& lead, __m128i& trail)
{
    const __m128i dollar = _mm_cmpeq_epi8(v, Splat('$'));
    const __m128i stop = _mm_cmpeq_epi8(v, Splat('.'));
    const __m128i tilde = _mm_cmpeq_epi8(v, Splat('~'));
    const __m128i inA1 = _mm_or_si128(dollar, _mm_or_si128(stop, tilde));
    lead = _mm_xor_si128(Splat(kLeadA3), _mm_and_si128(inA1, Splat(kLeadA3 ^ kLeadA1)));
    trail = _mm_add_epi8(v, Splat(kGbkRuleTrailOffset));
    trail = _mm_xor_si128(trail, _mm_and_si128(dollar, Splat(GbkRuleTrail('$') ^ TrailOf(kGbkDollar))));
    trail = _mm_xor_si128(trail, _mm_and_si128(stop, Splat(GbkRuleTrail('.') ^ TrailOf(kGbkStop))));
    trail = _mm_xor_si128(trail, _mm_and_si128(tilde, Splat(GbkRuleTrail('~') ^ TrailOf(kGbkTilde))));
}

// Each byte as (first, second) pairs: the full-width form where expanded,
// else the byte itself followed by anything.
inline void FullPairs(const FullBlock& b, __m128i& low, __m128i& high)
{
    __m128i lead, trail;
    FullForms(b.bytes, lead, trail);
    const __m128i first = Select(BitsToBytes(b.expand), lead, b.bytes);
    low = _mm_unpacklo_epi8(first, trail);
    high = _mm_unpackhi_epi8(first, trail);
}

// Performance note: without a byte shuffle, every byte is still written
// without a branch (two bytes stored, the pointer moved by one or two), since
// in mixed text the kind of character changes every few bytes.
inline void EmitFullSse2(const FullBlock& b, char*& out)
{
    if (b.expand == 0) {
        Store(out, b.bytes);
        out += 16;
        return;
    }
    alignas(16) unsigned char pairs[32];
    __m128i low, high;
    FullPairs(b, low, high);
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 16), high);
    for (unsigned j = 0; j < 16; ++j) {
        std::memcpy(out, pairs + 2 * j, 2);
        out += 1 + ((b.expand >> j) & 1);
    }
}

// Converts from boundary i while the block and two bytes after it are in the
// text; returns the boundary reached.
template <class Sel>
std::size_t FullVectorSse2(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const DoubleByteRows& rows = Rows();
    // Locals, not references: a store through char* could alias them.
    char* out = outRef;
    std::size_t i = 0;
    unsigned carry = 0;
    for (FullBlock b; n - i >= 18;) {
        ClassifyFull(in, i, carry, b);
        SelectFull(sel, sel.Sse2(b.bytes), b);
        char* const blockOut = out;
        EmitFullSse2(b, out);
        if (b.triples != 0)
            FullSpaceRun(rows, sel, in, n, b, blockOut, i, carry, out);
        else
            i += 16;
    }
    if (carry)  // the trail byte of the last block's last lead byte
        *out++ = static_cast<char>(in[i++]);
    outRef = out;
    return i;
}

// Counts what a ToFullWidth block changes, up to the first run of three
// spaces, which the scalar step counts from its start; moves i on as the
// converter's loop does.
template <class Sel>
inline void CountFullBlock(const DoubleByteRows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
                           const FullBlock& b, std::size_t& i, unsigned& carry, WidthCounts& counts, ChangeTally& tally)
{
    if (b.triples == 0) {
        tally.Add(b.bytes, b.expand, 0);
        i += 16;
        return;
    }
    const unsigned before = CountTrailingZeros(b.triples);
    tally.Add(b.bytes, b.expand & ((1u << before) - 1), 0);
    i += before;
    carry = 0;
    CountFullStep(rows, sel, in, n, i, counts);
}

template <class Sel>
std::size_t CountFullVectorSse2(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const DoubleByteRows& rows = Rows();
    std::size_t i = 0;
    ChangeTally tally(counts);
    unsigned carry = 0;
    for (FullBlock b; n - i >= 18;) {
        ClassifyFull(in, i, carry, b);
        SelectFull(sel, sel.Sse2(b.bytes), b);
        CountFullBlock(rows, sel, in, n, b, i, carry, counts, tally);
    }
    return i + carry;  // a trail byte changes nothing
}

// ---- ToHalfWidth, 16 bytes at a time

// The characters of a block that have a row, before the selection is asked.
struct HalfCandidates {
    __m128i bytes;
    __m128i half;     // the half-width byte of each two-byte character with a row
    unsigned toOne;   // those made into one byte (not trail bytes)
    unsigned spaces;  // ideographic spaces (not trail bytes)
};

inline void FindHalf(const unsigned char* in, std::size_t i, unsigned& carry, HalfCandidates& c)
{
    const __m128i v = Load(in + i);
    const __m128i w = Load(in + i + 1);  // the byte after each byte
    const unsigned trails = TrailBytes(Mask(InRange(v, kGbkFirstLead, kGbkLastLead)), carry);
    const __m128i inA3 = _mm_cmpeq_epi8(v, Splat(kLeadA3));
    const __m128i inA1 = _mm_cmpeq_epi8(v, Splat(kLeadA1));
    // 0xA3 0xA1..0xFE follow the rule, except the three whose rows use the
    // 0xA1 forms.
    const __m128i notRule =
        _mm_or_si128(_mm_cmpeq_epi8(w, Splat(GbkRuleTrail('$'))), _mm_cmpeq_epi8(w, Splat(GbkRuleTrail('.'))));
    const __m128i ruleRows =
        _mm_andnot_si128(notRule, _mm_and_si128(inA3, InRange(w, kGbkRuleTrailFirst, kGbkRuleTrailLast)));
    const __m128i dollar = _mm_and_si128(inA1, _mm_cmpeq_epi8(w, Splat(TrailOf(kGbkDollar))));
    const __m128i stop = _mm_and_si128(inA1, _mm_cmpeq_epi8(w, Splat(TrailOf(kGbkStop))));
    const __m128i tilde = _mm_and_si128(inA1, _mm_cmpeq_epi8(w, Splat(TrailOf(kGbkTilde))));
    const __m128i space = _mm_and_si128(inA1, _mm_cmpeq_epi8(w, Splat(TrailOf(kGbkSpace))));
    const __m128i toOne = _mm_or_si128(_mm_or_si128(ruleRows, dollar), _mm_or_si128(stop, tilde));
    c.bytes = v;
    c.spaces = Mask(space) & ~trails;
    c.toOne = Mask(toOne) & ~trails;
    __m128i half = _mm_and_si128(ruleRows, _mm_sub_epi8(w, Splat(kGbkRuleTrailOffset)));
    half = _mm_or_si128(half, _mm_and_si128(dollar, Splat('$')));
    half = _mm_or_si128(half, _mm_and_si128(stop, Splat('.')));
    half = _mm_or_si128(half, _mm_and_si128(tilde, Splat('~')));
    c.half = _mm_or_si128(half, _mm_and_si128(space, Splat(' ')));
}

// The block as the emitters take it, converting only the candidates whose
// half-width bytes are in `selected`, and the ideographic spaces if the
// selection has the space row. `dropped`: the block's first byte is the
// trail byte of a character converted already.
template <class Sel>
inline void SelectHalf(const Sel& sel, const HalfCandidates& c, unsigned selected, unsigned& dropped, HalfBlock& b)
{
    b.toSpaces = sel.Spaces() ? c.spaces : 0;
    const unsigned converted = (c.toOne & selected) | b.toSpaces;
    b.drop = ((converted << 1) | dropped) & 0xFFFF;
    dropped = converted >> 15;
    b.bytes = c.bytes;
    b.plain = b.drop == 0 && converted == 0;
    b.first = Select(BitsToBytes(converted), c.half, c.bytes);
}

inline void FinishHalfCarry(const unsigned char* in, std::size_t& i, unsigned carry, unsigned dropped, char*& out)
{
    if (carry) {  // the trail byte of the last block's last lead byte
        if (!dropped)
            *out++ = static_cast<char>(in[i]);
        ++i;
    }
}

template <class Sel>
std::size_t HalfVectorSse2(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    std::size_t i = 0;
    // Locals, not references: a store through char* could alias them.
    char* out = outRef;
    unsigned carry = 0, dropped = 0;
    for (HalfBlock b; n - i >= 17; i += 16) {
        HalfCandidates c;
        FindHalf(in, i, carry, c);
        SelectHalf(sel, c, sel.Sse2(c.half), dropped, b);
        EmitHalfSse2(b, out);
    }
    FinishHalfCarry(in, i, carry, dropped, out);
    outRef = out;
    return i;
}

// Counting needs no hand-on between blocks: a character is counted by the
// bit of its lead byte.
template <class Sel>
inline void CountHalfBlock(const Sel& sel, const HalfCandidates& c, unsigned selected, ChangeTally& tally)
{
    const unsigned spaces = sel.Spaces() ? c.spaces : 0;
    tally.Add(c.half, (c.toOne & selected) | spaces, spaces);
}

template <class Sel>
std::size_t CountHalfVectorSse2(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    std::size_t i = 0;
    ChangeTally tally(counts);
    unsigned carry = 0;
    for (; n - i >= 17; i += 16) {
        HalfCandidates c;
        FindHalf(in, i, carry, c);
        CountHalfBlock(sel, c, sel.Sse2(c.half), tally);
    }
    return i + carry;  // a trail byte: its character is counted already
}

template <class Sel>
constexpr VectorLoops<Sel> kSse2Loops = {FullVectorSse2<Sel>, HalfVectorSse2<Sel>, CountFullVectorSse2<Sel>,
                                         CountHalfVectorSse2<Sel>};

#endif  // TAVREL_SIMD_SSE2

}  // namespace

namespace detail {

#if TAVREL_SIMD_SSE2
const VectorLoops<EveryRow>* GbkSse2Loops(const EveryRow&) { return &kSse2Loops<EveryRow>; }
const VectorLoops<SomeRows>* GbkSse2Loops(const SomeRows&) { return &kSse2Loops<SomeRows>; }
#else
const VectorLoops<EveryRow>* GbkSse2Loops(const EveryRow&) { return nullptr; }
const VectorLoops<SomeRows>* GbkSse2Loops(const SomeRows&) { return nullptr; }
#endif

using Gbk = WidthCodec<GbkWidth>;

std::string ToFullWidthWith(Kernel kernel, std::string_view text) { return Gbk::ToFullEvery(kernel, text); }
std::string ToHalfWidthWith(Kernel kernel, std::string_view text) { return Gbk::ToHalfEvery(kernel, text); }

std::string ToFullWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Gbk::ToFull(kernel, text, selection);
}

std::string ToHalfWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Gbk::ToHalf(kernel, text, selection);
}

char* ToFullWidthInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return Gbk::ToFullInto(kernel, text, selection, out);
}

char* ToHalfWidthInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return Gbk::ToHalfInto(kernel, text, selection, out);
}

WidthCounts CountToFullWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Gbk::CountToFull(kernel, text, selection);
}

WidthCounts CountToHalfWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Gbk::CountToHalf(kernel, text, selection);
}

}  // namespace detail

std::string ToFullWidth(std::string text) { return ToFullWidthWith(BestKernel(), text); }
std::string ToHalfWidth(std::string text) { return ToHalfWidthWith(BestKernel(), text); }

std::string ToFullWidth(std::string text, const WidthSelection& selection)
{
    return ToFullWidthWith(BestKernel(), text, selection);
}

std::string ToHalfWidth(std::string text, const WidthSelection& selection)
{
    return ToHalfWidthWith(BestKernel(), text, selection);
}

}  // namespace tavrel
