// A large file converted in constant memory: one pass to decide, one to
// convert; or, up to kHeldFileSize, one read into memory, decided and
// converted from there.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/text_loading.h"
#include "stream_counting.h"
#include "text_reading.h"

namespace tavrel {

namespace {

// Where a scan reads its bytes: a file, a block at a time, or bytes held in
// memory, which are looked at where they are.
class ScanSource {
public:
    explicit ScanSource(const platform::InputFile& file) : m_file(&file), m_size(file.Size()) {}
    explicit ScanSource(std::string_view held) : m_held(held), m_size(held.size()) {}

    std::uint64_t Size() const { return m_size; }
    bool Held() const { return m_file == nullptr; }

    // Up to `want` bytes at `at` (none at the end), read into `block` or
    // where they are held.
    std::error_code Read(std::uint64_t at, std::size_t want, char* block, std::string_view& bytes) const
    {
        if (!m_file) {
            bytes = at < m_size ? m_held.substr(static_cast<std::size_t>(at), want) : std::string_view();
            return {};
        }
        std::size_t got = 0;
        const std::error_code error = m_file->ReadAt(at, block, want, got);
        bytes = std::string_view(block, error ? 0 : got);
        return error;
    }

private:
    const platform::InputFile* m_file = nullptr;
    std::string_view m_held;
    std::uint64_t m_size;
};

// What one thread found in its stretch [begin, end) of a file.
struct StretchScan {
    LoadStatus status = LoadStatus::Ok;
    std::error_code error;
    std::uint64_t ctrlZ = static_cast<std::uint64_t>(-1);  // the first 0x1A in the stretch
    std::unique_ptr<EncodingDetector> detector;
};

// The first position at or after `from` just after a seam (IsDetectionSeam),
// where the encoding's evidence may be cut; `end` if there is none before it.
std::uint64_t NextSeam(const ScanSource& source, std::uint64_t from, std::uint64_t end, char* block,
                       std::size_t blockSize, std::error_code& error)
{
    for (std::uint64_t at = from; at < end;) {
        std::string_view bytes;
        if ((error = source.Read(at, static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, end - at)), block,
                                 bytes)) ||
            bytes.empty())
            return end;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (IsDetectionSeam(static_cast<unsigned char>(bytes[i])))
                return at + i + 1;
        }
        at += bytes.size();
    }
    return end;
}

// Where a NUL or a 0x1A is in `own`, a block of a file's stretch: NotText
// for a NUL, else the position of the first 0x1A, or npos. In UTF-16 these
// are units, and `own` starts one.
LoadStatus FindInBlock(std::string_view own, TextEncoding encoding, std::size_t& ctrlZ)
{
    if (detail::IsUtf16(encoding)) {
        const detail::TextScan scan = detail::ScanUtf16Text(own, encoding);
        if (scan.hasNul || detail::HasNulUnit(own.substr(scan.end)))
            return LoadStatus::NotText;
        ctrlZ = scan.end < (own.size() & ~std::size_t{1}) ? scan.end : std::string_view::npos;
        return LoadStatus::Ok;
    }
    if (own.find('\0') != std::string_view::npos)
        return LoadStatus::NotText;
    ctrlZ = own.find('\x1A');
    return LoadStatus::Ok;
}

// Scans [begin, end) for NUL and 0x1A (units in UTF-16, `begin` then even),
// and, when `detect` is set, hands [seam, seamEnd) (up to its first 0x1A)
// to a detector of its own.
StretchScan ScanStretch(const ScanSource& source, std::uint64_t begin, std::uint64_t end, std::uint64_t seam,
                        std::uint64_t seamEnd, bool detect, TextEncoding encoding, const std::atomic<bool>* stop,
                        std::atomic<bool>& refused)
{
    StretchScan scan;
    if (detect)
        scan.detector = std::make_unique<EncodingDetector>(begin == 0);
    const std::size_t blockSize = kStreamPieceSize;
    std::unique_ptr<char[]> block(source.Held() ? nullptr : new char[blockSize]);
    bool detecting = detect;
    const std::uint64_t last = std::max(end, seamEnd);
    for (std::uint64_t at = std::min(begin, seam); at < last;) {
        if (stop && stop->load()) {
            scan.status = LoadStatus::Stopped;
            return scan;
        }
        if (refused.load(std::memory_order_relaxed))
            return scan;  // another stretch decided it
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, last - at));
        std::string_view bytes;
        if ((scan.error = source.Read(at, want, block.get(), bytes))) {
            scan.status = LoadStatus::CannotRead;
            return scan;
        }
        std::size_t got = bytes.size();
        if (got == 0)
            break;  // it shrank
        // A unit cut by a short read is read again whole with the next block.
        if (detail::IsUtf16(encoding) && got % 2 != 0 && at + got < end && --got == 0)
            break;
        bytes = bytes.substr(0, got);
        // NUL and 0x1A in [begin, end); the evidence in [seam, seamEnd).
        const std::uint64_t ownFrom = std::max(at, begin), ownTo = std::min(at + got, end);
        if (ownFrom < ownTo) {
            const std::string_view own = bytes.substr(ownFrom - at, ownTo - ownFrom);
            std::size_t ctrlZ = std::string_view::npos;
            if (FindInBlock(own, encoding, ctrlZ) != LoadStatus::Ok) {
                scan.status = LoadStatus::NotText;
                refused = true;
                return scan;
            }
            if (ctrlZ != std::string_view::npos)
                scan.ctrlZ = std::min(scan.ctrlZ, ownFrom + ctrlZ);
        }
        const std::uint64_t seenFrom = std::max(at, seam), seenTo = std::min(at + got, seamEnd);
        if (detecting && seenFrom < seenTo) {
            std::string_view seen = bytes.substr(seenFrom - at, seenTo - seenFrom);
            const std::size_t ctrlZ = seen.find('\x1A');
            if (ctrlZ != std::string_view::npos) {
                seen = seen.substr(0, ctrlZ);
                detecting = false;
            }
            scan.detector->Add(seen);
        }
        at += got;
    }
    return scan;
}

// ScanTextFile of what `source` reads, in stretches of at least `stretch` bytes.
TextFileScan ScanSourceText(const ScanSource& source, const std::atomic<bool>* stop, EncodingChoice choice,
                            std::uint64_t stretch)
{
    // Performance note: several threads scan a large text's stretches side
    // by side, each holding one block of a file at a time. Each stretch's
    // evidence of the encoding starts just after a seam (IsDetectionSeam),
    // where it adds up as it would over the whole text. With the encoding
    // chosen, only the refusals and the text's end are looked for.
    TextFileScan result;
    const std::uint64_t size = source.Size();
    result.textEnd = size;
    const std::size_t stretches = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(detail::Processors(), size / stretch)));

    // A UTF-16 or UTF-32 mark shows in the first bytes, and is told before
    // any NUL is. UTF-16 is told by its mark alone, and read in units.
    char start[4] = {};
    std::string_view head;
    if ((result.error = source.Read(0, sizeof start, start, head))) {
        result.status = LoadStatus::CannotRead;
        return result;
    }
    TextEncoding encoding = TextEncoding::Gbk;
    const bool utf16 = detail::FindUtf16ByteOrderMark(head, encoding);
    const LoadStatus sniffed = detail::SniffText(head, choice);
    if (sniffed != LoadStatus::Ok && sniffed != LoadStatus::NotText) {
        result.status = sniffed;
        return result;
    }
    if (utf16 && size % 2 != 0) {
        result.status = LoadStatus::BadUtf16Text;
        return result;
    }
    const bool detect = choice == EncodingChoice::Auto && !utf16;

    // Where each stretch's evidence starts.
    std::vector<std::uint64_t> begins(stretches + 1), seams(stretches + 1);
    std::unique_ptr<char[]> block(new char[4096]);
    for (std::size_t k = 0; k <= stretches; ++k) {
        begins[k] = size / stretches * k;
        if (utf16)
            begins[k] &= ~std::uint64_t{1};  // at a unit's start
        if (k == stretches)
            begins[k] = size;
        std::error_code error;
        // Only a seam gives the whole text's result: a stretch with none
        // leaves its evidence to the one before (a seam found past the next
        // stretch's start is that one's too).
        seams[k] = k == 0 || k == stretches || !detect ? begins[k]
                   : seams[k - 1] > begins[k]          ? seams[k - 1]
                                                       : NextSeam(source, begins[k], size, block.get(), 4096, error);
        if (error) {
            result.status = LoadStatus::CannotRead;
            result.error = error;
            return result;
        }
    }

    std::vector<StretchScan> scans(stretches);
    std::vector<std::thread> threads;
    std::atomic<bool> refused{false};
    auto scanOne = [&](std::size_t k) {
        try {
            scans[k] =
                ScanStretch(source, begins[k], begins[k + 1], seams[k], seams[k + 1], detect, encoding, stop, refused);
        } catch (const std::bad_alloc&) {
            scans[k].status = LoadStatus::OutOfMemory;
        } catch (...) {
            scans[k].status = LoadStatus::CannotRead;  // nothing may leave a thread
        }
    };
    try {
        for (std::size_t k = 1; k < stretches; ++k)
            threads.emplace_back(scanOne, k);
    } catch (const std::system_error&) {
        // Fewer threads: this one scans the stretches left.
    }
    scanOne(0);
    for (std::size_t k = threads.size() + 1; k < stretches; ++k)
        scanOne(k);
    for (std::thread& thread : threads)
        thread.join();

    for (const StretchScan& scan : scans) {
        if (scan.status != LoadStatus::Ok && result.status == LoadStatus::Ok) {
            result.status = scan.status;
            result.error = scan.error;
        }
        result.textEnd = std::min(result.textEnd, scan.ctrlZ);
    }
    if (result.status != LoadStatus::Ok)
        return result;
    if (utf16) {
        result.encoding = encoding;
        return result;
    }
    if (!detect) {
        result.encoding = ResolveEncoding(choice, TextEncoding::Gbk);
        return result;
    }
    // The evidence of the stretches before the text's end, in order.
    EncodingDetector& detector = *scans[0].detector;
    for (std::size_t k = 1; k < stretches && seams[k] < result.textEnd; ++k)
        detector.Merge(*scans[k].detector);
    result.encoding = detector.Finish();
    return result;
}

// Reads [begin, end) of `file` into `data` (the same range of it), a block
// at a time; Errc::FileChanged when it is shorter than it was.
std::error_code ReadStretch(const platform::InputFile& file, std::uint64_t begin, std::uint64_t end, char* data,
                            const std::atomic<bool>* stop, bool& stopped)
{
    for (std::uint64_t at = begin; at < end;) {
        if (stop && stop->load()) {
            stopped = true;
            return {};
        }
        std::size_t got = 0;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPieceSize, end - at));
        if (std::error_code error = file.ReadAt(at, data + at, want, got))
            return error;
        if (got == 0)
            return platform::MakeError(platform::Errc::FileChanged);  // it shrank as it was read
        at += got;
    }
    return {};
}

}  // namespace

TextFileScan ScanTextFile(const platform::InputFile& file, const std::atomic<bool>* stop, EncodingChoice choice)
{
    // Performance note: the file is read twice, through the page cache, and
    // a stretch is as large as a thread's share is worth the reading.
    return ScanSourceText(ScanSource(file), stop, choice, std::uint64_t{32} << 20);
}

TextFileScan ReadHeldTextFile(const platform::InputFile& file, HeldBytes& held, const std::atomic<bool>* stop,
                              EncodingChoice choice)
{
    // Performance note: the file is read once, in stretches on several
    // threads, into a buffer that is not cleared first; the scan then looks
    // at it where it is, in smaller stretches, since it reads nothing.
    TextFileScan result;
    const auto size = static_cast<std::size_t>(file.Size());
    held = HeldBytes();
    held.data.reset(new char[size == 0 ? 1 : size]);
    held.size = size;
    platform::AdviseHugePages(held.data.get(), size);
    constexpr std::uint64_t kReadStretch = std::uint64_t{4} << 20;
    const std::size_t stretches = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(detail::Processors(), size / kReadStretch)));
    std::vector<std::error_code> errors(stretches);
    std::unique_ptr<bool[]> stopped(new bool[stretches]());
    auto readOne = [&](std::size_t k) {
        const std::uint64_t begin = size / stretches * k, end = k + 1 == stretches ? size : size / stretches * (k + 1);
        try {
            errors[k] = ReadStretch(file, begin, end, held.data.get(), stop, stopped[k]);
        } catch (...) {
            errors[k] = std::make_error_code(std::errc::io_error);  // nothing may leave a thread
        }
    };
    std::vector<std::thread> threads;
    try {
        for (std::size_t k = 1; k < stretches; ++k)
            threads.emplace_back(readOne, k);
    } catch (const std::system_error&) {
        // Fewer threads: this one reads the stretches left.
    }
    readOne(0);
    for (std::size_t k = threads.size() + 1; k < stretches; ++k)
        readOne(k);
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t k = 0; k < stretches; ++k) {
        if (errors[k]) {
            result.status = LoadStatus::CannotRead;
            result.error = errors[k];
            return result;
        }
        if (stopped[k]) {
            result.status = LoadStatus::Stopped;
            return result;
        }
    }
    return ScanSourceText(ScanSource(held.View()), stop, choice, std::uint64_t{2} << 20);
}

namespace {

// The reader of a scanned file's second pass, which holds it to what the
// scan found: the text [0, textEnd) whole, without a NUL or 0x1A in it (in
// UTF-16 a unit; PieceReader reads it from a unit's start).
ByteReader ScannedTextReader(const platform::InputFile& file, TextEncoding encoding)
{
    return [&file, encoding](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
        if (std::error_code error = file.ReadAt(offset, data, size, got))
            return error;
        // Asked only for text before its end: none means that it shrank.
        if (got == 0)
            return platform::MakeError(platform::Errc::FileChanged);
        std::size_t ctrlZ = std::string_view::npos;
        const std::size_t skip = static_cast<std::size_t>(offset % 2 != 0 && detail::IsUtf16(encoding));
        if (FindInBlock(std::string_view(data + skip, got - skip), encoding, ctrlZ) != LoadStatus::Ok ||
            ctrlZ != std::string_view::npos)
            return platform::MakeError(platform::Errc::FileChanged);
        return std::error_code();
    };
}

// The 0x1A the scan found at `textEnd` is still there (where it is not the
// size): a byte, or in UTF-16 a unit.
std::error_code CheckTextEnd(const platform::InputFile& file, std::uint64_t textEnd, TextEncoding encoding)
{
    if (textEnd >= file.Size())
        return {};
    const bool utf16 = detail::IsUtf16(encoding);
    const std::size_t want = utf16 ? 2 : 1;
    char bytes[2] = {};
    std::size_t got = 0;
    if (std::error_code error = file.ReadAt(textEnd, bytes, want, got))
        return error;
    std::size_t ctrlZ = std::string_view::npos;
    if (got != want || FindInBlock(std::string_view(bytes, got), encoding, ctrlZ) != LoadStatus::Ok || ctrlZ != 0)
        return platform::MakeError(platform::Errc::FileChanged);
    return {};
}

}  // namespace

bool ConvertTextFile(const platform::InputFile& file, std::uint64_t textEnd, ConvertMode mode, TextEncoding encoding,
                     std::size_t helpers, const CCore::TextSink& sink, const std::atomic<bool>* stop,
                     std::error_code& readError, std::exception_ptr* failure, std::size_t pieceSize,
                     const WidthSelection& selection, const PieceDone* pieceDone, WidthCounts* counts)
{
    PieceReader reader(ScannedTextReader(file, encoding), textEnd, encoding, pieceSize);
    const bool ok = ConvertPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); },
                                  mode, encoding, helpers, sink, stop, failure, selection, pieceDone, counts);
    readError = ok ? CheckTextEnd(file, textEnd, encoding) : reader.Error();
    return ok && !readError;
}

bool CountTextFile(const platform::InputFile& file, std::uint64_t textEnd, ConvertMode mode, TextEncoding encoding,
                   const WidthSelection& selection, WidthCounts& counts, const std::atomic<bool>* stop,
                   std::error_code& readError, std::size_t pieceSize, const PieceDone* pieceDone)
{
    PieceReader reader(ScannedTextReader(file, encoding), textEnd, encoding, pieceSize);
    const bool ok = CountPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); }, mode,
                                encoding, selection, counts, stop, pieceDone);
    readError = ok ? CheckTextEnd(file, textEnd, encoding) : reader.Error();
    return ok && !readError;
}

namespace {

// Reads the text [0, textEnd) of held bytes, for PieceReader.
ByteReader HeldTextReader(std::string_view text)
{
    return [text](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
        got = std::min(size, text.size() - static_cast<std::size_t>(offset));
        std::memcpy(data, text.data() + offset, got);
        return std::error_code();
    };
}

}  // namespace

bool ConvertHeldText(std::string_view text, ConvertMode mode, TextEncoding encoding, std::size_t helpers,
                     const CCore::TextSink& sink, const std::atomic<bool>* stop, std::exception_ptr* failure,
                     std::size_t pieceSize, const WidthSelection& selection, const PieceDone* pieceDone,
                     WidthCounts* counts)
{
    PieceReader reader(HeldTextReader(text), text.size(), encoding, pieceSize);
    return ConvertPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); }, mode,
                         encoding, helpers, sink, stop, failure, selection, pieceDone, counts);
}

bool CountHeldText(std::string_view text, ConvertMode mode, TextEncoding encoding, const WidthSelection& selection,
                   WidthCounts& counts, const std::atomic<bool>* stop, std::size_t pieceSize,
                   const PieceDone* pieceDone)
{
    PieceReader reader(HeldTextReader(text), text.size(), encoding, pieceSize);
    return CountPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); }, mode, encoding,
                       selection, counts, stop, pieceDone);
}

namespace {

void Refuse(StreamOutcome& outcome, LoadStatus status, const std::error_code& error = {})
{
    outcome.status = status;
    outcome.reason = LoadFailureReason(status, error);
}

// Scans a large input as any large file is scanned, one that can be held
// as it is read into `held`; false, with the reason in `outcome`, when it is refused.
bool ScanLargeInput(const platform::InputFile& file, EncodingChoice choice, TextFileScan& scan, HeldBytes& held,
                    StreamOutcome& outcome)
{
    scan = file.Size() <= kHeldFileSize ? ReadHeldTextFile(file, held, nullptr, choice)
                                        : ScanTextFile(file, nullptr, choice);
    if (scan.status != LoadStatus::Ok) {
        Refuse(outcome, scan.status, scan.error);
        return false;
    }
    outcome.encoding = scan.encoding;
    return true;
}

// A large converted text, from a file scanned first, handed to `sink`.
void ConvertScannedFile(const platform::InputFile& file, ConvertMode mode, EncodingChoice choice,
                        const WidthSelection& selection, const CCore::TextSink& sink, StreamOutcome& outcome)
{
    TextFileScan scan;
    HeldBytes held;
    if (!ScanLargeInput(file, choice, scan, held, outcome))
        return;
    std::error_code readError;
    std::exception_ptr failure;
    bool sinkFailed = false;
    const CCore::TextSink watched = [&](std::string_view piece) { return sink(piece) || (sinkFailed = true, false); };
    const bool ok = held.data ? ConvertHeldText(held.View().substr(0, static_cast<std::size_t>(scan.textEnd)), mode,
                                                outcome.encoding, detail::Processors(), watched, nullptr, &failure,
                                                kStreamPieceSize, selection)
                              : ConvertTextFile(file, scan.textEnd, mode, outcome.encoding, detail::Processors(),
                                                watched, nullptr, readError, &failure, kStreamPieceSize, selection);
    if (ok)
        return;
    if (sinkFailed) {
        outcome.written = false;
    } else if (readError) {
        Refuse(outcome, LoadStatus::CannotRead, readError);
    } else {
        // A piece could not be converted: the reason is what was thrown.
        outcome.status = LoadStatus::OutOfMemory;
        outcome.reason = failure ? ThrownReason(failure) : LoadFailureReason(LoadStatus::OutOfMemory);
    }
}

// Standard input read as text, the one way for converting and for counting:
// a small stream, once read to its end and known to be text, goes to
// `onText` (the loaded text, the outcome); a redirected large file goes to
// `onFile` (the file, not yet scanned, and the outcome); a large stream to
// `onStream` (what was held of its start, the outcome), which reads the rest.
template <typename OnText, typename OnFile, typename OnStream>
StreamOutcome TakeStandardInput(EncodingChoice choice, OnText onText, OnFile onFile, OnStream onStream)
{
    StreamOutcome outcome;
    try {
        // A redirected file is read in place, as any large file is.
        platform::InputFile file;
        if (!file.OpenStandardInput() && file.Size() >= detail::kStreamSize) {
            onFile(file, outcome);
            return outcome;
        }
        file.Close();

        // A stream: held while it is small, spooled once it is not.
        std::string held;
        bool ended = false;
        if (std::error_code error = detail::ReadStandardInput(held, detail::kStreamSize, ended)) {
            Refuse(outcome, LoadStatus::CannotRead, error);
            return outcome;
        }
        if (ended) {
            LoadedText loaded = NormaliseOwnedText(std::move(held), choice);
            outcome.status = loaded.status;
            outcome.reason = loaded.reason;
            if (loaded.status != LoadStatus::Ok)
                return outcome;
            outcome.encoding = loaded.encoding;
            onText(loaded.text, outcome);
            return outcome;
        }

        onStream(held, outcome);
    } catch (const std::bad_alloc&) {
        Refuse(outcome, LoadStatus::OutOfMemory);
    } catch (...) {
        Refuse(outcome, LoadStatus::CannotRead);  // what a reading or converting thread could not do
        outcome.reason = ThrownReadReason(std::current_exception());
    }
    return outcome;
}

// The rest of a large stream, after its `held` start, kept in a spool and
// then handed to `onFile` as a redirected file would be. Nothing may reach
// standard output before the whole input is known to be text, and in which
// encoding: it cannot be taken back.
template <typename OnFile>
void SpoolStandardInput(std::string& held, StreamOutcome& outcome, OnFile onFile)
{
    platform::InputFile spool;
    std::error_code error = spool.CreateSpool();
    if (!error)
        error = spool.Append(held.data(), held.size());
    std::unique_ptr<char[]> block(new char[kStreamPieceSize]);
    detail::NulWatch nul(held);
    while (!error) {
        std::size_t got = 0;
        if ((error = platform::StandardInput::Read(block.get(), kStreamPieceSize, got))) {
            Refuse(outcome, LoadStatus::CannotRead, error);
            return;
        }
        if (got == 0)
            break;
        if (nul.Found(std::string_view(block.get(), got))) {  // an endless binary stream ends here
            Refuse(outcome, LoadStatus::NotText);
            return;
        }
        error = spool.Append(block.get(), got);
    }
    if (error) {
        Refuse(outcome, LoadStatus::CannotSpool, error);
        return;
    }
    held = std::string();
    onFile(spool, outcome);
}

// The rest of a large stream, after its `held` start, counted as it is read:
// a count needs no spool, since nothing is written before the end is known.
void CountRestOfStandardInput(std::string& held, ConvertMode mode, EncodingChoice choice,
                              const WidthSelection& selection, StreamOutcome& outcome)
{
    detail::StreamCounter counter(mode, choice, selection);
    LoadStatus status = counter.Add(held);
    held = std::string();
    std::unique_ptr<char[]> block(new char[kStreamPieceSize]);
    while (status == LoadStatus::Ok) {
        std::size_t got = 0;
        if (std::error_code error = platform::StandardInput::Read(block.get(), kStreamPieceSize, got)) {
            Refuse(outcome, LoadStatus::CannotRead, error);
            return;
        }
        if (got == 0)
            break;
        status = counter.Add(std::string_view(block.get(), got));  // an endless binary stream ends at its NUL
    }
    if (status != LoadStatus::Ok) {
        Refuse(outcome, status);
        return;
    }
    status = counter.Finish(outcome.encoding, outcome.counts);
    if (status != LoadStatus::Ok)
        Refuse(outcome, status);
}

}  // namespace

StreamOutcome ConvertStandardInput(ConvertMode mode, EncodingChoice choice, const CCore::TextSink& sink,
                                   const WidthSelection& selection, const std::function<void(TextEncoding)>& onEncoding)
{
    // The encoding is the outcome's once the first piece is ready.
    const StreamOutcome* current = nullptr;
    bool told = false;
    const CCore::TextSink telling = [&](std::string_view piece) {
        if (!told && onEncoding)
            onEncoding(current->encoding);
        told = true;
        return sink(piece);
    };
    return TakeStandardInput(
        choice,
        [&](const std::string& text, StreamOutcome& outcome) {
            WidthBuffer converted;
            current = &outcome;
            outcome.written = telling(ConvertWidthInto(text, mode, outcome.encoding, selection, converted));
            current = nullptr;  // the outcome is the caller's local
        },
        [&](const platform::InputFile& file, StreamOutcome& outcome) {
            current = &outcome;
            ConvertScannedFile(file, mode, choice, selection, telling, outcome);
            current = nullptr;
        },
        [&](std::string& held, StreamOutcome& outcome) {
            SpoolStandardInput(held, outcome, [&](const platform::InputFile& spool, StreamOutcome& spooled) {
                current = &spooled;
                ConvertScannedFile(spool, mode, choice, selection, telling, spooled);
                current = nullptr;
            });
        });
}

StreamOutcome CountStandardInput(ConvertMode mode, EncodingChoice choice, const WidthSelection& selection)
{
    return TakeStandardInput(
        choice,
        [&](const std::string& text, StreamOutcome& outcome) {
            outcome.counts = CountWidthChanges(text, mode, outcome.encoding, selection);
        },
        [&](const platform::InputFile& file, StreamOutcome& outcome) {
            TextFileScan scan;
            HeldBytes held;
            if (!ScanLargeInput(file, choice, scan, held, outcome))
                return;
            if (held.data) {
                CountHeldText(held.View().substr(0, static_cast<std::size_t>(scan.textEnd)), mode, outcome.encoding,
                              selection, outcome.counts, nullptr);
                return;
            }
            std::error_code readError;
            if (!CountTextFile(file, scan.textEnd, mode, outcome.encoding, selection, outcome.counts, nullptr,
                               readError))
                Refuse(outcome, LoadStatus::CannotRead, readError);
        },
        [&](std::string& held, StreamOutcome& outcome) {
            CountRestOfStandardInput(held, mode, choice, selection, outcome);
        });
}

}  // namespace tavrel
