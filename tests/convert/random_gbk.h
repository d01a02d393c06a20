// Random byte texts built to hit the corners of GBK scanning: runs of spaces
// of every length, CR LF, two-byte characters with trail bytes in 0x40-0x7E,
// the table's full-width forms and their near misses, odd runs of lead bytes,
// lead bytes before CR, space, NUL or another lead, 0x80, 0xFF and a lone lead
// byte at the end.
#pragma once

#include "convert/width_table.h"

#include <random>
#include <string>

namespace tavrel_test {

class RandomGbk {
public:
    explicit RandomGbk(std::uint32_t seed) : m_rng(seed) {}

    std::string Text()
    {
        // Mostly short texts, some long enough for several vector blocks.
        const unsigned roll = Below(100);
        const std::size_t size = roll < 70 ? Below(41) : roll < 95 ? Below(121) : Below(401);
        std::string text;
        while (text.size() < size)
            AppendPiece(text);
        if (Below(8) == 0)
            text += static_cast<char>(Between(0x81, 0xFE));  // lone lead byte
        return text;
    }

    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }
    unsigned Between(unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(m_rng); }

private:
    void Byte(std::string& text, unsigned b) { text += static_cast<char>(b); }

    void AppendPiece(std::string& text)
    {
        static const char kPunct[] = "$.~/\"!,;:?()[]{}@#%&*+-=_<>|\\'`^";
        switch (Below(16)) {
        case 0:
        case 1:
            for (unsigned k = Between(1, 12); k > 0; --k)
                Byte(text, Between(0x21, 0x7E));
            break;
        case 2: Byte(text, static_cast<unsigned char>(kPunct[Below(sizeof kPunct - 1)])); break;
        case 3: text.append(Between(1, 10), ' '); break;
        case 4: text += "\r\n"; break;
        case 5:  // common Chinese characters
            for (unsigned k = Between(1, 10); k > 0; --k) {
                Byte(text, Between(0xB0, 0xF7));
                Byte(text, Between(0xA1, 0xFE));
            }
            break;
        case 6:  // two-byte characters whose trail byte is ASCII or 0x80
            Byte(text, Between(0x81, 0xFE));
            Byte(text, Below(4) == 0 ? 0x80 : Between(0x40, 0x7E));
            break;
        case 7:
        case 8: {  // the table's full-width forms
            for (unsigned k = Between(1, 10); k > 0; --k)
                text += tavrel::WidthTable[Below(95)].full;
            break;
        }
        case 9: {  // full-width forms outside the table and other 0xA1 punctuation
            static const char* const kNear[] = {"\xA3\xA4", "\xA3\xAE", "\xA3\xFE", "\xA3\xA0", "\xA3\xFF",
                                                "\xA1\xA2", "\xA1\xB0", "\xA1\xA1", "\xA3\x41"};
            text += kNear[Below(sizeof kNear / sizeof kNear[0])];
            break;
        }
        case 10:  // a run of lead bytes of any parity
            for (unsigned k = Between(1, 7); k > 0; --k)
                Byte(text, Below(3) == 0 ? 0xA3 : Between(0x81, 0xFE));
            break;
        case 11: {  // a lead byte before something that is not a trail byte
            static const unsigned kAfter[] = {'\r', '\n', ' ', 0x00, 0x80, 0xFF, 0xA1, 0xA3, '@', 'A'};
            Byte(text, Below(2) ? 0xA3 : Between(0x81, 0xFE));
            Byte(text, kAfter[Below(sizeof kAfter / sizeof kAfter[0])]);
            break;
        }
        case 12: {
            static const unsigned kSingle[] = {0x00, 0x80, 0xFF, 0x7F, 0x09, 0x0D, 0x0A, 0x1B};
            Byte(text, kSingle[Below(sizeof kSingle / sizeof kSingle[0])]);
            break;
        }
        case 13:
            for (unsigned k = Between(1, 4); k > 0; --k)
                Byte(text, Below(256));
            break;
        case 14:  // spaces around ideographic spaces
            text.append(Below(4), ' ');
            text += "\xA1\xA1";
            text.append(Below(4), ' ');
            break;
        default:  // an ASCII word and a space
            for (unsigned k = Between(1, 8); k > 0; --k)
                Byte(text, Between('a', 'z'));
            text += ' ';
            break;
        }
    }

    std::mt19937 m_rng;
};

// "A3 C1 20 ..." for failure messages.
inline std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
        out += ' ';
    }
    return out;
}

}  // namespace tavrel_test
