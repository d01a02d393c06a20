#include "convert/convert_width.h"

#include <cstring>

#include "convert/gbk_replace.h"
#include "convert/utf8_replace.h"
#include "convert/width_utf16.h"
#include "convert/width_utf8.h"
#include "output_buffer.h"
#include "simd.h"
#include "width_utf16_paths.h"

using tavrel_detail::BestKernel;

namespace {

bool IsUtf16(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
}

Utf16Order OrderOf(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16Be ? Utf16Order::Be : Utf16Order::Le;
}

}  // namespace

std::string ConvertWidth(std::string_view text, int mode, TextEncoding encoding, const WidthSelection& selection)
{
    if (IsUtf16(encoding) && (mode == ModeHalfToFull || mode == ModeFullToHalf))
        return mode == ModeHalfToFull
                   ? tavrel_detail::ToFullWidthUtf16With(BestKernel(), OrderOf(encoding), text, selection)
                   : tavrel_detail::ToHalfWidthUtf16With(BestKernel(), OrderOf(encoding), text, selection);
    const bool utf8 = encoding == TextEncoding::Utf8;
    if (mode == ModeHalfToFull)
        return utf8 ? tavrel_detail::ToFullWidthUtf8With(BestKernel(), text, selection)
                    : tavrel_detail::ToFullWidthWith(BestKernel(), text, selection);
    if (mode == ModeFullToHalf)
        return utf8 ? tavrel_detail::ToHalfWidthUtf8With(BestKernel(), text, selection)
                    : tavrel_detail::ToHalfWidthWith(BestKernel(), text, selection);
    return std::string(text);
}

std::string_view ConvertWidthInto(std::string_view text, int mode, TextEncoding encoding,
                                  const WidthSelection& selection, WidthBuffer& out)
{
    using namespace tavrel_detail;
    if (mode != ModeHalfToFull && mode != ModeFullToHalf) {
        char* copy = out.Reserve(text.size());
        if (!text.empty())
            std::memcpy(copy, text.data(), text.size());
        return std::string_view(copy, text.size());
    }
    // Sized off the length alone, with no pass to measure: the room is not
    // zero-filled, so what is never written costs nothing.
    const bool toFull = mode == ModeHalfToFull, utf8 = encoding == TextEncoding::Utf8;
    if (IsUtf16(encoding)) {
        char* begin = out.Reserve(QuickBoundUtf16(text.size(), toFull) + kStoreSlack);
        char* end = toFull ? ToFullWidthUtf16Into(BestKernel(), OrderOf(encoding), text, selection, begin)
                           : ToHalfWidthUtf16Into(BestKernel(), OrderOf(encoding), text, selection, begin);
        return std::string_view(begin, static_cast<std::size_t>(end - begin));
    }
    char* begin = out.Reserve(QuickBound(text.size(), toFull, utf8) + kStoreSlack);
    char* end = toFull ? (utf8 ? ToFullWidthUtf8Into(BestKernel(), text, selection, begin)
                               : ToFullWidthInto(BestKernel(), text, selection, begin))
                       : (utf8 ? ToHalfWidthUtf8Into(BestKernel(), text, selection, begin)
                               : ToHalfWidthInto(BestKernel(), text, selection, begin));
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

WidthCounts CountWidthChanges(std::string_view text, int mode, TextEncoding encoding,
                              const WidthSelection& selection)
{
    if (IsUtf16(encoding)) {
        if (mode == ModeHalfToFull)
            return tavrel_detail::CountToFullWidthUtf16With(BestKernel(), OrderOf(encoding), text, selection);
        if (mode == ModeFullToHalf)
            return tavrel_detail::CountToHalfWidthUtf16With(BestKernel(), OrderOf(encoding), text, selection);
        return WidthCounts();
    }
    return tavrel_detail::CountWidthChangesWith(BestKernel(), text, mode, encoding == TextEncoding::Utf8, selection);
}

WidthCounts CountWidthChangesByTable(std::string text, int mode, TextEncoding encoding,
                                     const WidthSelection& selection)
{
    WidthCounts counts;
    if (mode != ModeHalfToFull && mode != ModeFullToHalf)
        return counts;
    const bool utf8 = encoding == TextEncoding::Utf8, utf16 = IsUtf16(encoding);
    const auto& table = utf16 ? WidthTableUtf16(OrderOf(encoding)) : utf8 ? WidthTableUtf8 : WidthTable;
    for (int row = 0; row < kWidthRows; ++row) {
        if (!selection.Has(row))
            continue;
        const WidthPair& pair = table[row];
        const std::string_view from = mode == ModeHalfToFull ? pair.half : pair.full;
        const std::string_view to = mode == ModeHalfToFull ? pair.full : pair.half;
        const int replaced = utf16  ? ReplaceAllUtf16(text, from, to, OrderOf(encoding))
                             : utf8 ? ReplaceAllUtf8(text, from, to)
                                    : ReplaceAll(text, from, to);
        counts[ClassOfRow(row)] += static_cast<std::uint64_t>(replaced);
    }
    return counts;
}

namespace tavrel_detail {

WidthCounts CountWidthChangesWith(Kernel kernel, std::string_view text, int mode, bool utf8,
                                  const WidthSelection& selection)
{
    if (mode == ModeHalfToFull)
        return utf8 ? CountToFullWidthUtf8With(kernel, text, selection)
                    : CountToFullWidthWith(kernel, text, selection);
    if (mode == ModeFullToHalf)
        return utf8 ? CountToHalfWidthUtf8With(kernel, text, selection)
                    : CountToHalfWidthWith(kernel, text, selection);
    return WidthCounts();
}

}  // namespace tavrel_detail
