// UTF-16 files made from char16_t text, in either byte order.
#pragma once

#include <string>
#include <string_view>

namespace tavrel_test {

// The bytes of `units` in one byte order, after its byte-order mark (FF FE
// or FE FF) when `mark` is set.
inline std::string Utf16Bytes(std::u16string_view units, bool bigEndian, bool mark = true)
{
    std::string bytes;
    bytes.reserve(2 * units.size() + 2);
    auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    if (mark)
        put(u'\uFEFF');
    for (char16_t unit : units)
        put(unit);
    return bytes;
}

}  // namespace tavrel_test
