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
// The vector code below only finds long stretches that this rule treats
// alike; the scalar steps are the rule itself.
#include "width_table.h"

#include "gbk_replace.h"
#include "output_buffer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVREL_GBK_SSE2 1
#endif

namespace {

using tavrel_detail::OutputBuffer;

constexpr unsigned char kLeadA1 = 0xA1;
constexpr unsigned char kLeadA3 = 0xA3;
constexpr unsigned char kNoRow = 0;
constexpr unsigned char kSpaceRow = 1;  // the three-space row, in the half tables

struct GbkRows {
    // ToFullWidth of a one-byte half-width text; fullLead is 0 when the byte
    // has no row.
    unsigned char fullLead[256] = {};
    unsigned char fullTrail[256] = {};
    unsigned char spaceLead = 0, spaceTrail = 0;
    // ToHalfWidth of a two-byte character, by trail byte, for the two lead
    // bytes the full-width texts use: kNoRow, kSpaceRow or the ASCII byte.
    unsigned char halfA1[256] = {};
    unsigned char halfA3[256] = {};

    GbkRows()
    {
        for (const WidthPair& row : WidthTable) {
            const auto lead = static_cast<unsigned char>(row.full[0]);
            const auto trail = static_cast<unsigned char>(row.full[1]);
            unsigned char* half = lead == kLeadA1 ? halfA1 : halfA3;
            if (row.half.size() == 1) {
                const auto c = static_cast<unsigned char>(row.half[0]);
                fullLead[c] = lead;
                fullTrail[c] = trail;
                half[trail] = c;
            } else {
                spaceLead = lead;
                spaceTrail = trail;
                half[trail] = kSpaceRow;
            }
        }
    }
};

// A function-local table, so that a converter called during another file's
// static initialisation still finds it built.
const GbkRows& Rows()
{
    static const GbkRows rows;
    return rows;
}

// ---- the rule, one character at a time (also every tail of the vector code)

// Converts the character (or, for spaces, the run of spaces) at boundary i.
inline void FullStep(const GbkRows& rows, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
{
    const unsigned char b = in[i];
    if (IsGbkLeadByte(b)) {
        *out++ = static_cast<char>(b);
        if (i + 1 < n)
            *out++ = static_cast<char>(in[++i]);
        ++i;
    } else if (b == ' ') {
        std::size_t run = 1;
        while (i + run < n && in[i + run] == ' ')
            ++run;
        i += run;
        for (; run >= 3; run -= 3) {
            *out++ = static_cast<char>(rows.spaceLead);
            *out++ = static_cast<char>(rows.spaceTrail);
        }
        for (; run > 0; --run)
            *out++ = ' ';
    } else if (rows.fullLead[b] != 0) {
        *out++ = static_cast<char>(rows.fullLead[b]);
        *out++ = static_cast<char>(rows.fullTrail[b]);
        ++i;
    } else {
        *out++ = static_cast<char>(b);
        ++i;
    }
}

inline void HalfStep(const GbkRows& rows, const unsigned char* in, std::size_t n, std::size_t& i, char*& out)
{
    const unsigned char b = in[i];
    if (!IsGbkLeadByte(b) || i + 1 == n) {
        *out++ = static_cast<char>(b);
        ++i;
        return;
    }
    const unsigned char t = in[i + 1];
    const unsigned char half = b == kLeadA3 ? rows.halfA3[t] : b == kLeadA1 ? rows.halfA1[t] : kNoRow;
    if (half == kSpaceRow) {
        std::memcpy(out, "   ", 3);
        out += 3;
    } else if (half != kNoRow) {
        *out++ = static_cast<char>(half);
    } else {
        *out++ = static_cast<char>(b);
        *out++ = static_cast<char>(t);
    }
    i += 2;
}

// ---- upper bounds of the converted length (one allocation)

// Every printable ASCII byte grows by at most one byte; nothing else grows.
std::size_t FullBound(const unsigned char* in, std::size_t n)
{
    std::size_t grow = 0, i = 0;
#if TAVREL_GBK_SSE2
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        // Sum in 8-bit lanes for at most 255 blocks, then widen.
        __m128i acc = zero;
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t k = 0; k < blocks; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i off = _mm_sub_epi8(v, _mm_set1_epi8(0x21));
            const __m128i printable = _mm_cmpeq_epi8(_mm_subs_epu8(off, _mm_set1_epi8(0x7E - 0x21)), zero);
            acc = _mm_sub_epi8(acc, printable);
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        grow += static_cast<std::size_t>(_mm_cvtsi128_si32(sums))
                + static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i)
        grow += in[i] >= 0x21 && in[i] <= 0x7E;
    return n + grow;
}

// Only the ideographic space grows (two bytes to three); count every place
// where its two bytes stand side by side, boundary or not.
std::size_t HalfBound(const GbkRows& rows, const unsigned char* in, std::size_t n)
{
    std::size_t grow = 0, i = 0;
    const unsigned char lead = rows.spaceLead, trail = rows.spaceTrail;
#if TAVREL_GBK_SSE2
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
        grow += static_cast<std::size_t>(_mm_cvtsi128_si32(sums))
                + static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i + 1 < n; ++i)
        grow += in[i] == lead && in[i + 1] == trail;
    return n + grow;
}

#if TAVREL_GBK_SSE2

inline __m128i InRange(__m128i v, unsigned char lo, unsigned char hi)
{
    const __m128i off = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_subs_epu8(off, _mm_set1_epi8(static_cast<char>(hi - lo))), _mm_setzero_si128());
}

inline unsigned Mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

inline unsigned CountTrailingZeros(unsigned x)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(x));
#else
    unsigned n = 0;
    while (!(x & 1)) {
        x >>= 1;
        ++n;
    }
    return n;
#endif
}

// The full-width forms of 16 printable ASCII bytes, 32 bytes out. Rows that
// do not follow the 0xA3, c + 0x80 rule are patched in; the differential tests
// hold this to WidthTable.
inline void StoreFullForms(__m128i v, char* out)
{
    const __m128i dollar = _mm_cmpeq_epi8(v, _mm_set1_epi8('$'));
    const __m128i stop = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    const __m128i tilde = _mm_cmpeq_epi8(v, _mm_set1_epi8('~'));
    const __m128i inA1 = _mm_or_si128(dollar, _mm_or_si128(stop, tilde));
    const __m128i lead = _mm_xor_si128(_mm_set1_epi8(static_cast<char>(kLeadA3)),
                                       _mm_and_si128(inA1, _mm_set1_epi8(static_cast<char>(kLeadA3 ^ kLeadA1))));
    __m128i trail = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80)));
    trail = _mm_xor_si128(trail, _mm_and_si128(dollar, _mm_set1_epi8(static_cast<char>(0xA4 ^ 0xE7))));
    trail = _mm_xor_si128(trail, _mm_and_si128(stop, _mm_set1_epi8(static_cast<char>(0xAE ^ 0xA3))));
    trail = _mm_xor_si128(trail, _mm_and_si128(tilde, _mm_set1_epi8(static_cast<char>(0xFE ^ 0xAB))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(lead, trail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(lead, trail));
}

// Converts from boundary i while 16 bytes remain; returns the boundary reached.
// Each turn handles the run of alike characters that starts at i.
std::size_t FullVector(const GbkRows& rows, const unsigned char* in, std::size_t n, std::size_t i, char*& out)
{
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const unsigned printable = Mask(InRange(v, 0x21, 0x7E));
        if (printable & 1) {
            const unsigned run = CountTrailingZeros(~printable);
            StoreFullForms(v, out);
            i += run;
            out += 2 * run;
            continue;
        }
        const unsigned lead = Mask(InRange(v, 0x81, 0xFE));
        if (lead & 1) {
            // Leads pair up from a boundary; an odd last one takes the next
            // byte whatever it is, which the scalar step does.
            const unsigned even = CountTrailingZeros(~lead) & ~1u;
            if (even == 0) {
                FullStep(rows, in, n, i, out);
                continue;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            i += even;
            out += even;
            continue;
        }
        const unsigned space = Mask(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
        if (space & 1) {
            FullStep(rows, in, n, i, out);
            continue;
        }
        // Control bytes, 0x7F, 0x80, 0xFF: one-byte characters, copied.
        const unsigned run = CountTrailingZeros(printable | lead | space | 0x10000u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        i += run;
        out += run;
    }
    return i;
}

std::size_t HalfVector(const GbkRows& rows, const unsigned char* in, std::size_t n, std::size_t i, char*& out)
{
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const unsigned lead = Mask(InRange(v, 0x81, 0xFE));
        if (!(lead & 1)) {
            // One-byte characters are never changed.
            const unsigned run = CountTrailingZeros(lead | 0x10000u);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            i += run;
            out += run;
            continue;
        }
        const unsigned pairs = CountTrailingZeros(~lead) / 2;
        if (pairs == 0) {
            HalfStep(rows, in, n, i, out);
            continue;
        }
        // Here the first `pairs` 16-bit lanes are two-byte characters.
        const __m128i first = _mm_and_si128(v, lowByte);
        const __m128i second = _mm_srli_epi16(v, 8);
        const __m128i inA3 = _mm_cmpeq_epi16(first, _mm_set1_epi16(kLeadA3));
        const __m128i inA1 = _mm_cmpeq_epi16(first, _mm_set1_epi16(kLeadA1));
        // 0xA3 0xA1..0xFE follow the rule, except the three whose rows use
        // the 0xA1 forms.
        __m128i ruleRows = _mm_and_si128(_mm_cmpgt_epi16(second, _mm_set1_epi16(0xA0)),
                                         _mm_cmplt_epi16(second, _mm_set1_epi16(0xFE)));
        ruleRows = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi16(second, _mm_set1_epi16(0xA4)),
                                                 _mm_cmpeq_epi16(second, _mm_set1_epi16(0xAE))),
                                    ruleRows);
        ruleRows = _mm_and_si128(ruleRows, inA3);
        const __m128i dollar = _mm_and_si128(inA1, _mm_cmpeq_epi16(second, _mm_set1_epi16(0xE7)));
        const __m128i stop = _mm_and_si128(inA1, _mm_cmpeq_epi16(second, _mm_set1_epi16(0xA3)));
        const __m128i tilde = _mm_and_si128(inA1, _mm_cmpeq_epi16(second, _mm_set1_epi16(0xAB)));
        const __m128i space = _mm_and_si128(inA1, _mm_cmpeq_epi16(second, _mm_set1_epi16(0xA1)));
        const __m128i toOne = _mm_or_si128(_mm_or_si128(ruleRows, dollar), _mm_or_si128(stop, tilde));
        // One bit per lane, and a stop bit after the last whole pair.
        const unsigned stopBit = 1u << (2 * pairs);
        const unsigned one = Mask(toOne) & 0x5555u;
        if (one & 1) {
            const unsigned run = CountTrailingZeros((~one & 0x5555u) | stopBit) / 2;
            __m128i half = _mm_and_si128(ruleRows, _mm_sub_epi16(second, _mm_set1_epi16(0x80)));
            half = _mm_or_si128(half, _mm_and_si128(dollar, _mm_set1_epi16('$')));
            half = _mm_or_si128(half, _mm_and_si128(stop, _mm_set1_epi16('.')));
            half = _mm_or_si128(half, _mm_and_si128(tilde, _mm_set1_epi16('~')));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(half, half));
            i += 2 * run;
            out += run;
            continue;
        }
        const unsigned changed = one | (Mask(space) & 0x5555u);
        const unsigned run = CountTrailingZeros(changed | stopBit) / 2;
        if (run == 0) {
            HalfStep(rows, in, n, i, out);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        i += 2 * run;
        out += 2 * run;
    }
    return i;
}

#endif  // TAVREL_GBK_SSE2

}  // namespace

std::string ToFullWidth(std::string text)
{
    const GbkRows& rows = Rows();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    OutputBuffer buffer(FullBound(in, n));
    char* out = buffer.Data();
    std::size_t i = 0;
#if TAVREL_GBK_SSE2
    i = FullVector(rows, in, n, i, out);
#endif
    while (i < n)
        FullStep(rows, in, n, i, out);
    return buffer.Finish(out);
}

std::string ToHalfWidth(std::string text)
{
    const GbkRows& rows = Rows();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    OutputBuffer buffer(HalfBound(rows, in, n));
    char* out = buffer.Data();
    std::size_t i = 0;
#if TAVREL_GBK_SSE2
    i = HalfVector(rows, in, n, i, out);
#endif
    while (i < n)
        HalfStep(rows, in, n, i, out);
    return buffer.Finish(out);
}
