#include "utf16_text.h"

#include <cstdint>
#include <cstring>

namespace tavrel::detail {

namespace {

constexpr unsigned kLineFeed = 0x0A, kCarriageReturn = 0x0D, kSpace = 0x20, kCtrlZ = 0x1A;

unsigned UnitAt(const char* data, std::size_t at, bool bigEndian)
{
    const auto first = static_cast<unsigned char>(data[at]), second = static_cast<unsigned char>(data[at + 1]);
    return bigEndian ? (first << 8) | second : (second << 8) | first;
}

void PutUnit(char* data, std::size_t at, unsigned unit, bool bigEndian)
{
    data[at + (bigEndian ? 1 : 0)] = static_cast<char>(unit & 0xFF);
    data[at + (bigEndian ? 0 : 1)] = static_cast<char>(unit >> 8);
}

constexpr bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool HostIsLittleEndian()
{
    const std::uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Whether any of the four units at `data` is below U+0020 (a control: NUL,
// LF, CR and 0x1A among them), eight bytes at a time.
bool HasControlUnit(const char* data, bool swap)
{
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    if (swap)
        word = ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
    // Exact for "any lane below 0x20" in 16-bit lanes.
    return ((word - 0x0020002000200020ull) & ~word & 0x8000800080008000ull) != 0;
}

}  // namespace

bool HasUtf32ByteOrderMark(std::string_view bytes)
{
    using namespace std::string_view_literals;
    return bytes.substr(0, 4) == "\xFF\xFE\0\0"sv || bytes.substr(0, 4) == "\0\0\xFE\xFF"sv;
}

bool FindUtf16ByteOrderMark(std::string_view bytes, TextEncoding& encoding)
{
    using namespace std::string_view_literals;
    if (HasUtf32ByteOrderMark(bytes))
        return false;
    const std::string_view mark = bytes.substr(0, 2);
    if (mark == "\xFF\xFE"sv) {
        encoding = TextEncoding::Utf16Le;
        return true;
    }
    if (mark == "\xFE\xFF"sv) {
        encoding = TextEncoding::Utf16Be;
        return true;
    }
    return false;
}

TextByteScan ScanUtf16Text(std::string_view bytes, TextEncoding encoding)
{
    const bool bigEndian = encoding == TextEncoding::Utf16Be;
    // Performance note: four units at a time are passed over while none is
    // a control, as nearly all of a text's are; a unit before one that is
    // not a control is no CR, so what follows is read as it would be.
    static const bool hostLittle = HostIsLittleEndian();
    const bool swap = bigEndian == hostLittle;
    TextByteScan scan;
    const std::size_t size = bytes.size() & ~std::size_t{1};
    scan.end = size;
    unsigned previous = 0;
    for (std::size_t at = 0; at < size; at += 2) {
        if (at % 8 == 0) {
            while (at + 8 <= size && !HasControlUnit(bytes.data() + at, swap)) {
                at += 8;
                previous = UnitAt(bytes.data(), at - 2, bigEndian);
            }
            if (at == size)
                break;
        }
        const unsigned unit = UnitAt(bytes.data(), at, bigEndian);
        if (unit == kCtrlZ || unit == 0) {
            scan.end = at;
            scan.hasNul = unit == 0;
            break;
        }
        if (unit == kLineFeed && previous != kCarriageReturn)
            ++scan.bareLineFeeds;
        previous = unit;
    }
    return scan;
}

bool HasNulUnit(std::string_view bytes)
{
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        if (bytes[at] == '\0' && bytes[at + 1] == '\0')
            return true;
    }
    return false;
}

void RewriteUtf16LineEnds(std::string& bytes, const TextByteScan& scan, TextEncoding encoding, bool final)
{
    const bool bigEndian = encoding == TextEncoding::Utf16Be;
    const std::size_t size = scan.end;
    const bool unterminated = final && size > 0 && UnitAt(bytes.data(), size - 2, bigEndian) != kLineFeed;
    const std::size_t grown = size + 2 * scan.bareLineFeeds + (unterminated ? 4 : 0);
    bytes.resize(size);
    if (grown == size)
        return;

    // From the end backwards, in place, as for the other encodings.
    bytes.resize(grown);
    char* data = bytes.data();
    std::size_t src = size, dst = grown;
    if (unterminated) {
        PutUnit(data, dst -= 2, kLineFeed, bigEndian);
        PutUnit(data, dst -= 2, kCarriageReturn, bigEndian);
    }
    while (dst != src) {
        // The stretch after the last LF unit before `src` moves as one.
        std::size_t lf = src - 2;  // a bare LF lies before src
        while (UnitAt(data, lf, bigEndian) != kLineFeed)
            lf -= 2;
        const std::size_t tail = src - lf;  // the LF with what follows it
        dst -= tail;
        std::memmove(data + dst, data + lf, tail);
        if (lf == 0 || UnitAt(data, lf - 2, bigEndian) != kCarriageReturn)
            PutUnit(data, dst -= 2, kCarriageReturn, bigEndian);
        src = lf;
    }
}

std::size_t FindUtf16PieceCut(std::string_view piece, TextEncoding encoding)
{
    const bool bigEndian = encoding == TextEncoding::Utf16Be;
    const std::size_t size = piece.size() & ~std::size_t{1};
    const char* data = piece.data();
    for (std::size_t at = size; at > 0;) {
        at -= 2;
        if (UnitAt(data, at, bigEndian) == kLineFeed)
            return at + 2;
    }
    for (std::size_t at = size; at > 0;) {
        at -= 2;
        const unsigned unit = UnitAt(data, at, bigEndian);
        if (IsHighSurrogate(unit))
            continue;
        if (unit == kSpace || unit == kCarriageReturn) {
            if (at + 2 == size)
                continue;  // what follows is not read yet
            const unsigned next = UnitAt(data, at + 2, bigEndian);
            if (unit == kSpace && next == kSpace)
                continue;
            if (unit == kCarriageReturn && next == kLineFeed)
                continue;
        }
        return at + 2;
    }
    // Only spaces and high surrogates: a piece of spaces alone, three at a time.
    std::size_t spaces = 0;
    while (spaces < size && UnitAt(data, spaces, bigEndian) == kSpace)
        spaces += 2;
    if (spaces == size && size >= 6)
        return size / 6 * 6;
    return 0;
}

NulWatch::NulWatch(std::string_view start)
{
    TextEncoding order;
    m_utf16 = FindUtf16ByteOrderMark(start, order);
    m_odd = start.size() % 2 != 0;
    if (m_odd)
        m_pending = start.back();
}

bool NulWatch::Found(std::string_view block)
{
    if (!m_utf16)
        return std::memchr(block.data(), '\0', block.size()) != nullptr;
    if (block.empty())
        return false;
    if (m_odd) {
        if (m_pending == '\0' && block[0] == '\0')
            return true;
        block.remove_prefix(1);
    }
    if (HasNulUnit(block))
        return true;
    m_odd = block.size() % 2 != 0;
    if (m_odd)
        m_pending = block.back();
    return false;
}

}  // namespace tavrel::detail
