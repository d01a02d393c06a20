/*
 * Picks, for a text encoding, a table of conversion and counting functions, and calls through it
 * with the kernel that BestKernel chooses. Converting either returns a new string or writes into a
 * caller's buffer and returns a view of the result; counting reports the changes without handing
 * back any text. An encoding outside the known ones has no table, so its text comes back unchanged
 * and its counts are default-constructed.
 */
#include "convert/convert_width.h"

#include <cstring>

#include "big5_steps.h"
#include "gbk_steps.h"
#include "output_buffer.h"
#include "simd.h"
#include "utf16_steps.h"
#include "utf8_steps.h"
#include "width_codec.h"

namespace tavrel {

using namespace detail;

namespace {

// The converters of each encoding: one traits type each (width_codec.h).
const WidthConverters* ConvertersOf(TextEncoding encoding)
{
    // A value matching no case falls out of the switch to the null below, so callers must test the
    // pointer before using it.
    switch (encoding) {
    case TextEncoding::Gbk: return &kConvertersOf<GbkWidth>;
    case TextEncoding::Utf8: return &kConvertersOf<Utf8Width>;
    case TextEncoding::Big5: return &kConvertersOf<Big5Width>;
    case TextEncoding::Utf16Le: return &kConvertersOf<Utf16Width<Utf16Order::Le>>;
    case TextEncoding::Utf16Be: return &kConvertersOf<Utf16Width<Utf16Order::Be>>;
    }
    return nullptr;
}

}  // namespace

std::string ConvertWidth(std::string_view text, ConvertMode mode, TextEncoding encoding,
                         const WidthSelection& selection)
{
    const WidthConverters* converters = ConvertersOf(encoding);
    if (!converters)
        return std::string(text);
    // A mode that is neither direction falls through to the plain copy, just as an unknown
    // encoding does.
    switch (mode) {
    case ConvertMode::HalfToFull: return converters->toFull(BestKernel(), text, selection);
    case ConvertMode::FullToHalf: return converters->toHalf(BestKernel(), text, selection);
    }
    return std::string(text);
}

std::string_view ConvertWidthInto(std::string_view text, ConvertMode mode, TextEncoding encoding,
                                  const WidthSelection& selection, WidthBuffer& out)
{
    const WidthConverters* converters = ConvertersOf(encoding);
    if (!converters) {
        char* copy = out.Reserve(text.size());
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.empty())
            std::memcpy(copy, text.data(), text.size());
        return std::string_view(copy, text.size());
    }
    // Sized off the length alone, with no pass to measure: the room is not
    // zero-filled, so what is never written costs nothing.
    const bool toFull = mode == ConvertMode::HalfToFull;
    // The slack is needed because vector loops store whole vectors and then advance by only the
    // bytes that count. In GBK, 5 input bytes bound the half-width result at 5 + 5 / 2 = 7, which
    // two ideographic spaces and one ASCII byte fill exactly: 3 + 3 + 1.
    char* begin =
        out.Reserve((toFull ? converters->quickFullBound : converters->quickHalfBound)(text.size()) + kStoreSlack);
    char* end = (toFull ? converters->toFullInto : converters->toHalfInto)(BestKernel(), text, selection, begin);
    // The bound is only an upper limit, so the length comes from where the converter stopped. The
    // view points into out's storage and owns nothing.
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

WidthCounts CountWidthChanges(std::string_view text, ConvertMode mode, TextEncoding encoding,
                              const WidthSelection& selection)
{
    return CountWidthChangesWith(BestKernel(), text, mode, encoding, selection);
}

WidthCounts CountWidthChangesByTable(std::string text, ConvertMode mode, TextEncoding encoding,
                                     const WidthSelection& selection)
{
    const WidthConverters* converters = ConvertersOf(encoding);
    if (!converters)
        return WidthCounts();
    return converters->countByTable(std::move(text), mode, selection);
}

namespace detail {

// The caller names the kernel here, so the same text can be counted with different ones.
WidthCounts CountWidthChangesWith(Kernel kernel, std::string_view text, ConvertMode mode, TextEncoding encoding,
                                  const WidthSelection& selection)
{
    const WidthConverters* converters = ConvertersOf(encoding);
    if (!converters)
        return WidthCounts();
    switch (mode) {
    case ConvertMode::HalfToFull: return converters->countToFull(kernel, text, selection);
    case ConvertMode::FullToHalf: return converters->countToHalf(kernel, text, selection);
    }
    return WidthCounts();
}

WidthCounts CountWidthChangesWith(Kernel kernel, std::string_view text, ConvertMode mode, bool utf8,
                                  const WidthSelection& selection)
{
    // The flag can only choose between UTF-8 and GBK; other encodings need the overload above.
    return CountWidthChangesWith(kernel, text, mode, utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk, selection);
}

}  // namespace detail

}  // namespace tavrel
