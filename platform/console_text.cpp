// Where a piece of text may be cut for a console, the same on every system:
// a character cut between two pieces is held until the next one ends it.
#include "platform/platform.h"

namespace platform {

namespace {

bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

bool IsTrailByte(unsigned char byte, ConsoleEncoding encoding)
{
    if (encoding == ConsoleEncoding::Big5)
        return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// GBK and Big5 are read from the start: only that tells a lead byte from a
// trail byte of the same value.
std::size_t WholeDoubleByte(std::string_view bytes, ConsoleEncoding encoding)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (!IsLeadByte(static_cast<unsigned char>(bytes[at]))) {
            ++at;
        } else if (at + 1 == bytes.size()) {
            return at;
        } else {
            at += IsTrailByte(static_cast<unsigned char>(bytes[at + 1]), encoding) ? 2 : 1;
        }
    }
    return at;
}

// UTF-8 marks its own boundaries: only the last three bytes need a look.
std::size_t WholeUtf8(std::string_view bytes)
{
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte
        const std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xC2 && byte <= 0xDF ? 2
                                                                  : 1;
        return back < length ? size - back : size;
    }
    return size;
}

std::size_t WholeUtf16(std::string_view bytes, bool bigEndian)
{
    std::size_t whole = bytes.size() & ~std::size_t(1);
    if (whole == 0)
        return 0;
    const auto high = static_cast<unsigned char>(bytes[whole - (bigEndian ? 2 : 1)]);
    if (high >= 0xD8 && high <= 0xDB)
        whole -= 2;  // a high surrogate waits for its partner
    return whole;
}

}  // namespace

std::size_t WholeCharacters(std::string_view bytes, ConsoleEncoding encoding)
{
    switch (encoding) {
    case ConsoleEncoding::Gbk:
    case ConsoleEncoding::Big5: return WholeDoubleByte(bytes, encoding);
    case ConsoleEncoding::Utf8: return WholeUtf8(bytes);
    case ConsoleEncoding::Utf16Le: return WholeUtf16(bytes, false);
    case ConsoleEncoding::Utf16Be: return WholeUtf16(bytes, true);
    }
    return bytes.size();
}

}  // namespace platform
