// WidthTableUtf8 and the one-pass UTF-8 converters.
//
// As with GBK, the row-by-row definition comes down to a rule about single
// characters, and in UTF-8 it needs no state: an ASCII byte is always a
// character of its own (a well-formed sequence is a lead byte and
// continuation bytes 0x80-0xBF), and the full-width texts all start with
// 0xE3 or 0xEF, which are never continuation bytes, so every place their bytes
// stand is a character boundary. Replacing such whole characters by others
// never moves the boundaries around them. So:
//   ToFullWidthUtf8: each printable ASCII byte becomes its full-width form;
//     a run of spaces gives one U+3000 per whole three, left to right.
//   ToHalfWidthUtf8: each place where a row's three full-width bytes stand
//     becomes that row's half-width text.
#include "convert/width_utf8.h"

#include "convert/utf8_replace.h"
#include "output_buffer.h"
#include "simd.h"
#include "utf8_steps.h"
#include "vector_loops.h"
#include "width_codec.h"
#include "width_rows.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

using namespace detail;

constexpr int kRows = kWidthRows;

// Full-width bytes, three per row: the UTF-8 form of each row's code point.
constexpr std::array<char, 3 * kRows> MakeFullBytes()
{
    std::array<char, 3 * kRows> bytes{};
    for (int row = 0; row < kRows; ++row) {
        bytes[3 * row] = static_cast<char>(Utf8Lead(UnicodeOfRow(row)));
        bytes[3 * row + 1] = static_cast<char>(Utf8Second(UnicodeOfRow(row)));
        bytes[3 * row + 2] = static_cast<char>(Utf8Third(UnicodeOfRow(row)));
    }
    return bytes;
}

constexpr std::array<char, 3 * kRows> kFullBytes = MakeFullBytes();

constexpr std::array<WidthPair, kRows> MakeTable()
{
    std::array<WidthPair, kRows> table{};
    for (int row = 0; row < kRows; ++row)
        table[row] = {std::string_view(RowHalfBytes(row), RowHalfSize(row)),
                      std::string_view(kFullBytes.data() + 3 * row, 3)};
    return table;
}

}  // namespace

// Constant-initialised, so that a converter called during another file's
// static initialisation finds it filled in.
constexpr std::array<WidthPair, 95> WidthTableUtf8 = MakeTable();

std::string ToFullWidthUtf8ByTable(std::string text, const WidthSelection& selection)
{
    for (int row = 0; row < kRows; ++row)
        if (selection.Has(row))
            ReplaceAllUtf8(text, WidthTableUtf8[row].half, WidthTableUtf8[row].full);
    return text;
}

std::string ToHalfWidthUtf8ByTable(std::string text, const WidthSelection& selection)
{
    for (int row = 0; row < kRows; ++row)
        if (selection.Has(row))
            ReplaceAllUtf8(text, WidthTableUtf8[row].full, WidthTableUtf8[row].half);
    return text;
}

std::string ToFullWidthUtf8ByTable(std::string text)
{
    return ToFullWidthUtf8ByTable(std::move(text), WidthSelection());
}

std::string ToHalfWidthUtf8ByTable(std::string text)
{
    return ToHalfWidthUtf8ByTable(std::move(text), WidthSelection());
}

// Every printable ASCII byte grows by two bytes; nothing else grows.
std::size_t detail::Utf8FullBound(const unsigned char* in, std::size_t n)
{
    std::size_t grow = 0, i = 0;
#if TAVREL_SIMD_SSE2
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        // Sum in 8-bit lanes for at most 255 blocks, then widen.
        __m128i acc = zero;
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 16)
            acc = _mm_sub_epi8(acc, InRange(Load(in + i), kFirstPrintable, kLastPrintable));
        const __m128i sums = _mm_sad_epu8(acc, zero);
        grow += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i)
        grow += in[i] >= kFirstPrintable && in[i] <= kLastPrintable;
    return n + 2 * grow;
}

namespace {

#if TAVREL_SIMD_SSE2

struct FullBlock {
    __m128i bytes;
    unsigned expand;   // printable ASCII bytes
    unsigned triples;  // where three spaces in a row start
};

inline void ClassifyFull(const unsigned char* in, std::size_t i, FullBlock& b)
{
    b.bytes = Load(in + i);
    const unsigned spaces = Mask(_mm_cmpeq_epi8(b.bytes, Splat(' '))) | static_cast<unsigned>(in[i + 16] == ' ') << 16 |
                            static_cast<unsigned>(in[i + 17] == ' ') << 17;
    b.triples = spaces & (spaces >> 1) & (spaces >> 2) & 0xFFFF;
    b.expand = Mask(InRange(b.bytes, kFirstPrintable, kLastPrintable));
}

// Keeps in the block only what the selection converts (see the GBK
// converter).
template <class Sel>
inline void SelectFull(const Sel& sel, unsigned selected, FullBlock& b)
{
    b.expand &= selected;
    if (!sel.Spaces())
        b.triples = 0;
}

// The three bytes of each printable byte's full-width form; where a byte is
// not expanded, `first` is the byte itself.
inline void FullForms(const FullBlock& b, __m128i& first, __m128i& second, __m128i& third)
{
    const __m128i v = b.bytes;
    const __m128i stop = _mm_cmpeq_epi8(v, Splat('.'));
    const __m128i upper = _mm_cmpgt_epi8(v, _mm_set1_epi8(kLastLowRow));  // U+FF40 and up: EF BD xx
    const __m128i lead = Select(stop, Splat(kIdeographic), Splat(kFullwidth));
    first = Select(BitsToBytes(b.expand), lead, v);
    // The second byte is one more from "`" on, and the third byte's six low
    // bits are those of c + kThirdOffsetHigh on both sides.
    static_assert(kFullSecondHigh == kFullSecondLow + 1 && kThirdOffsetLow == kThirdOffsetHigh + 0x40);
    second = Select(stop, Splat(kStopSecond), _mm_sub_epi8(Splat(kFullSecondLow), upper));
    third = Select(stop, Splat(kStopThird),
                   _mm_or_si128(_mm_and_si128(_mm_add_epi8(v, Splat(kThirdOffsetHigh)), Splat(0x3F)), Splat(0x80)));
}

// One byte, or three for an expanded one; no branch per byte.
inline void EmitFullSse2(const FullBlock& b, char*& out)
{
    if (b.expand == 0) {
        Store(out, b.bytes);
        out += 16;
        return;
    }
    __m128i first, second, third;
    FullForms(b, first, second, third);
    const __m128i fs0 = _mm_unpacklo_epi8(first, second), fs1 = _mm_unpackhi_epi8(first, second);
    const __m128i t0 = _mm_unpacklo_epi8(third, _mm_setzero_si128()),
                  t1 = _mm_unpackhi_epi8(third, _mm_setzero_si128());
    alignas(16) std::uint32_t words[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(fs0, t0));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_unpackhi_epi16(fs0, t0));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 8), _mm_unpacklo_epi16(fs1, t1));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 12), _mm_unpackhi_epi16(fs1, t1));
    for (unsigned j = 0; j < 16; ++j) {
        std::memcpy(out, &words[j], 4);
        out += 1 + 2 * ((b.expand >> j) & 1);
    }
}

// A run of three spaces or more: the bytes before it are written already,
// the scalar step takes the run from its start (see the GBK converter).
template <class Sel>
inline void FullSpaceRun(const Utf8Rows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
                         const FullBlock& b, char* blockOut, std::size_t& i, char*& out)
{
    const unsigned before = CountTrailingZeros(b.triples);
    out = blockOut + before + 2 * BitCount(b.expand & ((1u << before) - 1));
    i += before;
    FullStep(rows, sel, in, n, i, out);
}

template <class Sel>
std::size_t FullVectorSse2(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    const Utf8Rows& rows = RowsUtf8();
    std::size_t i = 0;
    char* out = outRef;  // a local: a store through char* could alias a reference
    for (FullBlock b; n - i >= 18;) {
        ClassifyFull(in, i, b);
        SelectFull(sel, sel.Sse2(b.bytes), b);
        char* const blockOut = out;
        EmitFullSse2(b, out);
        if (b.triples != 0)
            FullSpaceRun(rows, sel, in, n, b, blockOut, i, out);
        else
            i += 16;
    }
    outRef = out;
    return i;
}

// Counts what a ToFullWidthUtf8 block changes, up to the first run of three
// spaces, which the scalar step counts from its start; moves i on as the
// converter's loop does.
template <class Sel>
inline void CountFullBlock(const Utf8Rows& rows, const Sel& sel, const unsigned char* in, std::size_t n,
                           const FullBlock& b, std::size_t& i, WidthCounts& counts, ChangeTally& tally)
{
    if (b.triples == 0) {
        tally.Add(b.bytes, b.expand, 0);
        i += 16;
        return;
    }
    const unsigned before = CountTrailingZeros(b.triples);
    tally.Add(b.bytes, b.expand & ((1u << before) - 1), 0);
    i += before;
    CountFullStep(rows, sel, in, n, i, counts);
}

template <class Sel>
std::size_t CountFullVectorSse2(const Sel& sel, const unsigned char* in, std::size_t n, WidthCounts& counts)
{
    const Utf8Rows& rows = RowsUtf8();
    std::size_t i = 0;
    ChangeTally tally(counts);
    for (FullBlock b; n - i >= 18;) {
        ClassifyFull(in, i, b);
        SelectFull(sel, sel.Sse2(b.bytes), b);
        CountFullBlock(rows, sel, in, n, b, i, counts, tally);
    }
    return i;
}

// The characters of a block that have a row, before the selection is asked.
struct HalfCandidates {
    __m128i bytes;
    __m128i half;     // the half-width byte of each character with a row, by its first byte
    unsigned toOne;   // those made into one byte
    unsigned spaces;  // U+3000
};

inline void FindHalf(const unsigned char* in, std::size_t i, HalfCandidates& c)
{
    const __m128i v = Load(in + i);
    const __m128i w1 = Load(in + i + 1);
    const __m128i w2 = Load(in + i + 2);
    const __m128i isEF = _mm_cmpeq_epi8(v, Splat(kFullwidth));
    const __m128i isE3 = _mm_cmpeq_epi8(v, Splat(kIdeographic));
    // EF BC 81..BF is U+FF01..U+FF3F, less U+FF0E (EF BC 8E), which is not
    // the "." row; EF BD 80..9E is U+FF40..U+FF5E.
    const __m128i rowsBC = _mm_andnot_si128(
        _mm_cmpeq_epi8(w2, Splat(kFullwidthStopThird)),
        _mm_and_si128(_mm_cmpeq_epi8(w1, Splat(kFullSecondLow)), InRange(w2, kFullThirdFirstLow, kFullThirdLastLow)));
    const __m128i rowsBD =
        _mm_and_si128(_mm_cmpeq_epi8(w1, Splat(kFullSecondHigh)), InRange(w2, kFullThirdFirstHigh, kFullThirdLastHigh));
    const __m128i wide = _mm_and_si128(isEF, _mm_or_si128(rowsBC, rowsBD));
    const __m128i e380 = _mm_and_si128(isE3, _mm_cmpeq_epi8(w1, Splat(kIdeographicSecond)));
    const __m128i stop = _mm_and_si128(e380, _mm_cmpeq_epi8(w2, Splat(kStopThird)));
    const __m128i space = _mm_and_si128(e380, _mm_cmpeq_epi8(w2, Splat(kIdeographicSecond)));
    c.bytes = v;
    c.spaces = Mask(space);
    c.toOne = Mask(_mm_or_si128(wide, stop));
    // U+FF01 + k is "!" + k: from the last byte, EF BC xx - 0x60, EF BD xx - 0x20.
    __m128i half = _mm_and_si128(_mm_and_si128(isEF, rowsBC), _mm_sub_epi8(w2, Splat(kThirdOffsetLow)));
    half = _mm_or_si128(half, _mm_and_si128(_mm_and_si128(isEF, rowsBD), _mm_sub_epi8(w2, Splat(kThirdOffsetHigh))));
    half = _mm_or_si128(half, _mm_and_si128(stop, Splat('.')));
    c.half = _mm_or_si128(half, _mm_and_si128(space, Splat(' ')));
}

// `dropped`: bits 0 and 1 are the first bytes of this block that belong to a
// character converted in the block before.
template <class Sel>
inline void SelectHalf(const Sel& sel, const HalfCandidates& c, unsigned selected, unsigned& dropped, HalfBlock& b)
{
    b.toSpaces = sel.Spaces() ? c.spaces : 0;
    const unsigned converted = (c.toOne & selected) | b.toSpaces;
    const unsigned rest = (converted << 1) | (converted << 2) | dropped;
    b.drop = rest & 0xFFFF;
    dropped = rest >> 16;
    b.bytes = c.bytes;
    b.plain = converted == 0 && b.drop == 0;
    b.first = Select(BitsToBytes(converted), c.half, c.bytes);
}

inline void SkipDropped(std::size_t& i, unsigned dropped) { i += BitCount(dropped); }

template <class Sel>
std::size_t HalfVectorSse2(const Sel& sel, const unsigned char* in, std::size_t n, char*& outRef)
{
    std::size_t i = 0;
    char* out = outRef;
    unsigned dropped = 0;
    for (HalfBlock b; n - i >= 18; i += 16) {
        HalfCandidates c;
        FindHalf(in, i, c);
        SelectHalf(sel, c, sel.Sse2(c.half), dropped, b);
        EmitHalfSse2(b, out);
    }
    SkipDropped(i, dropped);
    outRef = out;
    return i;
}

// A character is counted by the bit of its first byte, and the bytes after
// it are continuation bytes, never candidates: no state passes between
// blocks, and the scalar tail passes over them.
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
    for (; n - i >= 18; i += 16) {
        HalfCandidates c;
        FindHalf(in, i, c);
        CountHalfBlock(sel, c, sel.Sse2(c.half), tally);
    }
    return i;
}

template <class Sel>
constexpr VectorLoops<Sel> kSse2Loops = {FullVectorSse2<Sel>, HalfVectorSse2<Sel>, CountFullVectorSse2<Sel>,
                                         CountHalfVectorSse2<Sel>};

#endif  // TAVREL_SIMD_SSE2

}  // namespace

namespace detail {

#if TAVREL_SIMD_SSE2
const VectorLoops<EveryRow>* Utf8Sse2Loops(const EveryRow&) { return &kSse2Loops<EveryRow>; }
const VectorLoops<SomeRows>* Utf8Sse2Loops(const SomeRows&) { return &kSse2Loops<SomeRows>; }
#else
const VectorLoops<EveryRow>* Utf8Sse2Loops(const EveryRow&) { return nullptr; }
const VectorLoops<SomeRows>* Utf8Sse2Loops(const SomeRows&) { return nullptr; }
#endif

using Utf8 = WidthCodec<Utf8Width>;

std::string ToFullWidthUtf8With(Kernel kernel, std::string_view text) { return Utf8::ToFullEvery(kernel, text); }
std::string ToHalfWidthUtf8With(Kernel kernel, std::string_view text) { return Utf8::ToHalfEvery(kernel, text); }

std::string ToFullWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Utf8::ToFull(kernel, text, selection);
}

std::string ToHalfWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Utf8::ToHalf(kernel, text, selection);
}

char* ToFullWidthUtf8Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return Utf8::ToFullInto(kernel, text, selection, out);
}

char* ToHalfWidthUtf8Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out)
{
    return Utf8::ToHalfInto(kernel, text, selection, out);
}

WidthCounts CountToFullWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Utf8::CountToFull(kernel, text, selection);
}

WidthCounts CountToHalfWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection)
{
    return Utf8::CountToHalf(kernel, text, selection);
}

}  // namespace detail

std::string ToFullWidthUtf8(std::string text) { return ToFullWidthUtf8With(BestKernel(), text); }
std::string ToHalfWidthUtf8(std::string text) { return ToHalfWidthUtf8With(BestKernel(), text); }

std::string ToFullWidthUtf8(std::string text, const WidthSelection& selection)
{
    return ToFullWidthUtf8With(BestKernel(), text, selection);
}

std::string ToHalfWidthUtf8(std::string text, const WidthSelection& selection)
{
    return ToHalfWidthUtf8With(BestKernel(), text, selection);
}

}  // namespace tavrel
