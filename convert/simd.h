// Small vector helpers shared by the one-pass converters (internal), and the
// choice of code path. SSE2 is part of every x86-64 and has a hand-written
// path; the wider instruction sets come from one portable source compiled
// once per target (the *_simd.cpp files) and are chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/text_encoding.h"
#include "convert/width_selection.h"
#include "convert/width_table.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVREL_SIMD_SSE2 1
#else
#define TAVREL_SIMD_SSE2 0
#endif

namespace tavrel::detail {

// The code paths of a converter, in rising order; tests run every one the
// machine has.
enum class Kernel { Scalar, Sse2, Ssse3, Sse4, Avx2, Avx512 };
constexpr Kernel kKernels[] = {Kernel::Scalar, Kernel::Sse2, Kernel::Ssse3, Kernel::Sse4, Kernel::Avx2, Kernel::Avx512};

// "scalar", "sse2", "ssse3", "sse4", "avx2", "avx512": the names TAVREL_SIMD takes.
const char* KernelName(Kernel kernel);
bool KernelNamed(std::string_view name, Kernel& kernel);
// Built into this program (the Windows build leaves out the 256- and 512-bit ones).
bool KernelCompiled(Kernel kernel);
// Built in, and the processor has its instructions.
bool KernelAvailable(Kernel kernel);
// Why a kernel is not available, for a test's skip message.
const char* KernelMissingReason(Kernel kernel);
// The one TAVREL_SIMD names if it is available, else the best available;
// decided once.
Kernel BestKernel();

// The length of the run of spaces that starts at i: both encodings' scalar
// steps group such runs into threes.
inline std::size_t SpaceRun(const unsigned char* in, std::size_t n, std::size_t i)
{
    std::size_t run = 1;
    while (i + run < n && in[i + run] == ' ')
        ++run;
    return run;
}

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

// ---- the rows a converter applies, as tests on a character's half-width
// byte (row r >= 1 is the byte 0x20 + r; row 0, three spaces, is asked
// apart). Two kinds, so that the whole table compiles to the code it had
// before there were selections.

struct EveryRow {
    bool Spaces() const { return true; }
    bool Has(unsigned char) const { return true; }
#if TAVREL_SIMD_SSE2
    unsigned Sse2(__m128i) const { return 0xFFFF; }
#endif
};

class SomeRows {
public:
    // Built once per call: a few hundred bytes.
    explicit SomeRows(const WidthSelection& selection) : m_spaces(selection.Has(0))
    {
        for (int row = 1; row < kWidthRows; ++row) {
            if (!selection.Has(row))
                continue;
            const unsigned byte = 0x20 + static_cast<unsigned>(row);
            m_has[byte] = 1;
            m_byLow[byte & 15] |= static_cast<unsigned char>(1u << (byte >> 4));
        }
        for (unsigned high = 0; high < 8; ++high)
            m_highBit[high] = static_cast<unsigned char>(1u << high);
    }

    bool Spaces() const { return m_spaces; }
    // Meaningful for the half-width bytes "!".."~"; false for every other.
    bool Has(unsigned char byte) const { return m_has[byte] != 0; }

    // The set as two 16-byte nibble tables, for a vector byte shuffle: the
    // low nibble picks a bitmap of high nibbles, the high nibble its bit
    // (none from 8 up).
    const unsigned char* ByLowNibble() const { return m_byLow; }
    const unsigned char* HighNibbleBits() const { return m_highBit; }

#if TAVREL_SIMD_SSE2
    // Bit j set where byte j of v is a selected half-width byte.
    // Without a byte shuffle: one table look-up per byte, without a branch.
    unsigned Sse2(__m128i v) const
    {
        alignas(16) unsigned char bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
        unsigned bits = 0;
        for (unsigned j = 0; j < 16; ++j)
            bits |= static_cast<unsigned>(m_has[bytes[j]]) << j;
        return bits;
    }
#endif

private:
    bool m_spaces;
    unsigned char m_has[256] = {};
    alignas(16) unsigned char m_byLow[16] = {};
    alignas(16) unsigned char m_highBit[16] = {};
};

// ---- counting by class

// The class of a half-width byte "!".."~".
inline CharClass ClassOfByte(unsigned char byte)
{
    const unsigned folded = byte | 0x20u;  // "A".."Z" onto "a".."z"
    if (folded >= 'a' && folded <= 'z')
        return CharClass::Letters;
    return byte >= '0' && byte <= '9' ? CharClass::Digits : CharClass::Punct;
}

#if TAVREL_SIMD_SSE2
// Counts changed characters by the class of their half-width bytes, 16 at a
// time in 8-bit lanes, widened every 255 blocks and when it goes. A local of
// the counting loop, so that its lanes stay in registers.
class ChangeTally {
public:
    explicit ChangeTally(WidthCounts& counts) : m_counts(counts) {}
    ~ChangeTally() { Widen(); }
    ChangeTally(const ChangeTally&) = delete;
    ChangeTally& operator=(const ChangeTally&) = delete;

    // `changed`: the first bytes of the characters that change, `half` their
    // half-width bytes; `spaces`: those of them that are the space row's.
    void Add(__m128i half, unsigned changed, unsigned spaces)
    {
        const __m128i all = BitsToBytes(changed & ~spaces);
        const __m128i letters = _mm_and_si128(all, InRange(_mm_or_si128(half, Splat(0x20)), 'a', 'z'));
        const __m128i digits = _mm_and_si128(all, InRange(half, '0', '9'));
        m_all = _mm_sub_epi8(m_all, all);
        m_letters = _mm_sub_epi8(m_letters, letters);
        m_digits = _mm_sub_epi8(m_digits, digits);
        m_counts[CharClass::Space] += BitCount(spaces);  // rare: one step per space
        if (++m_blocks == 255)
            Widen();
    }

private:
    static std::uint64_t Sum(__m128i lanes)
    {
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }

    void Widen()
    {
        const std::uint64_t all = Sum(m_all), letters = Sum(m_letters), digits = Sum(m_digits);
        m_counts[CharClass::Letters] += letters;
        m_counts[CharClass::Digits] += digits;
        m_counts[CharClass::Punct] += all - letters - digits;
        m_all = m_letters = m_digits = _mm_setzero_si128();
        m_blocks = 0;
    }

    WidthCounts& m_counts;
    __m128i m_all = _mm_setzero_si128(), m_letters = _mm_setzero_si128(), m_digits = _mm_setzero_si128();
    unsigned m_blocks = 0;
};
#endif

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
// The converters writing into `out`, which has room for QuickBound(...) plus
// kStoreSlack bytes; each returns the end of what it wrote.
char* ToFullWidthInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out);
char* ToHalfWidthInto(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out);
char* ToFullWidthUtf8Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out);
char* ToHalfWidthUtf8Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out);
// The Big5 converters with a chosen code path.
std::string ToFullWidthBig5With(Kernel kernel, std::string_view text);
std::string ToHalfWidthBig5With(Kernel kernel, std::string_view text);
std::string ToFullWidthBig5With(Kernel kernel, std::string_view text, const WidthSelection& selection);
std::string ToHalfWidthBig5With(Kernel kernel, std::string_view text, const WidthSelection& selection);
char* ToFullWidthBig5Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out);
char* ToHalfWidthBig5Into(Kernel kernel, std::string_view text, const WidthSelection& selection, char* out);
// An upper limit of the converted length of n bytes, without reading them:
// a GBK character at most doubles (an ASCII byte to two bytes) and the
// ideographic space grows by half (two bytes to three spaces); in UTF-8 an
// ASCII byte becomes three, and nothing shrinks into more.
constexpr std::size_t QuickBound(std::size_t n, ConvertMode mode, bool utf8)
{
    return mode == ConvertMode::HalfToFull ? (utf8 ? 3 * n : 2 * n) : (utf8 ? n : n + n / 2);
}
// What each converter would change, by class, without building its result.
WidthCounts CountToFullWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection);
WidthCounts CountToHalfWidthWith(Kernel kernel, std::string_view text, const WidthSelection& selection);
WidthCounts CountToFullWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection);
WidthCounts CountToHalfWidthUtf8With(Kernel kernel, std::string_view text, const WidthSelection& selection);
WidthCounts CountWidthChangesWith(Kernel kernel, std::string_view text, ConvertMode mode, TextEncoding encoding,
                                  const WidthSelection& selection);
// The same with GBK (false) or UTF-8 (true).
WidthCounts CountWidthChangesWith(Kernel kernel, std::string_view text, ConvertMode mode, bool utf8,
                                  const WidthSelection& selection);

}  // namespace tavrel::detail
