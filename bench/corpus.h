// Generated benchmark texts: Chinese prose mixed with ASCII words, numbers,
// punctuation, runs of spaces and CR LF line ends, the same bytes every run.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>

namespace tavrel_bench {

constexpr std::size_t kCorpusBytes = std::size_t{16} << 20;

// Mixed double-byte text of exactly `size` bytes (the cut may leave a lone
// lead byte): `hanzi` appends one common character, `punct` holds eight
// Chinese punctuation marks.
template <class Hanzi>
std::string MixedDoubleByteText(std::size_t size, const Hanzi& hanzi, const char* const (&kChinesePunct)[8])
{
    std::mt19937 rng(2024);
    auto below = [&rng](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
    static const char kAsciiPunct[] = ",.;:()$~/\"!?-";
    std::string text;
    text.reserve(size + 64);
    std::size_t lineStart = 0;
    while (text.size() < size) {
        const unsigned piece = below(20);
        if (piece < 9) {  // a phrase of common characters
            for (unsigned k = 2 + below(14); k > 0; --k)
                hanzi(text, below);
            if (below(2) == 0)
                text += kChinesePunct[below(8)];
        } else if (piece < 13) {  // English words with single spaces
            for (unsigned words = 1 + below(4); words > 0; --words) {
                for (unsigned k = 2 + below(8); k > 0; --k)
                    text += static_cast<char>((below(8) == 0 ? 'A' : 'a') + below(26));
                text += ' ';
            }
        } else if (piece < 16) {  // a number, sometimes with a decimal point
            for (unsigned k = 1 + below(5); k > 0; --k)
                text += static_cast<char>('0' + below(10));
            if (below(3) == 0) {
                text += '.';
                text += static_cast<char>('0' + below(10));
            }
        } else if (piece < 18) {
            text += kAsciiPunct[below(sizeof kAsciiPunct - 1)];
        } else if (piece < 19) {
            text.append(1 + below(8), ' ');
        }
        if (piece == 19 || text.size() - lineStart > 60 + below(40)) {
            text += "\r\n";
            lineStart = text.size();
        }
    }
    text.resize(size);
    return text;
}

// Mixed GBK text: GB2312 level-1 hanzi (rows B0-D6).
inline std::string MixedGbkText(std::size_t size = kCorpusBytes)
{
    static const char* const kChinesePunct[] = {"\xA3\xAC", "\xA1\xA3", "\xA1\xA2", "\xA3\xBA",
                                                "\xA1\xB0", "\xA1\xB1", "\xA3\xBB", "\xA3\xA1"};
    return MixedDoubleByteText(
        size,
        [](std::string& text, auto& below) {
            text += static_cast<char>(0xB0 + below(0xD7 - 0xB0));
            text += static_cast<char>(0xA1 + below(0xFF - 0xA1));
        },
        kChinesePunct);
}

// The same mix in Big5: its common hanzi (A4 40-C6 7E, both trail ranges)
// and Big5's punctuation.
inline std::string MixedBig5Text(std::size_t size = kCorpusBytes)
{
    static const char* const kChinesePunct[] = {"\xA1\x41", "\xA1\x43", "\xA1\x42", "\xA1\x47",
                                                "\xA1\x75", "\xA1\x76", "\xA1\x46", "\xA1\x49"};
    return MixedDoubleByteText(
        size,
        [](std::string& text, auto& below) {
            text += static_cast<char>(0xA4 + below(0xC6 - 0xA4));
            const unsigned trail = below(63 + 94);
            text += static_cast<char>(trail < 63 ? 0x40 + trail : 0xA1 + trail - 63);
        },
        kChinesePunct);
}

// The same text in UTF-8 (its Chinese characters become three bytes each).
inline std::string ToUtf8(const std::string& gbk)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    std::string in = gbk, out(2 * gbk.size() + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    // A lone lead byte left by the cut at the end is dropped.
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// The same text in UTF-16 little endian, without a mark.
inline std::string ToUtf16Le(const std::string& gbk)
{
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    std::string in = gbk, out(2 * gbk.size() + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);  // as ToUtf8
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace tavrel_bench
