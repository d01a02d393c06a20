// Small vector helpers shared by the one-pass converters (internal).
// SSE2 is part of every x86-64; SSSE3 (one byte shuffle) is used when the
// processor has it, chosen at run time. Other targets take the scalar code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/width_selection.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVREL_SIMD_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#include <tmmintrin.h>
#define TAVREL_SIMD_SSSE3 1
#define TAVREL_TARGET_SSSE3 __attribute__((target("ssse3")))
#endif
#endif

namespace tavrel_detail {

// The code paths of a converter; tests run every one the machine has.
enum class Kernel { Scalar, Sse2, Ssse3 };

bool KernelAvailable(Kernel kernel);
Kernel BestKernel();

inline unsigned CountTrailingZeros(unsigned x)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(x));
#else
    unsigned n = 0;
    for (; !(x & 1); x >>= 1)
        ++n;
    return n;
#endif
}

inline unsigned BitCount(unsigned x)
{
    unsigned count = 0;
    for (; x != 0; x &= x - 1)
        ++count;
    return count;
}

#if TAVREL_SIMD_SSE2

inline __m128i Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Splat(unsigned char b) { return _mm_set1_epi8(static_cast<char>(b)); }
inline unsigned Mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

// 0xFF in each byte lo..hi (unsigned), else 0.
inline __m128i InRange(__m128i v, unsigned char lo, unsigned char hi)
{
    const __m128i off = _mm_sub_epi8(v, Splat(lo));
    return _mm_cmpeq_epi8(_mm_subs_epu8(off, Splat(static_cast<unsigned char>(hi - lo))), _mm_setzero_si128());
}

// 0xFF in each byte whose bit is set in the 16-bit `bits`.
inline __m128i BitsToBytes(unsigned bits)
{
    __m128i x = _mm_cvtsi32_si128(static_cast<int>(bits));
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    x = _mm_unpacklo_epi32(x, x);
    const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(x, bit), bit);
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

#endif  // TAVREL_SIMD_SSE2

// Byte-shuffle controls for 8 bytes at a time, by an 8-bit mask: `index`
// picks the output bytes (0x80 = none), `length` says how many are real.
struct ShuffleTable {
    alignas(16) unsigned char index[256][16];
    unsigned char length[256];
};

// Each of 8 byte pairs (first, second) gives its first byte, and its second
// too where the mask bit is set.
constexpr ShuffleTable MakeExpandTable()
{
    ShuffleTable t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned j = 0; j < 8; ++j) {
            t.index[m][k++] = static_cast<unsigned char>(2 * j);
            if ((m >> j) & 1)
                t.index[m][k++] = static_cast<unsigned char>(2 * j + 1);
        }
        for (unsigned r = k; r < 16; ++r)
            t.index[m][r] = 0x80;
        t.length[m] = static_cast<unsigned char>(k);
    }
    return t;
}

// Keeps the bytes whose mask bit is set, in order.
constexpr ShuffleTable MakeCompactTable()
{
    ShuffleTable t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned k = 0;
        for (unsigned j = 0; j < 8; ++j)
            if ((m >> j) & 1)
                t.index[m][k++] = static_cast<unsigned char>(j);
        for (unsigned r = k; r < 16; ++r)
            t.index[m][r] = 0x80;
        t.length[m] = static_cast<unsigned char>(k);
    }
    return t;
}

inline constexpr ShuffleTable kExpandTable = MakeExpandTable();
inline constexpr ShuffleTable kCompactTable = MakeCompactTable();

#if TAVREL_SIMD_SSE2
// ---- shrinking emitters: each input byte gives its `first` byte, nothing
// (dropped: the rest of a converted character) or, for the ideographic space,
// three spaces.

struct HalfBlock {
    __m128i bytes;
    __m128i first;      // each byte's output: its half-width form or itself
    unsigned drop;      // trail bytes of converted characters: no output
    unsigned toSpaces;  // ideographic spaces: three bytes out
    bool plain;         // nothing to change
};

// One byte each, none for a dropped trail byte, three for an ideographic
// space; written without a branch per byte.
inline void EmitHalfBytes(const HalfBlock& b, char*& out)
{
    alignas(16) unsigned char firsts[16], lengths[16];
    const __m128i length = _mm_add_epi8(_mm_sub_epi8(Splat(1), _mm_and_si128(BitsToBytes(b.drop), Splat(1))),
                                        _mm_and_si128(BitsToBytes(b.toSpaces), Splat(2)));
    _mm_store_si128(reinterpret_cast<__m128i*>(firsts), b.first);
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), length);
    for (unsigned j = 0; j < 16; ++j) {
        // The three bytes after `first` are spaces, for the space row;
        // otherwise what comes next overwrites them.
        const std::uint32_t word = firsts[j] | 0x20202000u;
        std::memcpy(out, &word, 4);
        out += lengths[j];
    }
}

inline void EmitHalfSse2(const HalfBlock& b, char*& out)
{
    if (b.plain) {
        Store(out, b.bytes);
        out += 16;
    } else {
        EmitHalfBytes(b, out);
    }
}

#if TAVREL_SIMD_SSSE3
// Performance note: no branch on whether the block needs changing; in mixed
// text that guess fails too often.
TAVREL_TARGET_SSSE3 inline void EmitHalfSsse3(const HalfBlock& b, char*& out)
{
    if (b.toSpaces != 0) {
        EmitHalfBytes(b, out);
        return;
    }
    const unsigned keep = ~b.drop & 0xFFFF;
    const unsigned m0 = keep & 0xFF, m1 = keep >> 8;
    Store(out, _mm_shuffle_epi8(b.first, Load(kCompactTable.index[m0])));
    out += kCompactTable.length[m0];
    Store(out, _mm_shuffle_epi8(b.first, _mm_add_epi8(Load(kCompactTable.index[m1]), Splat(8))));
    out += kCompactTable.length[m1];
}

#endif

#endif  // TAVREL_SIMD_SSE2

// Run-time test hooks: the converters with a chosen code path.
std::string ToFullWidthWith(Kernel kernel, std::string_view text);
std::string ToHalfWidthWith(Kernel kernel, std::string_view text);
std::string ToFullWidthUtf8With(Kernel kernel, std::string_view text);
std::string ToHalfWidthUtf8With(Kernel kernel, std::string_view text);
std::string ToFullWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection);
std::string ToHalfWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection);
std::string ToFullWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection);
std::string ToHalfWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection);
WidthCounts CountWidthChangesWith(Kernel kernel, std::string_view text, int mode, bool utf8,
                                  const WidthSelection& selection);

}  // namespace tavrel_detail
