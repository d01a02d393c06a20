// Random texts for encoding detection: mostly well-formed UTF-8 mixing what
// the UTF-8 reading scores differently (ASCII words with apostrophes, digits,
// punctuation, Latin letters plain, accented and rare, combining marks, Greek,
// Cyrillic old and new, the scripts after it, hanzi, punctuation, private
// use, four-byte characters), and so often GBK as well; now and then with GBK
// characters, a byte that is neither or a sequence cut short. Also texts that
// are GBK throughout, for the GBK reading alone.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace tavrel_test {

class RandomDetectText {
public:
    explicit RandomDetectText(std::uint32_t seed) : m_rng(seed) {}

    // About `size` bytes, ending at a piece's end.
    std::string Utf8Mix(std::size_t size)
    {
        std::string text;
        while (text.size() < size)
            AppendPiece(text);
        return text;
    }

    // Big5 characters of every kind (trail bytes 0x40-0x7E and 0xA1-0xFE),
    // with ASCII between them; now and then what Big5 does not take (a trail
    // byte 0x80-0xA0, 0x80 or 0xFF alone, a lead byte before a seam).
    std::string Big5(std::size_t size)
    {
        std::string text;
        while (text.size() < size) {
            const unsigned roll = Below(40);
            if (roll < 20) {
                for (unsigned k = Between(1, 8); k > 0; --k) {
                    Byte(text, Below(4) ? Between(0xA1, 0xF9) : Between(0x81, 0xFE));
                    Byte(text, Below(2) ? Between(0x40, 0x7E) : Between(0xA1, 0xFE));
                }
            } else if (roll < 30) {
                for (unsigned k = Between(1, 5); k > 0; --k)
                    Byte(text, (Below(2) ? 'a' : 'A') + Below(26));
            } else if (roll < 38) {
                static const char kOther[] = " ,.:;!?'0123456789()\r\n\t@[`{";
                Byte(text, static_cast<unsigned char>(kOther[Below(sizeof kOther - 1)]));
            } else if (Below(4) != 0) {
                continue;  // mostly Big5 throughout
            } else if (roll == 38) {
                Byte(text, Between(0x81, 0xFE));
                Byte(text, Below(2) ? Between(0x80, 0xA0) : ' ');
            } else {
                Byte(text, Below(2) ? 0x80 : 0xFF);
            }
        }
        return text;
    }

    // GBK characters of every score, ASCII letters beside them or not, 0x80
    // and 0xFF; now and then a lead byte with no trail byte.
    std::string Gbk(std::size_t size)
    {
        static const unsigned kLeads[][2] = {{0x81, 0xA0}, {0xA1, 0xA9}, {0xAA, 0xAF}, {0xB0, 0xD7},
                                             {0xD8, 0xF7}, {0xF8, 0xFE}, {0xD7, 0xD7}};
        static const unsigned kTrails[][2] = {{0x40, 0x7E}, {0x80, 0xA0}, {0xA1, 0xFE}, {0xFA, 0xFE}};
        std::string text;
        while (text.size() < size) {
            const unsigned roll = Below(20);
            if (roll < 8) {
                for (unsigned k = Between(1, 6); k > 0; --k) {
                    const unsigned* lead = kLeads[Below(7)];
                    const unsigned* trail = kTrails[Below(4)];
                    Byte(text, Between(lead[0], lead[1]));
                    Byte(text, Between(trail[0], trail[1]));
                }
            } else if (roll < 12) {
                for (unsigned k = Between(1, 5); k > 0; --k)
                    Byte(text, (Below(2) ? 'a' : 'A') + Below(26));
            } else if (roll < 16) {
                static const char kOther[] = " ,.:;!?'0123456789()\r\n\t@[`{";
                Byte(text, static_cast<unsigned char>(kOther[Below(sizeof kOther - 1)]));
            } else if (roll < 18) {
                Byte(text, Below(2) ? 0x80 : 0xFF);
            } else if (roll < 19 || Below(40) != 0) {
                Byte(text, Between(0x81, 0xFE));  // a lead byte taking an ASCII letter, or the next lead byte
                Byte(text, Below(2) ? 'a' + Below(26) : Between(0x81, 0xFE));
            } else {
                Byte(text, Between(0x81, 0xFE));  // a lead byte with no trail byte
                Byte(text, Below(2) ? ' ' : 0x7F);
            }
        }
        return text;
    }

    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }
    unsigned Between(unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(m_rng); }

private:
    void Byte(std::string& text, unsigned b) { text += static_cast<char>(b); }

    void CodePoint(std::string& text, char32_t c)
    {
        if (c < 0x80) {
            Byte(text, c);
        } else if (c < 0x800) {
            Byte(text, 0xC0 | (c >> 6));
            Byte(text, 0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            Byte(text, 0xE0 | (c >> 12));
            Byte(text, 0x80 | ((c >> 6) & 0x3F));
            Byte(text, 0x80 | (c & 0x3F));
        } else {
            Byte(text, 0xF0 | (c >> 18));
            Byte(text, 0x80 | ((c >> 12) & 0x3F));
            Byte(text, 0x80 | ((c >> 6) & 0x3F));
            Byte(text, 0x80 | (c & 0x3F));
        }
    }

    void AppendPiece(std::string& text)
    {
        // Two-byte ranges the UTF-8 reading tells apart, and three- and
        // four-byte ones.
        static const char32_t kTwoByte[][2] = {{0x80, 0x9F},   {0xA0, 0xBF},   {0xC0, 0xFF},   {0x100, 0x17F},
                                               {0x180, 0x24F}, {0x250, 0x2FF}, {0x300, 0x36F}, {0x370, 0x3FF},
                                               {0x400, 0x45F}, {0x460, 0x4FF}, {0x500, 0x7FF}, {0xE0, 0xF8}};
        static const char32_t kWide[][2] = {
            {0x800, 0xFFF},   {0x1E00, 0x1FFF},   {0x2000, 0x2BFF},   {0x2C00, 0x2E7F},   {0x3000, 0x30FF},
            {0xA000, 0xABFF}, {0xAC00, 0xD7AF},   {0xE000, 0xF8FF},   {0xFE10, 0xFE6F},   {0xFF00, 0xFFEF},
            {0xFFF0, 0xFFFD}, {0x10000, 0x1EFFF}, {0x1F000, 0x1FAFF}, {0x20000, 0x2FFFF}, {0xF0000, 0x10FFFF}};
        switch (Below(16)) {
        case 0:
        case 1:  // an ASCII word, now and then with an apostrophe
            for (unsigned k = Between(1, 8); k > 0; --k)
                Byte(text, Below(12) == 0 ? '\'' : (Below(4) ? 'a' : 'A') + Below(26));
            break;
        case 2: text.append(Between(1, 3), ' '); break;
        case 3: text += Below(2) ? "\r\n" : "\n"; break;
        case 4: {
            static const char kOther[] = "0123456789,.;:!?()-\"/%$#@[]{}<>=+*&^|~_`\t";
            Byte(text, static_cast<unsigned char>(kOther[Below(sizeof kOther - 1)]));
            break;
        }
        case 5:
        case 6:
        case 7: {  // a word of letters from one two-byte range, or from two
            const char32_t* range = kTwoByte[Below(12)];
            for (unsigned k = Between(1, 6); k > 0; --k) {
                if (Below(10) == 0)
                    range = kTwoByte[Below(12)];
                if (Below(6) == 0)
                    Byte(text, 'a' + Below(26));
                else
                    CodePoint(text, Between(range[0], range[1]));
            }
            break;
        }
        case 8:
        case 9:  // hanzi, with Chinese punctuation
            for (unsigned k = Between(1, 12); k > 0; --k)
                CodePoint(text, Below(8) == 0 ? (Below(2) ? 0x3001 : 0xFF0C) : Between(0x4E00, 0x9FFF));
            break;
        case 10: {
            const char32_t* range = kWide[Below(15)];
            for (unsigned k = Between(1, 3); k > 0; --k)
                CodePoint(text, Between(range[0], range[1]));
            break;
        }
        case 11:  // a hanzi between ASCII letters, or a lone one
            Byte(text, 'a' + Below(26));
            CodePoint(text, Between(0x4E00, 0x9FFF));
            if (Below(2))
                Byte(text, 'a' + Below(26));
            break;
        case 12:  // U+2000-U+202F and U+FF00-U+FFEF, the edges of the common three-byte ranges
            CodePoint(text, Below(2) ? Between(0x1FF0, 0x2030) : Between(0xFEF0, 0xFFFF));
            break;
        default:
            if (Below(12) != 0) {
                for (unsigned k = Between(1, 8); k > 0; --k)
                    Byte(text, 'a' + Below(26));
                Byte(text, ' ');
            } else {  // not UTF-8: GBK, a stray byte, a sequence cut short
                static const char* const kBad[] = {"\xB0\xA1",     "\xD6\xD0\xCE\xC4", "\x80",
                                                   "\xFF",         "\xC0\xAF",         "\xE4\xB8",
                                                   "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8"};
                text += kBad[Below(sizeof kBad / sizeof kBad[0])];
            }
            break;
        }
    }

    std::mt19937 m_rng;
};

}  // namespace tavrel_test
