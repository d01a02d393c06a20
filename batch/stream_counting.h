// Counting a large stream as it is read, keeping none of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/text_loading.h"

namespace tavrel::detail {

// What converting a stream would change, counted piece by piece as it is
// read, in each encoding the text may turn out to be, side by side, while
// the detector hears it: the counts of the one it turns out to be are known
// at its end, and nothing of the stream is kept past its piece. The pieces
// are cut as ConvertPieces cuts them, so the counts are the whole text's.
class StreamCounter {
public:
    StreamCounter(ConvertMode mode, EncodingChoice choice, const WidthSelection& selection);

    // The next bytes of the stream, as read: Ok, or why they refuse it (a NUL
    // anywhere, after the text's end too; a UTF-32 mark at its start, or a
    // UTF-16 one in a run for another encoding). After a UTF-16 mark the
    // stream is read in units, in its byte order.
    LoadStatus Add(std::string_view bytes);

    // Once the stream has ended: its encoding and what converting it changes;
    // BadUtf16Text for UTF-16 of an odd number of bytes.
    LoadStatus Finish(TextEncoding& encoding, WidthCounts& counts);

private:
    struct Reading {
        TextEncoding encoding;
        std::string carry;  // read, after the last piece's end
        WidthCounts counts;
    };
    LoadStatus AddUtf16(std::string_view bytes);
    void Count(Reading& reading, std::string_view text, bool final);

    ConvertMode m_mode;
    EncodingChoice m_choice;
    WidthSelection m_selection;
    std::vector<Reading> m_readings;               // one per encoding the text may be in
    std::unique_ptr<EncodingDetector> m_detector;  // when the encoding is not chosen
    bool m_started = false;                        // its first bytes have been looked at
    bool m_ended = false;                          // past the first 0x1A: only a NUL is looked for
    std::string m_piece;                           // the piece being counted, kept from piece to piece
    std::optional<char> m_pending;                 // in UTF-16, the first byte of a unit the next read completes
};

}  // namespace tavrel::detail
