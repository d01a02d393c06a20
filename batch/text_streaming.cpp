// A large file converted in constant memory: one pass to decide, one to convert.
#include <algorithm>
#include <cstring>
#include <memory>

#include "batch/text_loading.h"
#include "batch/text_reading.h"

TextFileScan ScanTextFile(const platform::InputFile& file, const std::atomic<bool>* stop) {
    // Performance note: the file is read twice, through the page cache; this
    // pass holds one block of it at a time, and the pass that converts reads
    // it again from memory the system already has.
    TextFileScan scan;
    scan.textEnd = file.Size();
    EncodingDetector detector;
    bool textEnded = false;
    const std::size_t blockSize = kStreamPieceSize;
    std::unique_ptr<char[]> block(new char[blockSize]);
    for (std::uint64_t at = 0; at < file.Size();) {
        if (stop && stop->load()) {
            scan.status = LoadStatus::Stopped;
            return scan;
        }
        std::size_t got = 0;
        if ((scan.error = file.ReadAt(at, block.get(), blockSize, got))) {
            scan.status = LoadStatus::CannotRead;
            return scan;
        }
        if (got == 0) {
            scan.textEnd = std::min(scan.textEnd, at);  // it shrank
            break;
        }
        const std::string_view bytes(block.get(), got);
        if (at == 0 && HasUtf16Or32ByteOrderMark(bytes)) {
            scan.status = LoadStatus::Utf16Or32Text;
            return scan;
        }
        if (bytes.find('\0') != std::string_view::npos) {
            scan.status = LoadStatus::NotText;
            return scan;
        }
        if (!textEnded) {
            const std::size_t ctrlZ = bytes.find('\x1A');
            detector.Add(bytes.substr(0, ctrlZ));
            if (ctrlZ != std::string_view::npos) {
                textEnded = true;
                scan.textEnd = at + ctrlZ;
            }
        }
        at += got;
    }
    scan.encoding = detector.Finish();
    return scan;
}

bool ConvertTextFile(const platform::InputFile& file, std::uint64_t textEnd, int mode, TextEncoding encoding,
                     std::size_t helpers, const CCore::TextSink& sink, const std::atomic<bool>* stop,
                     std::error_code& readError, std::exception_ptr* failure, std::size_t pieceSize) {
    PieceReader reader(
        [&file](std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
            return file.ReadAt(offset, data, size, got);
        },
        textEnd, encoding, pieceSize);
    const bool ok = ConvertPieces([&reader](std::string& piece, bool& final) { return reader.Next(piece, final); },
                                  mode, encoding, helpers, sink, stop, failure);
    readError = reader.Error();
    return ok;
}

namespace {

// A large converted text, from a file scanned first, handed to `sink`.
StreamOutcome ConvertScannedFile(const platform::InputFile& file, int mode, EncodingChoice choice,
                                 std::size_t helpers, const CCore::TextSink& sink) {
    StreamOutcome outcome;
    const TextFileScan scan = ScanTextFile(file);
    if (scan.status != LoadStatus::Ok) {
        outcome.status = scan.status;
        outcome.reason = LoadFailureReason(scan.status, scan.error);
        return outcome;
    }
    outcome.encoding = ResolveEncoding(choice, scan.encoding);
    std::error_code readError;
    std::exception_ptr failure;
    bool sinkFailed = false;
    const bool ok = ConvertTextFile(
        file, scan.textEnd, mode, outcome.encoding, helpers,
        [&](std::string_view piece) { return sink(piece) || (sinkFailed = true, false); }, nullptr, readError,
        &failure);
    if (ok) return outcome;
    if (sinkFailed) {
        outcome.written = false;
    } else if (readError) {
        outcome.status = LoadStatus::CannotRead;
        outcome.reason = LoadFailureReason(LoadStatus::CannotRead, readError);
    } else {
        outcome.status = LoadStatus::OutOfMemory;
        outcome.reason = LoadFailureReason(LoadStatus::OutOfMemory);
    }
    return outcome;
}

}  // namespace

StreamOutcome ConvertStandardInput(int mode, EncodingChoice choice, const CCore::TextSink& sink) {
    const std::size_t helpers = tavrel_detail::Processors() - 1;
    StreamOutcome outcome;
    try {
        // A redirected file is read in place, as any large file is.
        platform::InputFile file;
        if (!file.OpenStandardInput() && file.Size() >= tavrel_detail::kStreamSize)
            return ConvertScannedFile(file, mode, choice, helpers, sink);
        file.Close();

        // A stream: held while it is small, spooled once it is not.
        std::string held;
        bool ended = false;
        if (std::error_code error = tavrel_detail::ReadStandardInput(held, tavrel_detail::kStreamSize, ended)) {
            outcome.status = LoadStatus::CannotRead;
            outcome.reason = LoadFailureReason(LoadStatus::CannotRead, error);
            return outcome;
        }
        if (ended) {
            LoadedText loaded = NormaliseOwnedText(std::move(held));
            outcome.status = loaded.status;
            outcome.reason = loaded.reason;
            if (loaded.status != LoadStatus::Ok) return outcome;
            outcome.encoding = ResolveEncoding(choice, loaded.encoding);
            outcome.written = sink(ConvertWidth(loaded.text, mode, outcome.encoding));
            return outcome;
        }

        // Nothing may reach the sink before the whole input is known to be
        // text, and in which encoding: it cannot be taken back.
        platform::InputFile spool;
        std::error_code error = spool.CreateSpool();
        if (!error) error = spool.Append(held.data(), held.size());
        std::unique_ptr<char[]> block(new char[kStreamPieceSize]);
        while (!error) {
            std::size_t got = 0;
            if ((error = platform::StandardInput::Read(block.get(), kStreamPieceSize, got))) {
                outcome.status = LoadStatus::CannotRead;
                outcome.reason = LoadFailureReason(LoadStatus::CannotRead, error);
                return outcome;
            }
            if (got == 0) break;
            if (std::memchr(block.get(), '\0', got)) {  // an endless binary stream ends here
                outcome.status = LoadStatus::NotText;
                outcome.reason = LoadFailureReason(LoadStatus::NotText);
                return outcome;
            }
            error = spool.Append(block.get(), got);
        }
        if (error) {
            outcome.status = LoadStatus::CannotSpool;
            outcome.reason = LoadFailureReason(LoadStatus::CannotSpool, error);
            return outcome;
        }
        held = std::string();
        return ConvertScannedFile(spool, mode, choice, helpers, sink);
    } catch (const std::bad_alloc&) {
        outcome.status = LoadStatus::OutOfMemory;
        outcome.reason = LoadFailureReason(LoadStatus::OutOfMemory);
        return outcome;
    }
}
