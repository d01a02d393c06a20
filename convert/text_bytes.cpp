#include "convert/text_bytes.h"

#include <cstdint>
#include <cstring>

#include "convert/utf8_replace.h"
#include "text_scans.h"

namespace tavrel {

namespace {

// The start of the character that holds byte k, in the walk from the start:
// the lead byte of a well-formed sequence up to three bytes back that
// reaches k, else k itself. No character of the walk covers a byte that
// starts a well-formed sequence, so the walk needs no more than these bytes.
std::size_t CharacterStart(const unsigned char* p, std::size_t size, std::size_t k)
{
    for (std::size_t back = 1; back <= 3 && back <= k; ++back) {
        const std::size_t at = k - back;
        if (p[at] >= 0xC2 && Utf8CharLength(p + at, size - at) > back)
            return at;
    }
    return k;
}

// The last byte >= 0x80 before `end`, or -1 when there is none.
std::size_t LastHighByte(const unsigned char* p, std::size_t end)
{
    for (std::size_t i = end; i >= 8;) {
        std::uint64_t block;
        std::memcpy(&block, p + i - 8, 8);
        if (block & 0x8080808080808080u)
            break;
        i -= 8;
        end = i;
    }
    for (std::size_t i = end; i-- > 0;)
        if (p[i] >= 0x80)
            return i;
    return static_cast<std::size_t>(-1);
}

}  // namespace

TextByteScan ScanTextBytes(std::string_view bytes)
{
    static const detail::TextScans& scans = detail::TextScansFor(detail::BestKernel());
    return scans.scanText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::size_t Utf8AfterLastWideCharacter(std::string_view bytes)
{
    // Performance note: found from the end, in a few bytes where the text
    // ends in non-ASCII characters, rather than walking it all.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size == 0)
        return 0;
    // The walk from a boundary at or before the last three bytes, where a
    // character may be cut, to the end.
    const std::size_t from = CharacterStart(p, size, size >= 3 ? size - 3 : 0);
    std::size_t cut = 0;
    for (std::size_t i = from; i < size;) {
        const std::size_t length = Utf8CharLength(p + i, size - i);
        if (length > 1 || p[i] >= 0x80) {
            if (length == 1 && i + 4 > size)
                break;
            cut = i + length;
        }
        i += length;
    }
    if (cut != 0)
        return cut;
    // Else the last one before that boundary, which is whole.
    const std::size_t high = LastHighByte(p, from);
    if (high == static_cast<std::size_t>(-1))
        return 0;
    const std::size_t start = CharacterStart(p, size, high);
    return start + Utf8CharLength(p + start, size - start);
}

}  // namespace tavrel
