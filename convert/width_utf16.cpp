// WidthTableUtf16Le / Be and the one-pass UTF-16 converters: the rule of
// utf16_steps.h, with the vector loops of width_utf16_simd.cpp over whole
// blocks where the processor has them.
#include "convert/width_utf16.h"

#include "output_buffer.h"
#include "utf16_steps.h"
#include "vector_loops.h"
#include "width_utf16_paths.h"

#include <algorithm>

namespace {

using namespace tavrel_detail;

constexpr int kRows = 95;

// Each row's full-width unit, then the three spaces, in one byte order.
struct Utf16TableBytes {
    char full[2 * kRows];
    char half[2 * kRows];
    char threeSpaces[6];
};

constexpr Utf16TableBytes MakeTableBytes(Utf16Order order)
{
    Utf16TableBytes bytes{};
    auto put = [order](char* at, unsigned unit) {
        at[order == Utf16Order::Le ? 0 : 1] = static_cast<char>(unit & 0xFF);
        at[order == Utf16Order::Le ? 1 : 0] = static_cast<char>(unit >> 8);
    };
    put(bytes.full, kUnitIdeographicSpace);
    for (unsigned c = 0x21; c <= 0x7E; ++c) {
        put(bytes.full + 2 * (c - 0x20), FullUnitOf(c));
        put(bytes.half + 2 * (c - 0x20), c);
    }
    for (int k = 0; k < 3; ++k)
        put(bytes.threeSpaces + 2 * k, kUnitSpace);
    return bytes;
}

constexpr Utf16TableBytes kLeBytes = MakeTableBytes(Utf16Order::Le);
constexpr Utf16TableBytes kBeBytes = MakeTableBytes(Utf16Order::Be);

constexpr std::array<WidthPair, kRows> MakeTable(const Utf16TableBytes& bytes)
{
    std::array<WidthPair, kRows> table{};
    table[0] = {std::string_view(bytes.threeSpaces, 6), std::string_view(bytes.full, 2)};
    for (int i = 1; i < kRows; ++i)
        table[i] = {std::string_view(bytes.half + 2 * i, 2), std::string_view(bytes.full + 2 * i, 2)};
    return table;
}

}  // namespace

// Constant-initialised, so that a converter called during another file's
// static initialisation finds them filled in.
constexpr std::array<WidthPair, 95> WidthTableUtf16Le = MakeTable(kLeBytes);
constexpr std::array<WidthPair, 95> WidthTableUtf16Be = MakeTable(kBeBytes);

const std::array<WidthPair, 95>& WidthTableUtf16(Utf16Order order)
{
    return order == Utf16Order::Le ? WidthTableUtf16Le : WidthTableUtf16Be;
}

std::string ToFullWidthUtf16ByTable(std::string text, Utf16Order order, const WidthSelection& selection)
{
    const auto& table = WidthTableUtf16(order);
    for (int row = 0; row < kRows; ++row)
        if (selection.Has(row))
            ReplaceAllUtf16(text, table[row].half, table[row].full, order);
    return text;
}

std::string ToHalfWidthUtf16ByTable(std::string text, Utf16Order order, const WidthSelection& selection)
{
    const auto& table = WidthTableUtf16(order);
    for (int row = 0; row < kRows; ++row)
        if (selection.Has(row))
            ReplaceAllUtf16(text, table[row].full, table[row].half, order);
    return text;
}

std::string ToFullWidthUtf16ByTable(std::string text, Utf16Order order)
{
    return ToFullWidthUtf16ByTable(std::move(text), order, WidthSelection());
}

std::string ToHalfWidthUtf16ByTable(std::string text, Utf16Order order)
{
    return ToHalfWidthUtf16ByTable(std::move(text), order, WidthSelection());
}

namespace {

// No hand-written SSE2 loops: a processor with SSE2 alone takes the scalar steps.
template <Utf16Order kOrder, class Sel>
const VectorLoops<Sel>* LoopsOf(Kernel kernel, const Sel& sel)
{
    if (kernel == Kernel::Scalar || kernel == Kernel::Sse2)
        return nullptr;
    return Utf16WideLoops(kernel, kOrder, sel);
}

// An odd last byte is no unit: it is copied as it is.
inline void CopyOddByte(const unsigned char* in, std::size_t n, std::size_t i, char*& out)
{
    if (i < n)
        *out++ = static_cast<char>(in[i]);
}

template <Utf16Order kOrder, class Sel>
char* ToFullIntoOf(Kernel kernel, const Sel& sel, std::string_view text, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    if (const VectorLoops<Sel>* loops = LoopsOf<kOrder>(kernel, sel))
        i = loops->toFull(sel, in, n, out);
    while (n - i >= 2)
        FullStepUtf16<kOrder>(sel, in, n, i, out);
    CopyOddByte(in, n, i, out);
    return out;
}

template <Utf16Order kOrder, class Sel>
char* ToHalfIntoOf(Kernel kernel, const Sel& sel, std::string_view text, char* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    if (const VectorLoops<Sel>* loops = LoopsOf<kOrder>(kernel, sel))
        i = loops->toHalf(sel, in, n, out);
    while (n - i >= 2)
        HalfStepUtf16<kOrder>(sel, in, i, out);
    CopyOddByte(in, n, i, out);
    return out;
}

template <Utf16Order kOrder, class Sel>
WidthCounts CountToFullOf(Kernel kernel, const Sel& sel, std::string_view text)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    WidthCounts counts;
    std::size_t i = 0;
    if (const VectorLoops<Sel>* loops = LoopsOf<kOrder>(kernel, sel))
        i = loops->countToFull(sel, in, n, counts);
    while (n - i >= 2)
        CountFullStepUtf16<kOrder>(sel, in, n, i, counts);
    return counts;
}

template <Utf16Order kOrder, class Sel>
WidthCounts CountToHalfOf(Kernel kernel, const Sel& sel, std::string_view text)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    WidthCounts counts;
    std::size_t i = 0;
    if (const VectorLoops<Sel>* loops = LoopsOf<kOrder>(kernel, sel))
        i = loops->countToHalf(sel, in, n, counts);
    while (n - i >= 2)
        CountHalfStepUtf16<kOrder>(sel, in, i, counts);
    return counts;
}

// Calls `f` with the byte order as a constant and the selection as the kind
// that compiles best for it: the whole table keeps its own code, with no
// test of the selection inside.
template <class F>
decltype(auto) WithOrderAndRows(Utf16Order order, const WidthSelection& selection, const F& f)
{
    const bool le = order == Utf16Order::Le;
    if (selection.IsEverything())
        return le ? f(std::integral_constant<Utf16Order, Utf16Order::Le>(), EveryRow())
                  : f(std::integral_constant<Utf16Order, Utf16Order::Be>(), EveryRow());
    const SomeRows some(selection);
    return le ? f(std::integral_constant<Utf16Order, Utf16Order::Le>(), some)
              : f(std::integral_constant<Utf16Order, Utf16Order::Be>(), some);
}

}  // namespace

namespace tavrel_detail {

char* ToFullWidthUtf16Into(Kernel kernel, Utf16Order order, std::string_view text, const WidthSelection& selection,
                           char* out)
{
    return WithOrderAndRows(order, selection, [&](auto o, const auto& sel) {
        return ToFullIntoOf<decltype(o)::value>(kernel, sel, text, out);
    });
}

char* ToHalfWidthUtf16Into(Kernel kernel, Utf16Order order, std::string_view text, const WidthSelection& selection,
                           char* out)
{
    return WithOrderAndRows(order, selection, [&](auto o, const auto& sel) {
        return ToHalfIntoOf<decltype(o)::value>(kernel, sel, text, out);
    });
}

}  // namespace tavrel_detail

namespace {

// The exact room ToHalfWidthUtf16 can need: two more units for each U+3000.
// A string is zero-filled when it is sized, so this quick pass costs less
// than three times the text's size filled.
std::size_t HalfBound(std::string_view text, Utf16Order order)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // U+3000 as the 16-bit word a little-endian load makes of its two bytes.
    const unsigned word = order == Utf16Order::Le ? 0x3000 : 0x0030;
    std::size_t spaces = 0, i = 0;
#if TAVREL_SIMD_SSE2
    const __m128i target = _mm_set1_epi16(static_cast<short>(word)), ones = _mm_set1_epi16(1);
    while (n - i >= 16) {
        // Sum in 16-bit lanes for at most 32767 blocks, then widen.
        __m128i acc = _mm_setzero_si128();
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 32767);
        for (std::size_t k = 0; k < blocks; ++k, i += 16)
            acc = _mm_sub_epi16(acc, _mm_cmpeq_epi16(Load(in + i), target));
        alignas(16) std::uint32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(acc, ones));
        spaces += std::size_t{sums[0]} + sums[1] + sums[2] + sums[3];
    }
#endif
    for (; n - i >= 2; i += 2)
        spaces += (in[i] | static_cast<unsigned>(in[i + 1]) << 8) == word;
    return n + 4 * spaces;
}

}  // namespace

namespace tavrel_detail {

// Nothing grows to full width.
std::string ToFullWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                 const WidthSelection& selection)
{
    OutputBuffer buffer(QuickBoundUtf16(text.size(), true));
    return buffer.Finish(ToFullWidthUtf16Into(kernel, order, text, selection, buffer.Data()));
}

std::string ToHalfWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                 const WidthSelection& selection)
{
    OutputBuffer buffer(HalfBound(text, order));
    return buffer.Finish(ToHalfWidthUtf16Into(kernel, order, text, selection, buffer.Data()));
}

WidthCounts CountToFullWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                      const WidthSelection& selection)
{
    return WithOrderAndRows(order, selection, [&](auto o, const auto& sel) {
        return CountToFullOf<decltype(o)::value>(kernel, sel, text);
    });
}

WidthCounts CountToHalfWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                      const WidthSelection& selection)
{
    return WithOrderAndRows(order, selection, [&](auto o, const auto& sel) {
        return CountToHalfOf<decltype(o)::value>(kernel, sel, text);
    });
}

}  // namespace tavrel_detail

std::string ToFullWidthUtf16(std::string text, Utf16Order order)
{
    return ToFullWidthUtf16With(BestKernel(), order, text);
}

std::string ToHalfWidthUtf16(std::string text, Utf16Order order)
{
    return ToHalfWidthUtf16With(BestKernel(), order, text);
}

std::string ToFullWidthUtf16(std::string text, Utf16Order order, const WidthSelection& selection)
{
    return ToFullWidthUtf16With(BestKernel(), order, text, selection);
}

std::string ToHalfWidthUtf16(std::string text, Utf16Order order, const WidthSelection& selection)
{
    return ToHalfWidthUtf16With(BestKernel(), order, text, selection);
}
