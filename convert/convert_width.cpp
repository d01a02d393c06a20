#include "convert/convert_width.h"

#include "simd.h"

using tavrel_detail::BestKernel;

std::string ConvertWidth(std::string_view text, int mode, TextEncoding encoding)
{
    const bool utf8 = encoding == TextEncoding::Utf8;
    if (mode == ModeHalfToFull)
        return utf8 ? tavrel_detail::ToFullWidthUtf8With(BestKernel(), text)
                    : tavrel_detail::ToFullWidthWith(BestKernel(), text);
    if (mode == ModeFullToHalf)
        return utf8 ? tavrel_detail::ToHalfWidthUtf8With(BestKernel(), text)
                    : tavrel_detail::ToHalfWidthWith(BestKernel(), text);
    return std::string(text);
}
