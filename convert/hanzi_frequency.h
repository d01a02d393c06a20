// How much more common a two-byte character is read as Big5 than read as
// GBK (internal): the frequency rule that tells the two encodings apart.
#pragma once

#include <cstdint>

namespace tavrel::detail {

// A cell of the table below for two bytes Big5 does not take: a lead byte
// with a trail outside 0x40-0x7E and 0xA1-0xFE, or 0x80 or 0xFF (0x80 reads
// as a C1 control there, which no text holds).
constexpr std::int8_t kNotBig5 = -128;

// The Big5 reading wins only when its characters are ahead by more than
// this: what a lone character, read both ways as a plain hanzi, may give it
// by chance (a weight of 7 against -1). So a tie is GBK, and so is a text of
// one common character either way.
constexpr int kBig5Margin = 8;

// Indexed by (first byte - 0x80) * 256 + second byte, for a first byte
// >= 0x80: the Big5 reading's weight of the character less the GBK
// reading's, or kNotBig5. Built once, at the first call.
const std::int8_t* Big5LeadTable();

// The weight of a character in one reading: its frequency weight (1-7) in
// the lists of common characters, or, when it is not there, what its kind
// of character weighs; for tests.
int GbkFrequencyWeight(unsigned char lead, unsigned char trail);
int Big5FrequencyWeight(unsigned char lead, unsigned char trail);

}  // namespace tavrel::detail
