#include "text_encoding.h"

#include "utf8_replace.h"

bool HasUtf8ByteOrderMark(std::string_view bytes) { return bytes.substr(0, 3) == "\xEF\xBB\xBF"; }

bool HasUtf16Or32ByteOrderMark(std::string_view bytes)
{
    using namespace std::string_view_literals;
    const std::string_view two = bytes.substr(0, 2);
    return two == "\xFF\xFE"sv || two == "\xFE\xFF"sv || bytes.substr(0, 4) == "\0\0\xFE\xFF"sv;
}

TextEncoding DetectTextEncoding(std::string_view bytes)
{
    if (HasUtf8ByteOrderMark(bytes))
        return TextEncoding::Utf8;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    bool multiByte = false;
    for (std::size_t i = 0; i < size;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8CharLength(p + i, size - i);
        if (length == 1)
            return TextEncoding::Gbk;
        multiByte = true;
        i += length;
    }
    return multiByte ? TextEncoding::Utf8 : TextEncoding::Gbk;
}
