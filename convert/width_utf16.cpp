// WidthTableUtf16Le / Be and the one-pass UTF-16 converters: the rule of
// utf16_steps.h behind the one dispatch, with the vector loops of
// width_utf16_simd.cpp over whole blocks where the processor has them.
#include "convert/width_utf16.h"

#include "utf16_steps.h"
#include "width_codec.h"
#include "width_utf16_paths.h"

#include <algorithm>

namespace tavrel {

namespace {

using namespace detail;

constexpr int kRows = kWidthRows;

// Each row's full-width unit and half-width unit, and the three spaces, in
// one byte order.
struct Utf16TableBytes {
    // Row r's unit starts at byte 2 * r, here and in `half`.
    char full[2 * kRows];
    // Row 0 holds a single space here; its table entry uses threeSpaces instead.
    char half[2 * kRows];
    char threeSpaces[6];
};

constexpr Utf16TableBytes MakeTableBytes(Utf16Order order)
{
    Utf16TableBytes bytes{};
    // Writes one unit as two bytes: 0x3002 becomes 02 30 in Le and 30 02 in Be.
    auto put = [order](char* at, unsigned unit) {
        at[order == Utf16Order::Le ? 0 : 1] = static_cast<char>(unit & 0xFF);
        at[order == Utf16Order::Le ? 1 : 0] = static_cast<char>(unit >> 8);
    };
    for (int row = 0; row < kRows; ++row) {
        put(bytes.full + 2 * row, UnicodeOfRow(row));
        // Row 0's text is three characters long but its slot holds one unit, so only the first
        // character is taken.
        put(bytes.half + 2 * row, static_cast<unsigned char>(RowHalfBytes(row)[0]));
    }
    for (int k = 0; k < 3; ++k)
        put(bytes.threeSpaces + 2 * k, kUnitSpace);
    return bytes;
}

// Both byte sets are namespace constants because the string views in the tables point into them.
constexpr Utf16TableBytes kLeBytes = MakeTableBytes(Utf16Order::Le);
constexpr Utf16TableBytes kBeBytes = MakeTableBytes(Utf16Order::Be);

constexpr std::array<WidthPair, kRows> MakeTable(const Utf16TableBytes& bytes)
{
    std::array<WidthPair, kRows> table{};
    // Row 0 is set apart because its half-width side is 6 bytes, not the 2 of the other rows.
    table[0] = {std::string_view(bytes.threeSpaces, 6), std::string_view(bytes.full, 2)};
    for (int i = 1; i < kRows; ++i)
        table[i] = {std::string_view(bytes.half + 2 * i, 2), std::string_view(bytes.full + 2 * i, 2)};
    return table;
}

using Le = WidthCodec<Utf16Width<Utf16Order::Le>>;
using Be = WidthCodec<Utf16Width<Utf16Order::Be>>;

}  // namespace

// Constant-initialised, so that a converter called during another file's
// static initialisation finds them filled in.
constexpr std::array<WidthPair, 95> WidthTableUtf16Le = MakeTable(kLeBytes);
constexpr std::array<WidthPair, 95> WidthTableUtf16Be = MakeTable(kBeBytes);

const std::array<WidthPair, 95>& WidthTableUtf16(Utf16Order order)
{
    return order == Utf16Order::Le ? WidthTableUtf16Le : WidthTableUtf16Be;
}

// A string is zero-filled when it is sized, so this quick pass costs less
// than three times the text's size filled.
std::size_t detail::Utf16HalfBound(const unsigned char* in, std::size_t n, Utf16Order order)
{
    // U+3000 as the 16-bit word a little-endian load makes of its two bytes.
    const unsigned word = order == Utf16Order::Le ? kUnitIdeographicSpace
                                                  : (kUnitIdeographicSpace & 0xFF) << 8 | kUnitIdeographicSpace >> 8;
    // Every U+3000 is counted, whether or not the space row is selected, since no selection
    // reaches this function. The result can therefore lie above the converted length.
    std::size_t spaces = 0, i = 0;
#if TAVREL_SIMD_SSE2
    // The text is compared without swapping its bytes: in Be, U+3000 is 30 00, which loads as
    // 0x0030, and `word` holds that value.
    const __m128i target = _mm_set1_epi16(static_cast<short>(word)), ones = _mm_set1_epi16(1);
    while (n - i >= 16) {
        // Sum in 16-bit lanes for at most 32767 blocks, then widen.
        __m128i acc = _mm_setzero_si128();
        // A lane gains at most 1 per block, and _mm_madd_epi16 reads the lanes as signed: a count
        // of 32767 still fits, while one more would be read as -32768.
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 32767);
        // A matching lane compares to 0xFFFF, which is -1, so subtracting it adds 1 to the count.
        for (std::size_t k = 0; k < blocks; ++k, i += 16)
            acc = _mm_sub_epi16(acc, _mm_cmpeq_epi16(Load(in + i), target));
        alignas(16) std::uint32_t sums[4];
        // Multiplying by 1 leaves only the pairwise adding: eight 16-bit counts become four 32-bit
        // sums of at most 65534 each.
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(acc, ones));
        spaces += std::size_t{sums[0]} + sums[1] + sums[2] + sums[3];
    }
#endif
    // Takes the units after the last whole block, or the whole text when the SSE2 loop is not
    // compiled in. An odd last byte is not compared, but n still counts it.
    for (; n - i >= 2; i += 2)
        spaces += (in[i] | static_cast<unsigned>(in[i + 1]) << 8) == word;
    // U+3000 grows from 2 bytes to 6, so each one adds 4; the other rows keep their length. "A"
    // and one U+3000 are 4 bytes and give 8.
    return n + 4 * spaces;
}

std::string ToFullWidthUtf16ByTable(std::string text, Utf16Order order, const WidthSelection& selection)
{
    // The byte order is a template argument of the codec, so it is chosen once per call here and
    // not per unit. Only one side of the choice runs, so `text` is moved from once.
    return order == Utf16Order::Le ? Le::ToFullByTable(std::move(text), selection)
                                   : Be::ToFullByTable(std::move(text), selection);
}

std::string ToHalfWidthUtf16ByTable(std::string text, Utf16Order order, const WidthSelection& selection)
{
    return order == Utf16Order::Le ? Le::ToHalfByTable(std::move(text), selection)
                                   : Be::ToHalfByTable(std::move(text), selection);
}

std::string ToFullWidthUtf16ByTable(std::string text, Utf16Order order)
{
    return ToFullWidthUtf16ByTable(std::move(text), order, WidthSelection());
}

std::string ToHalfWidthUtf16ByTable(std::string text, Utf16Order order)
{
    return ToHalfWidthUtf16ByTable(std::move(text), order, WidthSelection());
}

namespace detail {

std::string ToFullWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                 const WidthSelection& selection)
{
    // The kernel is passed on as given, which lets a test or benchmark run one code path on either
    // byte order.
    return order == Utf16Order::Le ? Le::ToFull(kernel, text, selection) : Be::ToFull(kernel, text, selection);
}

std::string ToHalfWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                 const WidthSelection& selection)
{
    return order == Utf16Order::Le ? Le::ToHalf(kernel, text, selection) : Be::ToHalf(kernel, text, selection);
}

char* ToFullWidthUtf16Into(Kernel kernel, Utf16Order order, std::string_view text, const WidthSelection& selection,
                           char* out)
{
    // The caller owns `out`, and its room is not checked here. The returned end is what tells the
    // caller how long the converted text is.
    return order == Utf16Order::Le ? Le::ToFullInto(kernel, text, selection, out)
                                   : Be::ToFullInto(kernel, text, selection, out);
}

char* ToHalfWidthUtf16Into(Kernel kernel, Utf16Order order, std::string_view text, const WidthSelection& selection,
                           char* out)
{
    return order == Utf16Order::Le ? Le::ToHalfInto(kernel, text, selection, out)
                                   : Be::ToHalfInto(kernel, text, selection, out);
}

WidthCounts CountToFullWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                      const WidthSelection& selection)
{
    // Chosen by order in the same way as the converters, but without an output buffer: only the
    // counts come back.
    return order == Utf16Order::Le ? Le::CountToFull(kernel, text, selection)
                                   : Be::CountToFull(kernel, text, selection);
}

WidthCounts CountToHalfWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                      const WidthSelection& selection)
{
    return order == Utf16Order::Le ? Le::CountToHalf(kernel, text, selection)
                                   : Be::CountToHalf(kernel, text, selection);
}

}  // namespace detail

std::string ToFullWidthUtf16(std::string text, Utf16Order order)
{
    // No selection is passed, so the default argument declared in width_utf16_paths.h applies. The
    // codec gets a view of `text`, which lives until this function returns.
    return ToFullWidthUtf16With(BestKernel(), order, text);
}

std::string ToHalfWidthUtf16(std::string text, Utf16Order order)
{
    return ToHalfWidthUtf16With(BestKernel(), order, text);
}

std::string ToFullWidthUtf16(std::string text, Utf16Order order, const WidthSelection& selection)
{
    // The kernel is chosen here, so a caller that needs a fixed code path has to use
    // ToFullWidthUtf16With.
    return ToFullWidthUtf16With(BestKernel(), order, text, selection);
}

std::string ToHalfWidthUtf16(std::string text, Utf16Order order, const WidthSelection& selection)
{
    return ToHalfWidthUtf16With(BestKernel(), order, text, selection);
}

}  // namespace tavrel
