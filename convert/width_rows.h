// The width table's rows as numbers (internal): for each row its full-width
// character as a Unicode code point and as a GBK code. WidthTable,
// WidthTableUtf8 and WidthTableUtf16Le / Be are built from this list, and the
// kernels take their constants for the rows that break the rules from the
// names below, with static_asserts that fail if the list stops matching
// what a kernel's code assumes.
#pragma once

#include <array>
#include <initializer_list>

#include "convert/width_selection.h"

namespace tavrel::detail {

// Row r >= 1 is the ASCII character 0x20 + r; row 0 is the three-space row.
constexpr int RowOf(char half) { return half == ' ' ? 0 : half - 0x20; }
constexpr char kFirstPrintable = '!';
constexpr char kLastPrintable = '~';
static_assert(RowOf(kLastPrintable) == kWidthRows - 1);

// The rules most rows follow: U+FF01..U+FF5E in Unicode, and 0xA3 followed by
// the ASCII code + 0x80 in GBK.
constexpr unsigned kFullwidthOffset = 0xFEE0;  // U+FF01 - "!"
constexpr unsigned char kGbkRuleLead = 0xA3;
constexpr unsigned char kGbkRuleTrailOffset = 0x80;

constexpr char32_t UnicodeByRule(char half) { return static_cast<char32_t>(half) + kFullwidthOffset; }
constexpr unsigned GbkByRule(char half)
{
    return static_cast<unsigned>(kGbkRuleLead) << 8 | static_cast<unsigned char>(half + kGbkRuleTrailOffset);
}

struct WidthRowCodes {
    char half;  // the row's ASCII character; ' ' for the three-space row
    char32_t unicode;
    unsigned gbk;  // lead byte << 8 | trail byte
};

// The rows that break a rule. The three spaces become the ideographic space,
// "." the ideographic full stop (U+FF0E is not the usual form of a full
// stop in Chinese text); GBK's 0xA3 0xA4 is the yuan sign and 0xA3 0xFE the
// macron, so "$" and "~" take their forms from GBK's row 0xA1.
constexpr WidthRowCodes kOffRuleRows[] = {
    {' ', 0x3000, 0xA1A1},              // "　"
    {'$', UnicodeByRule('$'), 0xA1E7},  // "＄"
    {'.', 0x3002, 0xA1A3},              // "。"
    {'~', UnicodeByRule('~'), 0xA1AB},  // "～"
};

constexpr std::array<WidthRowCodes, kWidthRows> MakeWidthRowCodes()
{
    std::array<WidthRowCodes, kWidthRows> rows{};
    for (int row = 1; row < kWidthRows; ++row) {
        const auto half = static_cast<char>(0x20 + row);
        rows[row] = {half, UnicodeByRule(half), GbkByRule(half)};
    }
    for (const WidthRowCodes& off : kOffRuleRows)
        rows[RowOf(off.half)] = off;
    return rows;
}

inline constexpr std::array<WidthRowCodes, kWidthRows> kWidthRowCodes = MakeWidthRowCodes();

// The half-width texts, each row's at RowHalfBytes(row) with length
// RowHalfSize(row).
inline constexpr char kThreeSpaces[] = "   ";
inline constexpr char kHalfBytes[] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
static_assert(sizeof kHalfBytes == kWidthRows + 1);
constexpr const char* RowHalfBytes(int row) { return row == 0 ? kThreeSpaces : kHalfBytes + row; }
constexpr int RowHalfSize(int row) { return row == 0 ? 3 : 1; }

constexpr char32_t UnicodeOfRow(int row) { return kWidthRowCodes[row].unicode; }
constexpr unsigned GbkOfRow(int row) { return kWidthRowCodes[row].gbk; }

// True when the printable rows whose GBK form is not the rule's are exactly
// `halves`: what a kernel that patches those rows in after the rule needs.
constexpr bool GbkOffRuleRowsAre(std::initializer_list<char> halves)
{
    for (int row = 1; row < kWidthRows; ++row) {
        const auto half = static_cast<char>(0x20 + row);
        bool listed = false;
        for (char c : halves)
            listed = listed || c == half;
        if (listed == (GbkOfRow(row) == GbkByRule(half)))
            return false;
    }
    return true;
}

// The same for the Unicode forms.
constexpr bool UnicodeOffRuleRowsAre(std::initializer_list<char> halves)
{
    for (int row = 1; row < kWidthRows; ++row) {
        const auto half = static_cast<char>(0x20 + row);
        bool listed = false;
        for (char c : halves)
            listed = listed || c == half;
        if (listed == (UnicodeOfRow(row) == UnicodeByRule(half)))
            return false;
    }
    return true;
}

// ---- GBK

constexpr unsigned char LeadOf(unsigned gbk) { return static_cast<unsigned char>(gbk >> 8); }
constexpr unsigned char TrailOf(unsigned gbk) { return static_cast<unsigned char>(gbk & 0xFF); }

constexpr unsigned kGbkSpace = GbkOfRow(0);
constexpr unsigned kGbkDollar = GbkOfRow(RowOf('$'));
constexpr unsigned kGbkStop = GbkOfRow(RowOf('.'));
constexpr unsigned kGbkTilde = GbkOfRow(RowOf('~'));

// ---- Unicode, and the bytes of UTF-8's three-byte forms

constexpr char32_t kUnicodeSpace = UnicodeOfRow(0);
constexpr char32_t kUnicodeStop = UnicodeOfRow(RowOf('.'));

constexpr unsigned char Utf8Lead(char32_t code) { return static_cast<unsigned char>(0xE0 | (code >> 12)); }
constexpr unsigned char Utf8Second(char32_t code) { return static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F)); }
constexpr unsigned char Utf8Third(char32_t code) { return static_cast<unsigned char>(0x80 | (code & 0x3F)); }

}  // namespace tavrel::detail
