// Random byte texts for the UTF-8 converters: ASCII with runs of spaces, the
// table's full-width forms and their neighbours, Chinese characters, and
// every kind of malformed UTF-8 (stray continuation bytes, cut sequences,
// overlong forms, surrogates, code points above U+10FFFF, F5-FF), also cut at
// the end of the text.
#pragma once

#include "convert/width_utf8.h"

#include <algorithm>
#include <random>
#include <string>

namespace tavrel_test {

class RandomUtf8 {
public:
    explicit RandomUtf8(std::uint32_t seed) : m_rng(seed) {}

    std::string Text()
    {
        const unsigned roll = Below(100);
        const std::size_t size = roll < 70 ? Below(41) : roll < 95 ? Below(121) : Below(401);
        std::string text;
        while (text.size() < size)
            AppendPiece(text);
        if (Below(6) == 0)  // cut inside the last character
            text.resize(text.size() - Below(static_cast<unsigned>(std::min<std::size_t>(text.size(), 2)) + 1));
        return text;
    }

    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }
    unsigned Between(unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(m_rng); }

private:
    void Byte(std::string& text, unsigned b) { text += static_cast<char>(b); }

    void AppendPiece(std::string& text)
    {
        switch (Below(14)) {
        case 0:
        case 1:
            for (unsigned k = Between(1, 12); k > 0; --k)
                Byte(text, Between(0x21, 0x7E));
            break;
        case 2: text.append(Between(1, 10), ' '); break;
        case 3: text += "\r\n"; break;
        case 4:
        case 5:
            for (unsigned k = Between(1, 10); k > 0; --k)
                text += tavrel::WidthTableUtf8[Below(95)].full;
            break;
        case 6: {  // neighbours of the table's forms
            static const char* const kNear[] = {"\xEF\xBC\x8E", "\xEF\xBF\xA5", "\xEF\xBC\x80", "\xEF\xBD\x9F",
                                                "\xE3\x80\x81", "\xE3\x80\x83", "\xEF\xBB\xBF", "\xEF\xBE\x80"};
            text += kNear[Below(sizeof kNear / sizeof kNear[0])];
            break;
        }
        case 7:  // Chinese characters, U+4E00..U+9FFF
            for (unsigned k = Between(1, 8); k > 0; --k) {
                const unsigned c = Between(0x4E00, 0x9FFF);
                Byte(text, 0xE0 | (c >> 12));
                Byte(text, 0x80 | ((c >> 6) & 0x3F));
                Byte(text, 0x80 | (c & 0x3F));
            }
            break;
        case 8: {  // two- and four-byte characters
            Byte(text, Between(0xC2, 0xDF));
            Byte(text, Between(0x80, 0xBF));
            if (Below(2)) {
                Byte(text, 0xF0);
                Byte(text, Between(0x90, 0xBF));
                Byte(text, Between(0x80, 0xBF));
                Byte(text, Between(0x80, 0xBF));
            }
            break;
        }
        case 9: {  // malformed sequences
            static const char* const kBad[] = {
                "\xC0\x80",         "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                "\xF5\x80\x80\x80", "\xFF",     "\xFE",         "\x80",         "\xBF",
                "\xEF\xBC",         "\xE3\x80", "\xEF",         "\xF0\x9F\x98"};
            text += kBad[Below(sizeof kBad / sizeof kBad[0])];
            break;
        }
        case 10: {  // a lead byte before something that does not continue it
            static const unsigned kLeads[] = {0xE3, 0xEF, 0xE4, 0xC3, 0xF0};
            static const unsigned kAfter[] = {' ', 'A', '.', 0xE3, 0xEF, 0x00, '\r'};
            Byte(text, kLeads[Below(5)]);
            if (Below(2))
                Byte(text, Between(0x80, 0xBF));
            Byte(text, kAfter[Below(7)]);
            break;
        }
        case 11:
            for (unsigned k = Between(1, 4); k > 0; --k)
                Byte(text, Below(256));
            break;
        case 12:
            text.append(Below(4), ' ');
            text += "\xE3\x80\x80";
            text.append(Below(4), ' ');
            break;
        default:
            for (unsigned k = Between(1, 8); k > 0; --k)
                Byte(text, Between('a', 'z'));
            text += ' ';
            break;
        }
    }

    std::mt19937 m_rng;
};

}  // namespace tavrel_test
