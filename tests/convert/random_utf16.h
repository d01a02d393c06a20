// Random UTF-16 texts for the UTF-16 converters, as code units to be written
// in either byte order: ASCII with runs of spaces, the table's full-width
// forms and their neighbours (also byte-swapped, so that a converter reading
// the wrong order is caught), Chinese characters, surrogate pairs, lone
// surrogates and a byte-order mark.
#pragma once

#include "convert/width_utf16.h"

#include <random>
#include <string>

namespace tavrel_test {

// `units` as bytes in `order`.
inline std::string Utf16Bytes(std::u16string_view units, tavrel::Utf16Order order)
{
    std::string bytes;
    bytes.reserve(2 * units.size());
    for (char16_t unit : units) {
        const auto low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += order == tavrel::Utf16Order::Le ? low : high;
        bytes += order == tavrel::Utf16Order::Le ? high : low;
    }
    return bytes;
}

class RandomUtf16 {
public:
    explicit RandomUtf16(std::uint32_t seed) : m_rng(seed) {}

    std::u16string Units()
    {
        const unsigned roll = Below(100);
        const std::size_t size = roll < 70 ? Below(41) : roll < 95 ? Below(121) : Below(401);
        std::u16string units;
        if (Below(8) == 0)
            units += u'\xFEFF';
        while (units.size() < size)
            AppendPiece(units);
        return units;
    }

    // A text in `order`; one in six ends with an odd byte.
    std::string Text(tavrel::Utf16Order order)
    {
        std::string text = Utf16Bytes(Units(), order);
        if (Below(6) == 0)
            text += static_cast<char>(Below(256));
        return text;
    }

    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }
    unsigned Between(unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(m_rng); }

private:
    void Unit(std::u16string& units, unsigned unit) { units += static_cast<char16_t>(unit); }

    void AppendPiece(std::u16string& units)
    {
        switch (Below(13)) {
        case 0:
        case 1:
            for (unsigned k = Between(1, 12); k > 0; --k)
                Unit(units, Between(0x21, 0x7E));
            break;
        case 2: units.append(Between(1, 10), u' '); break;
        case 3: units += u"\r\n"; break;
        case 4:
        case 5:
            for (unsigned k = Between(1, 10); k > 0; --k) {
                const unsigned c = Between(0x20, 0x7E);
                Unit(units, c == 0x20 ? 0x3000 : c == '.' ? 0x3002 : c + 0xFEE0);
            }
            break;
        case 6: {  // neighbours of the table's units, and units swapped
            static const unsigned kNear[] = {0xFF0E, 0xFFE5, 0xFF00, 0xFF5F, 0x3001, 0x3003, 0xFEFF, 0xFFFE,
                                             0x01FF, 0x21FF, 0x5EFF, 0x0030, 0x0230, 0x2000, 0x4100, 0x2E00,
                                             0x0121, 0x2141, 0xFE20, 0xFF20, 0x7F,   0x00};
            Unit(units, kNear[Below(sizeof kNear / sizeof kNear[0])]);
            break;
        }
        case 7:  // Chinese characters
            for (unsigned k = Between(1, 8); k > 0; --k)
                Unit(units, Between(0x4E00, 0x9FFF));
            break;
        case 8:  // a surrogate pair
            Unit(units, Between(0xD800, 0xDBFF));
            Unit(units, Between(0xDC00, 0xDFFF));
            break;
        case 9: {  // a lone surrogate, before something that does not pair with it
            static const unsigned kAfter[] = {' ', 'A', '.', 0x3000, 0xFF21, 0xD800, 0x4E2D};
            Unit(units, Below(2) ? Between(0xD800, 0xDBFF) : Between(0xDC00, 0xDFFF));
            Unit(units, kAfter[Below(7)]);
            break;
        }
        case 10:
            for (unsigned k = Between(1, 4); k > 0; --k)
                Unit(units, Below(0x10000));
            break;
        case 11:
            units.append(Below(4), u' ');
            Unit(units, 0x3000);
            units.append(Below(4), u' ');
            break;
        default:
            for (unsigned k = Between(1, 8); k > 0; --k)
                Unit(units, Between('a', 'z'));
            Unit(units, ' ');
            break;
        }
    }

    std::mt19937 m_rng;
};

}  // namespace tavrel_test
