// The UTF-16 converters with a chosen code path (internal): for tests,
// benchmarks and the one entry in convert_width.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/width_utf16.h"
#include "simd.h"

namespace tavrel::detail {

std::string ToFullWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                 const WidthSelection& selection = WidthSelection());
std::string ToHalfWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                 const WidthSelection& selection = WidthSelection());

// The converters writing into `out`, which has room for QuickBoundUtf16(...)
// plus kStoreSlack bytes; each returns the end of what it wrote.
char* ToFullWidthUtf16Into(Kernel kernel, Utf16Order order, std::string_view text, const WidthSelection& selection,
                           char* out);
char* ToHalfWidthUtf16Into(Kernel kernel, Utf16Order order, std::string_view text, const WidthSelection& selection,
                           char* out);

// An upper limit of the converted length of n bytes, without reading them:
// nothing grows to full width (three spaces shrink to one unit), and a U+3000
// becomes three units.
constexpr std::size_t QuickBoundUtf16(std::size_t n, ConvertMode mode)
{
    return mode == ConvertMode::HalfToFull ? n : 3 * n;
}

WidthCounts CountToFullWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                      const WidthSelection& selection);
WidthCounts CountToHalfWidthUtf16With(Kernel kernel, Utf16Order order, std::string_view text,
                                      const WidthSelection& selection);

}  // namespace tavrel::detail
