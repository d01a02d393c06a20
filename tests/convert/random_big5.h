// Random byte texts for the Big5 converters: GBK's corners (random_gbk.h:
// every lead byte run, trail bytes in 0x40-0x7E, 0x80, 0xFF, a lone lead
// byte at the end) with Big5's own dropped in anywhere, even inside a GBK
// character: the table's codes, other codes of rows A1-A3 (bopomofo among
// them), near misses of the table's trail bytes, and the six ASCII
// characters Big5 has no full-width form of.
#pragma once

#include "convert/width_big5.h"
#include "random_gbk.h"

#include <string>

namespace tavrel_test {

class RandomBig5 {
public:
    explicit RandomBig5(std::uint32_t seed) : m_gbk(seed) {}

    std::string Text()
    {
        std::string text = m_gbk.Text();
        for (unsigned k = Below(8); k > 0; --k)
            text.insert(Below(static_cast<unsigned>(text.size()) + 1), Piece());
        return text;
    }

    unsigned Below(unsigned n) { return m_gbk.Below(n); }
    unsigned Between(unsigned lo, unsigned hi) { return m_gbk.Between(lo, hi); }

private:
    std::string Piece()
    {
        std::string piece;
        switch (Below(6)) {
        case 0:
        case 1:  // the table's codes
            for (unsigned k = Between(1, 8); k > 0; --k)
                piece += tavrel::WidthTableBig5[Below(95)].full;
            break;
        case 2: {  // any code of rows A1-A3, with a trail byte in either range
            piece += static_cast<char>(Between(0xA1, 0xA3));
            piece += static_cast<char>(Below(2) ? Between(0x40, 0x7E) : Between(0xA1, 0xFE));
            break;
        }
        case 3:  // bopomofo, A3 74-A3 BA
            for (unsigned k = Between(1, 4); k > 0; --k) {
                piece += '\xA3';
                piece += static_cast<char>(Below(2) ? Between(0x74, 0x7E) : Between(0xA1, 0xBA));
            }
            break;
        case 4: {
            static const char kNoForm[] = "\"'[]^`";
            piece += kNoForm[Below(6)];
            break;
        }
        default:  // a run of spaces before an ideographic space
            piece.append(Below(5), ' ');
            piece += "\xA1\x40";
            break;
        }
        return piece;
    }

    RandomGbk m_gbk;
};

}  // namespace tavrel_test
