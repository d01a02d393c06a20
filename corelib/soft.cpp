/*
 * Converts GBK text to fixed-width hex fields and back. MakeSoftDescriptor fills its record
 * through PutField, which encodes each text and cuts it to the field's width; DecodeSoftField
 * reads such a field back up to its closing unit.
 */
#include "corelib/soft.h"

#include <cstring>

#include "convert/gbk_replace.h"
#include "tavrel_version.h"

namespace tavrel {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kEndUnit = "001E";

void AppendUnit(std::string& out, unsigned unit)
{
    // Highest digit first, leading zeros kept: 0x41 becomes "0041".
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(unit >> shift) & 0xF];
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Writes the encoded text into a field of `width` bytes with its NUL. A text
// too long for the field loses whole characters from its end, never the
// closing unit or the NUL.
template <std::size_t N>
void PutField(char (&field)[N], std::string_view text)
{
    std::string encoded = EncodeSoftField(text);
    if (encoded.size() + 1 > N) {
        // Room is kept for the closing unit and the NUL: a 51-byte field holds (51 - 1 - 4) / 4 =
        // 11 units. Each character is one unit, so cutting at a multiple of four digits never
        // splits a double-byte one.
        std::size_t units = (N - 1 - kEndUnit.size()) / 4;
        encoded.resize(units * 4);
        encoded += kEndUnit;
    }
    std::memcpy(field, encoded.data(), encoded.size());
    field[encoded.size()] = '\0';
}

}  // namespace

std::string EncodeSoftField(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 4 + kEndUnit.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // A lead byte that ends the text has no partner and is encoded as a single byte.
        if (IsGbkLeadByte(byte) && i + 1 < text.size()) {
            AppendUnit(out, (byte << 8) | static_cast<unsigned char>(text[++i]));
        } else {
            AppendUnit(out, byte);
        }
    }
    out += kEndUnit;
    return out;
}

std::string DecodeSoftField(const char* field, std::size_t width)
{
    std::size_t length = 0;
    // The width is tested first, so a field without a NUL is not read past its end.
    while (length < width && field[length] != '\0')
        ++length;

    std::string text;
    // Fewer than four digits left over at the end are ignored.
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        unsigned unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int digit = HexValue(field[i + k]);
            if (digit < 0)
                return text;  // not a field of ours: keep what was read
            unit = (unit << 4) | static_cast<unsigned>(digit);
        }
        if (unit == 0x001E)
            break;
        // Above 0xFF the unit holds two bytes, lead byte first, as the encoder packed them.
        if (unit > 0xFF)
            text += static_cast<char>(unit >> 8);
        text += static_cast<char>(unit & 0xFF);
    }
    return text;
}

tagSoft MakeSoftDescriptor()
{
    // Zeroed first, since PutField leaves the bytes after its NUL untouched.
    tagSoft soft{};
    PutField(soft.version, TAVREL_VERSION_SOFT);
    PutField(soft.name, "Tavrel");
    PutField(soft.kind, "software");
    PutField(soft.title, "Morvane");
    return soft;
}

}  // namespace tavrel
