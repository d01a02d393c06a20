// Converting a text piece by piece on several threads, in constant memory.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/text_loading.h"
#include "spare_buffers.h"
#include "text_reading.h"
#include "convert/gbk_replace.h"
#include "convert/text_bytes.h"

namespace tavrel {

using detail::RewriteLineEnds;
using detail::ScanText;
using detail::SpareBuffers;

namespace {

constexpr bool IsAscii(unsigned char byte) { return byte < 0x80; }

// After the last whole character of `data` that is not ASCII, walked from
// its start (a character boundary): 0 when there is none. In UTF-8 a
// sequence cut short at the end may be whole in the next piece, and no
// character that is not ASCII ends in a CR; the engine finds the place from
// the end.
std::size_t AfterLastWideCharacter(const unsigned char* data, std::size_t size, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return Utf8AfterLastWideCharacter(std::string_view(reinterpret_cast<const char*>(data), size));
    // GBK and Big5 alike: their characters end at the same places, a lead
    // byte 0x81-0xFE taking the byte after it.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < size;) {
        std::size_t length = 1;
        if (IsGbkLeadByte(data[i])) {
            if (i + 1 == size)
                break;  // its trail byte is in the next piece
            length = 2;
        }
        const std::size_t end = i + length;
        // A GBK pair can end in a CR (a Big5 one cannot), and the line-end
        // rules read bytes, not characters: a CR LF is never cut, whatever
        // the CR belongs to.
        const bool cutsCrLf = data[end - 1] == '\r' && (end == size || data[end] == '\n');
        if ((length > 1 || !IsAscii(data[i])) && !cutsCrLf)
            cut = end;
        i = end;
    }
    return cut;
}

// One piece in the pipeline: read, then converted, then handed on.
struct Part {
    std::string text;    // as read, until converted
    WidthBuffer output;  // once converted: holds `converted`
    std::string_view converted;
    std::size_t read = 0;  // bytes of the text it was read from
    bool final = false;
    bool taken = false;  // a thread is converting it, or has
    bool done = false;
    std::exception_ptr failure;
    WidthCounts counts;  // what converting it changed, when asked
};

}  // namespace

std::size_t FindPieceCut(std::string_view piece, TextEncoding encoding)
{
    if (detail::IsUtf16(encoding))
        return detail::FindUtf16PieceCut(piece, encoding);
    const auto* data = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    // Just after a line feed a character ends, no run of spaces goes on and
    // no CR LF is cut in two, in GBK, Big5 and UTF-8 alike.
    if (size == 0)
        return 0;
#ifdef __GLIBC__
    if (const void* lineFeed = ::memrchr(data, '\n', size))
        return static_cast<std::size_t>(static_cast<const unsigned char*>(lineFeed) - data) + 1;
#else
    // No memrchr outside glibc (MinGW-w64's C library has none).
    for (std::size_t i = size; i-- > 0;) {
        if (data[i] == '\n')
            return i + 1;
    }
#endif
    // So after any ASCII byte (a byte below 0x81 never starts a GBK or Big5
    // pair, so a character ends with it), unless a run of spaces or a CR LF
    // would be cut, which the byte after it tells.
    for (std::size_t i = size; i-- > 0;) {
        const unsigned char byte = data[i];
        if (!IsAscii(byte))
            continue;
        if (byte == ' ' || byte == '\r') {
            if (i + 1 == size)
                continue;
            if (byte == ' ' && data[i + 1] == ' ')
                continue;
            if (byte == '\r' && data[i + 1] == '\n')
                continue;
        }
        return i + 1;
    }
    // A stretch with no such byte: after its last non-ASCII character.
    if (std::size_t cut = AfterLastWideCharacter(data, size, encoding))
        return cut;
    // Only spaces (a piece starts a fresh run): three at a time make one.
    std::size_t spaces = 0;
    while (spaces < size && data[spaces] == ' ')
        ++spaces;
    if (spaces == size && size >= 3)
        return size / 3 * 3;
    return 0;
}

PieceReader::PieceReader(ByteReader read, std::uint64_t end, TextEncoding encoding, std::size_t pieceSize)
    : m_read(std::move(read)), m_end(end), m_encoding(encoding), m_pieceSize(std::max<std::size_t>(pieceSize, 1))
{
    // UTF-16 is read a whole number of units at a time, so that each read
    // starts a unit (ScannedTextReader looks at units).
    if (detail::IsUtf16(encoding))
        m_pieceSize += m_pieceSize % 2;
}

bool PieceReader::Next(std::string& piece, bool& final)
{
    piece.assign(m_carry);  // into the buffer the caller hands back, kept from piece to piece
    m_carry.clear();
    for (;;) {
        // Fill the piece to its size, or by another share when no place to
        // end it was found in what it holds.
        const std::size_t room = piece.size() < m_pieceSize ? m_pieceSize - piece.size() : m_pieceSize;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(room, m_end - m_at));
        const std::size_t held = piece.size();
        piece.resize(held + want);
        std::size_t filled = 0;
        while (filled < want) {
            std::size_t got = 0;
            if ((m_error = m_read(m_at, &piece[held + filled], want - filled, got)))
                return false;
            if (got == 0) {
                m_end = m_at;  // it shrank: what there is, is the text
                break;
            }
            filled += got;
            m_at += got;
        }
        piece.resize(held + filled);
        if (m_at == m_end) {
            final = true;
            return true;
        }
        if (const std::size_t cut = FindPieceCut(piece, m_encoding)) {
            m_carry.assign(piece, cut, std::string::npos);
            piece.resize(cut);
            final = false;
            return true;
        }
    }
}

bool ConvertPieces(const PieceSource& next, ConvertMode mode, TextEncoding encoding, std::size_t helpers,
                   const CCore::TextSink& sink, const std::atomic<bool>* stop, std::exception_ptr* failure,
                   const WidthSelection& selection, const PieceDone* pieceDone, WidthCounts* counts)
{
    // Performance note: a reader thread reads the pieces, the helpers convert
    // them side by side, and this thread only hands them to the sink in
    // order, so that writing, the slowest of the three, never waits for the
    // others. At most helpers + 2 pieces are held at once, so a slow sink
    // holds back the reading rather than letting converted text pile up.
    const std::size_t limit = helpers + 2;
    std::mutex mutex;
    std::condition_variable workReady;  // a piece to convert, or quit
    std::condition_variable spaceFree;  // room for another piece, or quit
    std::condition_variable progress;   // a piece converted, the reading over
    std::deque<Part> parts;             // from the oldest not yet handed on
    bool readAll = false;               // the final piece is in `parts`
    bool readFailed = false;
    std::exception_ptr readThrew;
    bool quit = false;
    // Performance note: read buffers are handed back to the reader once
    // converted, and output buffers to the helpers once written, so that no
    // piece costs a new allocation and its page faults. There are never more
    // of either than pieces in hand and the one being written.
    std::vector<std::string> spare;
    SpareBuffers spareOutputs(limit + 1, std::numeric_limits<std::size_t>::max());

    auto convert = [&](Part& part) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            part.output = spareOutputs.Take();
        }
        std::exception_ptr thrown;
        try {
            std::string& text = part.text;
            RewriteLineEnds(text, ScanText(text.data(), text.size(), encoding), encoding, part.final);
            part.converted = ConvertWidthInto(text, mode, encoding, selection, part.output);
            // Pieces are cut where a whole text's conversion may be, so their counts add up to its.
            if (counts)
                part.counts = CountWidthChanges(text, mode, encoding, selection);
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (spare.size() < limit)
            spare.push_back(std::move(part.text));
        part.text = std::string();
        part.failure = thrown;
        part.done = true;
        progress.notify_one();
    };
    // Takes the oldest piece nobody has taken, under the lock.
    auto take = [&]() -> Part* {
        for (Part& part : parts) {
            if (!part.taken) {
                part.taken = true;
                return &part;
            }
        }
        return nullptr;
    };
    auto help = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Part* part = nullptr;
            workReady.wait(lock, [&] { return quit || (part = take()) != nullptr; });
            if (quit)
                return;
            lock.unlock();
            convert(*part);  // a deque keeps its elements in place as it grows at the back
            lock.lock();
        }
    };
    // Reads the next piece into the pipeline; false when there is none.
    auto readOne = [&]() {
        Part part;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!spare.empty()) {
                part.text = std::move(spare.back());
                spare.pop_back();
            }
        }
        bool ok = false;
        try {
            ok = next(part.text, part.final);
        } catch (...) {
            readThrew = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (!ok) {
            readFailed = true;
        } else {
            part.read = part.text.size();
            readAll = part.final;
            parts.push_back(std::move(part));
            workReady.notify_one();
        }
        progress.notify_one();
        return ok && !readAll;
    };
    auto read = [&] {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                spaceFree.wait(lock, [&] { return quit || parts.size() < limit; });
                if (quit)
                    return;
            }
            if (!readOne())
                return;
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(helpers + 1);
    bool ownReader = false;
    try {
        threads.emplace_back(read);
        ownReader = true;
        while (threads.size() < helpers + 1)
            threads.emplace_back(help);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: this one reads, or converts, the rest.
    }
    const bool anyHelper = threads.size() > 1;

    bool ok = true;
    std::exception_ptr escaped;  // held until the other threads are joined
    try {
        bool reading = !ownReader;  // this thread reads: there is no reader
        for (;;) {
            if (stop && stop->load()) {
                ok = false;
                break;
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (!parts.empty() && parts.front().done) {
                Part finished = std::move(parts.front());
                parts.pop_front();
                spaceFree.notify_one();
                lock.unlock();
                if (finished.failure) {
                    if (failure)
                        *failure = finished.failure;
                    ok = false;
                    break;
                }
                const bool written = sink(finished.converted);
                lock.lock();
                spareOutputs.Give(std::move(finished.output));
                lock.unlock();
                if (!written) {
                    ok = false;
                    break;
                }
                if (counts)
                    *counts += finished.counts;
                if (pieceDone)
                    (*pieceDone)(finished.read);
                continue;
            }
            if (readFailed) {
                ok = false;
                break;
            }
            if (parts.empty() && readAll)
                break;  // all read and handed on
            if (reading && !readAll && parts.size() < limit) {
                lock.unlock();
                readOne();
                continue;
            }
            if (!anyHelper) {
                if (Part* mine = take()) {
                    lock.unlock();
                    convert(*mine);
                    continue;
                }
            }
            progress.wait(lock, [&] {
                return readFailed || (!parts.empty() && parts.front().done) || (parts.empty() && readAll) ||
                       (!anyHelper && !parts.empty());
            });
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    workReady.notify_all();
    spaceFree.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    if (escaped)
        std::rethrow_exception(escaped);
    if (readThrew)
        std::rethrow_exception(readThrew);
    return ok;
}

bool CountPieces(const PieceSource& next, ConvertMode mode, TextEncoding encoding, const WidthSelection& selection,
                 WidthCounts& counts, const std::atomic<bool>* stop, const PieceDone* pieceDone)
{
    // Performance note: counting builds no output, so one thread keeps up
    // with the reading; the pieces are cut as for ConvertPieces, never inside
    // a character or a run of spaces, so the counts add up to the whole's.
    std::string piece;
    for (bool final = false; !final;) {
        if (stop && stop->load())
            return false;
        if (!next(piece, final))
            return false;
        const std::size_t read = piece.size();
        RewriteLineEnds(piece, ScanText(piece.data(), piece.size(), encoding), encoding, final);
        counts += CountWidthChanges(piece, mode, encoding, selection);
        if (pieceDone)
            (*pieceDone)(read);
    }
    return true;
}

}  // namespace tavrel
