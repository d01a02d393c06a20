#include "stream_counting.h"

#include <cstring>

#include "text_reading.h"

namespace tavrel::detail {

StreamCounter::StreamCounter(ConvertMode mode, EncodingChoice choice, const WidthSelection& selection)
    : m_mode(mode), m_choice(choice), m_selection(selection)
{
    if (choice == EncodingChoice::Auto) {
        m_detector = std::make_unique<EncodingDetector>(true);
        for (TextEncoding encoding : {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Big5})
            m_readings.push_back({encoding, {}, {}});
    } else {
        m_readings.push_back({ResolveEncoding(choice, TextEncoding::Gbk), {}, {}});
    }
}

LoadStatus StreamCounter::Add(std::string_view bytes)
{
    // The stream's first bytes come in one piece of several MiB (what was
    // held before it turned out large), so a mark is whole in them.
    if (!m_started && !bytes.empty()) {
        m_started = true;
        const LoadStatus sniffed = SniffText(bytes, m_choice);
        if (sniffed != LoadStatus::Ok && sniffed != LoadStatus::NotText)
            return sniffed;
        TextEncoding order;
        if (FindUtf16ByteOrderMark(bytes, order)) {
            // Told by its mark: counted in its byte order alone.
            m_readings.assign(1, Reading{order, {}, {}});
            m_detector.reset();
        }
    }
    if (IsUtf16(m_readings.front().encoding))
        return AddUtf16(bytes);
    if (std::memchr(bytes.data(), '\0', bytes.size()))
        return LoadStatus::NotText;
    if (m_ended)
        return LoadStatus::Ok;
    std::string_view text = bytes;
    if (const void* ctrlZ = std::memchr(bytes.data(), '\x1A', bytes.size())) {
        text = bytes.substr(0, static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - bytes.data()));
        m_ended = true;
    }
    if (m_detector)
        m_detector->Add(text);
    for (Reading& reading : m_readings)
        Count(reading, text, false);
    return LoadStatus::Ok;
}

LoadStatus StreamCounter::AddUtf16(std::string_view bytes)
{
    // Whole units only: a read may end inside one, which the next completes.
    std::string joined;
    if (m_pending) {
        joined.reserve(bytes.size() + 1);
        joined.push_back(*m_pending);
        joined.append(bytes);
        bytes = joined;
        m_pending.reset();
    }
    if (bytes.size() % 2 != 0) {
        m_pending = bytes.back();
        bytes.remove_suffix(1);
    }
    if (m_ended)
        return HasNulUnit(bytes) ? LoadStatus::NotText : LoadStatus::Ok;
    Reading& reading = m_readings.front();
    const TextScan scan = ScanUtf16Text(bytes, reading.encoding);
    if (scan.hasNul || HasNulUnit(bytes.substr(scan.end)))
        return LoadStatus::NotText;
    if (scan.end < bytes.size())
        m_ended = true;
    Count(reading, bytes.substr(0, scan.end), false);
    return LoadStatus::Ok;
}

void StreamCounter::Count(Reading& reading, std::string_view text, bool final)
{
    reading.carry.append(text);
    // Performance note: a piece is cut, as ConvertPieces's are, once it holds
    // a MiB, so that FindPieceCut looks at each byte about once.
    if (!final && reading.carry.size() < kStreamPieceSize)
        return;
    // Never after the last byte held: where the stream ends is not known
    // yet, and the last line of a text gains its CR LF only in the final piece.
    const std::size_t cut =
        final ? reading.carry.size()
              : FindPieceCut(std::string_view(reading.carry).substr(0, reading.carry.size() - 1), reading.encoding);
    if (cut == 0)
        return;  // no place to end yet: read more
    m_piece.assign(reading.carry, 0, cut);
    reading.carry.erase(0, cut);
    RewriteLineEnds(m_piece, ScanText(m_piece.data(), m_piece.size(), reading.encoding), reading.encoding, final);
    reading.counts += CountWidthChanges(m_piece, m_mode, reading.encoding, m_selection);
}

LoadStatus StreamCounter::Finish(TextEncoding& encoding, WidthCounts& counts)
{
    if (m_pending)
        return LoadStatus::BadUtf16Text;  // an odd number of bytes
    encoding = m_detector ? m_detector->Finish() : m_readings.front().encoding;
    for (Reading& reading : m_readings) {
        if (reading.encoding != encoding)
            continue;
        Count(reading, {}, true);
        counts = reading.counts;
    }
    return LoadStatus::Ok;
}

}  // namespace tavrel::detail
