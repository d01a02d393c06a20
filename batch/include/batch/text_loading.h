// Loading a file as text: the text-mode rules, the checks that refuse what is
// not text, the encoding, and converting a loaded text in parts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/convert_width.h"
#include "convert/text_encoding.h"
#include "corelib/core.h"
#include "platform/platform.h"

namespace tavrel {

// Which converters a run uses: each file's own encoding as its bytes tell
// (DetectTextEncoding), or one encoding for every file.
enum class EncodingChoice { Auto, Gbk, Utf8, Big5 };

enum class LoadStatus {
    Ok,
    CannotOpen,      // missing, unreadable
    CannotRead,      // opened, but a read failed
    NotRegularFile,  // a folder, FIFO, device or socket
    NotText,         // holds a NUL byte (a U+0000 unit in UTF-16): converting it would lose data
    Utf32Text,       // starts with a UTF-32 byte-order mark
    BadUtf16Text,    // starts with a UTF-16 byte-order mark, but holds an odd number of bytes
    Utf16NotGbk,     // starts with a UTF-16 byte-order mark, in a run for GBK files
    Utf16NotUtf8,    // the same in a run for UTF-8 files
    Utf16NotBig5,    // the same in a run for Big5 files
    OutOfMemory,     // too large to be held
    Stopped,         // the run was asked to stop while it was read
    CannotSpool,     // a stream could not be kept in a temporary file
    Changed,         // read twice, and not the same file or text the second time
};

struct LoadedText {
    LoadStatus status = LoadStatus::Ok;
    std::string text;                           // CR LF after every line; empty unless status is Ok
    TextEncoding encoding = TextEncoding::Gbk;  // the one chosen, or as DetectTextEncoding finds it
    std::string reason;                         // why it was not loaded, as LoadFailureReason gives it
};

// Why a text could not be loaded, in the user's language (UTF-8); empty for
// Ok. `error` is the system's reason where there is one; `kind` says what a
// file that is not a regular file is.
std::string LoadFailureReason(LoadStatus status, const std::error_code& error = {},
                              platform::FileKind kind = platform::FileKind::Other);

// "text: the system's reason", or `text` alone for no error.
std::string WithSystemReason(const char* text, const std::error_code& error);

// Why a file could not be converted, from what was thrown ("内存不足" for
// running out of memory).
std::string ThrownReason(const std::exception_ptr& failure);
// The same while a file was read: "无法读取文件" with the exception's own text.
std::string ThrownReadReason(const std::exception_ptr& failure);

// Opens `path` to be loaded; on failure says why (the status, and `reason`).
LoadStatus OpenTextFile(const std::string& path, platform::InputFile& file, std::string& reason);

// The encoding a run converts a text in: the one chosen for the run, or the
// text's own for EncodingChoice::Auto.
TextEncoding ResolveEncoding(EncodingChoice choice, TextEncoding detected);

// The same for `bytes`, read for their encoding only when it is not chosen:
// a run with a chosen encoding spends no time on detection. A text with a
// UTF-16 mark is UTF-16 in the mark's byte order (for Auto: a run for another
// encoding refuses it, see LoadStatus).
TextEncoding EncodingToConvertIn(EncodingChoice choice, std::string_view bytes);

// The encoding that bytes held in memory, not read from a file, convert in
// for `choice` (EncodingToConvertIn), or the refusal a file of these bytes
// would have for its byte-order mark: a UTF-32 mark, a UTF-16 mark in a run
// for another encoding, an odd number of bytes after a UTF-16 mark. NUL and
// 0x1A bytes are not looked for: they end or refuse files, not texts.
LoadStatus EncodingOfBytes(std::string_view bytes, EncodingChoice choice, TextEncoding& encoding);

// The next piece of a text, as read (before the text-mode rules), in order;
// `final` marks the last one. False when it could not be read.
using PieceSource = std::function<bool(std::string& piece, bool& final)>;
// Told, on the thread that hands the pieces on, each time a piece has been
// handed to the sink (or counted): how many bytes of the text it was read from.
using PieceDone = std::function<void(std::size_t textBytes)>;

// Where a piece of a text may end so that it loads and converts as it would
// within the whole text: just after the last line feed; else after the last
// ASCII byte that cuts no run of spaces and no CR LF; else after the last
// character that is not ASCII; else, in a piece of spaces only, after a
// multiple of three. The piece starts where a character starts and a run of
// spaces may start. In UTF-16 the same in units, at an even offset, never
// between the two units of a surrogate pair. 0 when it cannot end within
// `piece` (read more).
std::size_t FindPieceCut(std::string_view piece, TextEncoding encoding);

// Reads up to `size` bytes at `offset` into `data`; `got` is 0 at the end.
using ByteReader = std::function<std::error_code(std::uint64_t offset, char* data, std::size_t size, std::size_t& got)>;

// The bytes [0, end) that a reader gives, as pieces of about `pieceSize`
// (longer where FindPieceCut finds no place to end sooner), for ConvertPieces.
class PieceReader {
public:
    PieceReader(ByteReader read, std::uint64_t end, TextEncoding encoding, std::size_t pieceSize);

    // The PieceSource: false when a read failed (Error() says why).
    bool Next(std::string& piece, bool& final);
    std::error_code Error() const { return m_error; }

private:
    ByteReader m_read;
    std::uint64_t m_end;
    std::uint64_t m_at = 0;  // what has been read
    TextEncoding m_encoding;
    std::size_t m_pieceSize;
    std::string m_carry;  // read, but after the last piece's end
    std::error_code m_error;
};

// LoadTextFile's rules and ConvertWidth (with `selection`) applied to the pieces `next` gives,
// each cut where FindPieceCut allows: read on a thread of their own,
// converted by up to `helpers` threads (by the calling thread when there are
// none) and handed to `sink` on the calling thread, in order, as soon as each
// is ready: together exactly the whole text loaded and converted. At
// most helpers + 2 pieces are held at once. False when a piece could not be
// read, the sink refused one, `stop` was set (nothing is read or converted
// past the pieces in hand), or a piece could not be converted (`failure`,
// when given, then holds why). No helper outlives the call, and none lets an
// exception out. `pieceDone`, when given, is told of each piece the sink took;
// `counts`, when given, has what converting each of those pieces changed
// added to it (CountWidthChanges).
bool ConvertPieces(const PieceSource& next, ConvertMode mode, TextEncoding encoding, std::size_t helpers,
                   const CCore::TextSink& sink, const std::atomic<bool>* stop = nullptr,
                   std::exception_ptr* failure = nullptr, const WidthSelection& selection = WidthSelection(),
                   const PieceDone* pieceDone = nullptr, WidthCounts* counts = nullptr);

// What ConvertPieces would change, added to `counts`: the pieces are read,
// loaded and counted one at a time on the calling thread, so one piece is
// held at a time. False when a piece could not be read or `stop` was set;
// what counting throws (running out of memory) is let out.
bool CountPieces(const PieceSource& next, ConvertMode mode, TextEncoding encoding, const WidthSelection& selection,
                 WidthCounts& counts, const std::atomic<bool>* stop = nullptr, const PieceDone* pieceDone = nullptr);

// The size of the pieces a large file is read and converted in.
constexpr std::size_t kStreamPieceSize = std::size_t{1} << 20;

// What a first pass over a whole file finds, before anything of it is converted.
struct TextFileScan {
    LoadStatus status = LoadStatus::Ok;
    std::error_code error;                      // for CannotRead
    std::uint64_t textEnd = 0;                  // the first 0x1A, or the size
    TextEncoding encoding = TextEncoding::Gbk;  // the one chosen, or as DetectTextEncoding finds it in the whole text
};

// Reads the whole file once, a block at a time (a large file in stretches on
// several threads), holding none of it: refuses
// it for a NUL anywhere or a UTF-32 byte-order mark, and finds where its text
// ends and, unless `choice` names it, the text's encoding. A text with a
// UTF-16 mark is read in units, its encoding the mark's byte order, and is
// refused for an odd size or when `choice` names another encoding.
// Stopped once `stop` is set.
TextFileScan ScanTextFile(const platform::InputFile& file, const std::atomic<bool>* stop = nullptr,
                          EncodingChoice choice = EncodingChoice::Auto);

// Up to this size a file of 4 MiB or more is read only once: held whole,
// decided there and converted from there piece by piece. A larger one is
// scanned and then read again as it is converted, so that it is never held.
constexpr std::uint64_t kHeldFileSize = std::uint64_t{40} << 20;

// A whole file as read, held in memory.
struct HeldBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view View() const { return std::string_view(data.get(), size); }
};

// ScanTextFile's decision on a file of up to kHeldFileSize, read into `held`
// once, whole (on several threads), and looked at there. A file that is
// shorter than its size said fails as CannotRead with Errc::FileChanged;
// whether it kept its size and time is the caller's to ask
// (InputFile::CheckUnchanged). What running out of memory throws is let out.
TextFileScan ReadHeldTextFile(const platform::InputFile& file, HeldBytes& held, const std::atomic<bool>* stop = nullptr,
                              EncodingChoice choice = EncodingChoice::Auto);

// ConvertPieces of `text`, the text a held file's scan found ([0, textEnd)
// of its bytes), in pieces as ConvertTextFile reads them.
bool ConvertHeldText(std::string_view text, ConvertMode mode, TextEncoding encoding, std::size_t helpers,
                     const CCore::TextSink& sink, const std::atomic<bool>* stop, std::exception_ptr* failure = nullptr,
                     std::size_t pieceSize = kStreamPieceSize, const WidthSelection& selection = WidthSelection(),
                     const PieceDone* pieceDone = nullptr, WidthCounts* counts = nullptr);

// CountPieces of such a text, in the same pieces.
bool CountHeldText(std::string_view text, ConvertMode mode, TextEncoding encoding, const WidthSelection& selection,
                   WidthCounts& counts, const std::atomic<bool>* stop, std::size_t pieceSize = kStreamPieceSize,
                   const PieceDone* pieceDone = nullptr);

// ConvertPieces of the text [0, textEnd) of `file`, read in pieces of about
// `pieceSize` (`readError` says why a read failed). The file is the one
// ScanTextFile found to end at `textEnd`: a text that now ends sooner, holds
// a NUL or a 0x1A, or lacks the 0x1A at `textEnd` (where that is not the
// size) fails, with Errc::FileChanged as `readError`, rather than be cut
// short. Whether the file kept its size and time is the caller's to ask
// (InputFile::CheckUnchanged), once this has returned.
bool ConvertTextFile(const platform::InputFile& file, std::uint64_t textEnd, ConvertMode mode, TextEncoding encoding,
                     std::size_t helpers, const CCore::TextSink& sink, const std::atomic<bool>* stop,
                     std::error_code& readError, std::exception_ptr* failure = nullptr,
                     std::size_t pieceSize = kStreamPieceSize, const WidthSelection& selection = WidthSelection(),
                     const PieceDone* pieceDone = nullptr, WidthCounts* counts = nullptr);

// CountPieces of the text [0, textEnd) of `file`, read in the pieces
// ConvertTextFile reads, so that the counts are those of its conversion;
// a text changed since its scan fails as it does there.
bool CountTextFile(const platform::InputFile& file, std::uint64_t textEnd, ConvertMode mode, TextEncoding encoding,
                   const WidthSelection& selection, WidthCounts& counts, const std::atomic<bool>* stop,
                   std::error_code& readError, std::size_t pieceSize = kStreamPieceSize,
                   const PieceDone* pieceDone = nullptr);

// What converting standard input came to.
struct StreamOutcome {
    LoadStatus status = LoadStatus::Ok;
    std::string reason;  // why it was refused
    TextEncoding encoding = TextEncoding::Gbk;
    bool written = true;  // false when the sink refused a piece
    WidthCounts counts;   // what converting it would change (CountStandardInput)
};

// Standard input loaded as LoadTextFile loads a file and converted, handed to
// `sink` (standard output). A stream is held while it is small; a larger one
// is first kept in an unnamed temporary file, and, like a redirected file,
// scanned and converted piece by piece from there, so that nothing reaches
// the sink before the whole input is known to be text and its encoding is
// known. `onEncoding`, when given, is told that encoding before the first
// piece reaches the sink.
StreamOutcome ConvertStandardInput(ConvertMode mode, EncodingChoice choice, const CCore::TextSink& sink,
                                   const WidthSelection& selection = WidthSelection(),
                                   const std::function<void(TextEncoding)>& onEncoding = nullptr);

// Standard input read and refused exactly as ConvertStandardInput reads and
// refuses it, but only counted: the outcome's counts say what converting it
// would change. Nothing is written anywhere: a large stream is counted as
// it is read, in each encoding it may be in, and holds no spool.
StreamOutcome CountStandardInput(ConvertMode mode, EncodingChoice choice,
                                 const WidthSelection& selection = WidthSelection());

// Reads a file as text: CR LF read as LF, a CR alone kept, the first 0x1A
// byte ends the text, and every line, the last one too, ends in CR LF (in
// UTF-16, told by its mark, the same in units). Also tells the text's
// encoding; a byte-order mark stays in the text.
LoadedText LoadTextFile(const std::string& path);

// The same normalisation on bytes already in memory.
LoadedText NormaliseText(std::string_view bytes);
// The same, reusing the buffer (no copy when the text needs no change); in
// the encoding `choice` names, if it names one.
LoadedText NormaliseOwnedText(std::string bytes, EncodingChoice choice = EncodingChoice::Auto);

}  // namespace tavrel
