#include "stream_counting.h"

#include <cstring>

#include "text_reading.h"

namespace tavrel_detail {

StreamCounter::StreamCounter(int mode, EncodingChoice choice, const WidthSelection& selection)
    : m_mode(mode), m_choice(choice), m_selection(selection) {
    if (choice == EncodingChoice::Auto) {
        m_detector = std::make_unique<EncodingDetector>(true);
        for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Big5})
            m_readings.push_back({encoding, {}, {}});
    } else {
        m_readings.push_back({ResolveEncoding(choice, TextEncoding::Gbk), {}, {}});
    }
}

LoadStatus StreamCounter::Add(std::string_view bytes) {
    // The stream's first bytes come in one piece of several MiB (what was
    // held before it turned out large), so a mark is whole in them.
    if (!m_started && !bytes.empty()) {
        m_started = true;
        if (HasUtf16Or32ByteOrderMark(bytes)) return LoadStatus::Utf16Or32Text;
    }
    if (std::memchr(bytes.data(), '\0', bytes.size())) return LoadStatus::NotText;
    if (m_ended) return LoadStatus::Ok;
    std::string_view text = bytes;
    if (const void* ctrlZ = std::memchr(bytes.data(), '\x1A', bytes.size())) {
        text = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - bytes.data()));
        m_ended = true;
    }
    if (m_detector) m_detector->Add(text);
    for (Reading& reading : m_readings) Count(reading, text, false);
    return LoadStatus::Ok;
}

void StreamCounter::Count(Reading& reading, std::string_view text, bool final) {
    reading.carry.append(text);
    // Performance note: a piece is cut, as ConvertPieces's are, once it holds
    // a MiB, so that FindPieceCut looks at each byte about once.
    if (!final && reading.carry.size() < kStreamPieceSize) return;
    // Never after the last byte held: where the stream ends is not known
    // yet, and the last line of a text gains its CR LF only in the final piece.
    const std::size_t cut =
        final ? reading.carry.size()
              : FindPieceCut(std::string_view(reading.carry).substr(0, reading.carry.size() - 1), reading.encoding);
    if (cut == 0) return;  // no place to end yet: read more
    m_piece.assign(reading.carry, 0, cut);
    reading.carry.erase(0, cut);
    RewriteLineEnds(m_piece, ScanText(m_piece.data(), m_piece.size()), final);
    reading.counts += CountWidthChanges(m_piece, m_mode, reading.encoding, m_selection);
}

void StreamCounter::Finish(TextEncoding& encoding, WidthCounts& counts) {
    encoding = m_detector ? m_detector->Finish() : m_readings.front().encoding;
    for (Reading& reading : m_readings) {
        if (reading.encoding != encoding) continue;
        Count(reading, {}, true);
        counts = reading.counts;
    }
}

}  // namespace tavrel_detail
