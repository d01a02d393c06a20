#include "text_reading.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string.h>
#include <system_error>

#include "convert/text_encoding.h"
#include "utf16_text.h"

namespace tavrel {

namespace {

// The last LF in data[0, size); the caller knows there is one.
std::size_t FindLastLineFeed(const char* data, std::size_t size)
{
#ifdef __GLIBC__
    // Looked for a window at a time: lines are short, and a sanitizer checks
    // the whole range it is given, which over the whole text would make the
    // line-end rewrite quadratic.
    constexpr std::size_t kWindow = 4096;
    for (;;) {
        const std::size_t from = size > kWindow ? size - kWindow : 0;
        if (const void* lineFeed = ::memrchr(data + from, '\n', size - from))
            return static_cast<std::size_t>(static_cast<const char*>(lineFeed) - data);
        size = from;
    }
#else
    while (data[--size] != '\n') {
    }
    return size;
#endif
}

// Whether [from, end) of what is held, with the unit `from` is in, shows a
// binary file: a NUL byte, or a U+0000 unit in a text with a UTF-16 mark.
bool HoldsNul(std::string_view held, std::size_t from)
{
    TextEncoding order;
    if (detail::FindUtf16ByteOrderMark(held, order))
        return detail::HasNulUnit(held.substr(from & ~std::size_t{1}));
    return std::memchr(held.data() + from, '\0', held.size() - from) != nullptr;
}

// Reads with `read` into `bytes` (already sized, its contents not kept) until
// it gives nothing more, until a NUL (HoldsNul) or `refuses` shows the text is refused,
// or once more than `limit` bytes are held (`ended` then false).
template <typename Read, typename Refuses>
std::error_code ReadUntilEnd(const Read& read, const Refuses& refuses, std::string& bytes, std::size_t limit,
                             bool& ended)
{
    ended = true;
    std::size_t used = 0;
    for (;;) {
        if (used > limit) {
            ended = false;
            break;
        }
        if (used == bytes.size())
            bytes.resize(bytes.size() * 2);
        std::size_t got = 0;
        if (std::error_code error = read(used, &bytes[used], bytes.size() - used, got)) {
            bytes.clear();
            return error;
        }
        if (got == 0)
            break;
        const std::string_view held(bytes.data(), used + got);
        const bool refused = HoldsNul(held, used) || refuses(held, used);
        used += got;
        if (refused)
            break;
    }
    bytes.resize(used);
    return {};
}

}  // namespace

namespace detail {

LoadStatus Utf16Refusal(EncodingChoice choice)
{
    switch (choice) {
    case EncodingChoice::Auto: return LoadStatus::Ok;
    case EncodingChoice::Gbk: return LoadStatus::Utf16NotGbk;
    case EncodingChoice::Utf8: return LoadStatus::Utf16NotUtf8;
    case EncodingChoice::Big5: return LoadStatus::Utf16NotBig5;
    }
    return LoadStatus::Ok;
}

std::size_t Processors() { return platform::ProcessorCount(); }

std::error_code ReadWholeFile(const platform::InputFile& file, std::string& bytes)
{
    if (file.Size() == 0) {
        bool ended = false;
        return ReadUnsizedFile(file, bytes, std::numeric_limits<std::size_t>::max(), ended);
    }
    const auto size = static_cast<std::size_t>(file.Size());
    // Room for the CRs that LF-only lines gain, so that they need no new buffer.
    bytes.reserve(size + size / 16 + 64);
    platform::AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(size);
    std::size_t used = 0;
    while (used < size) {
        std::size_t got = 0;
        if (std::error_code error = file.ReadAt(used, &bytes[used], size - used, got)) {
            bytes.clear();
            return error;
        }
        if (got == 0)
            break;  // it shrank
        used += got;
    }
    bytes.resize(used);
    return {};
}

std::error_code ReadUnsizedFile(const platform::InputFile& file, std::string& bytes, std::size_t limit, bool& ended)
{
    bytes.assign(4096, '\0');
    return ReadUntilEnd([&file](std::size_t at, char* data, std::size_t size,
                                std::size_t& got) { return file.ReadPastSize(at, data, size, got); },
                        [](std::string_view, std::size_t) { return false; }, bytes, limit, ended);
}

LoadStatus SpoolUnsizedFile(const platform::InputFile& file, std::string& held, platform::InputFile& spool,
                            std::error_code& error)
{
    if ((error = spool.CreateSpool()) || (error = spool.Append(held.data(), held.size())))
        return LoadStatus::CannotSpool;
    std::uint64_t at = held.size();
    NulWatch nul(held);
    held = std::string();
    std::unique_ptr<char[]> block(new char[kStreamPieceSize]);
    for (;;) {
        std::size_t got = 0;
        if ((error = file.ReadPastSize(at, block.get(), kStreamPieceSize, got)))
            return LoadStatus::CannotRead;
        if (got == 0)
            return LoadStatus::Ok;
        if (nul.Found(std::string_view(block.get(), got)))
            return LoadStatus::NotText;  // an endless binary file ends here
        if ((error = spool.Append(block.get(), got)))
            return LoadStatus::CannotSpool;
        at += got;
    }
}

std::error_code ReadStandardInput(std::string& bytes, std::size_t limit, bool& ended)
{
    const std::uint64_t hint = std::min<std::uint64_t>(platform::StandardInput::SizeHint(), limit);
    std::size_t capacity = hint > 0 ? static_cast<std::size_t>(hint) + 1 : 65536;
    bytes.reserve(capacity + capacity / 16 + 64);
    platform::AdviseHugePages(bytes.data(), bytes.capacity());
    bytes.resize(capacity);
    return ReadUntilEnd(
        [](std::size_t, char* data, std::size_t size, std::size_t& got) {
            return platform::StandardInput::Read(data, size, got);
        },
        // A UTF-32 mark is known from the first bytes: nothing more is read.
        [](std::string_view held, std::size_t before) { return before < 4 && HasUtf32ByteOrderMark(held); }, bytes,
        limit, ended);
}

LoadStatus SniffText(std::string_view start, EncodingChoice choice)
{
    if (HasUtf32ByteOrderMark(start))
        return LoadStatus::Utf32Text;
    TextEncoding order;
    if (FindUtf16ByteOrderMark(start, order))
        return Utf16Refusal(choice);
    if (start.find('\0') != std::string_view::npos)
        return LoadStatus::NotText;
    return LoadStatus::Ok;
}

TextScan ScanText(const char* data, std::size_t size, TextEncoding encoding)
{
    if (IsUtf16(encoding))
        return ScanUtf16Text(std::string_view(data, size), encoding);
    return ScanTextBytes(std::string_view(data, size));
}

LoadStatus CheckText(std::string_view bytes, EncodingChoice choice, TextScan& scan, TextEncoding& encoding)
{
    if (HasUtf32ByteOrderMark(bytes))
        return LoadStatus::Utf32Text;
    if (FindUtf16ByteOrderMark(bytes, encoding)) {
        if (const LoadStatus refused = Utf16Refusal(choice); refused != LoadStatus::Ok)
            return refused;
        if (bytes.size() % 2 != 0)
            return LoadStatus::BadUtf16Text;
        scan = ScanUtf16Text(bytes, encoding);
        if (scan.hasNul || HasNulUnit(bytes.substr(scan.end)))
            return LoadStatus::NotText;
        return LoadStatus::Ok;
    }
    scan = ScanText(bytes.data(), bytes.size(), TextEncoding::Gbk);
    if (scan.hasNul)
        return LoadStatus::NotText;
    // The bytes after the text's end are not read as text, but a NUL there
    // still shows a binary file.
    if (scan.end < bytes.size() && std::memchr(bytes.data() + scan.end, '\0', bytes.size() - scan.end))
        return LoadStatus::NotText;
    // The line ends that loading rewrites are ASCII: the bytes as read tell
    // the encoding as well as the loaded text would.
    encoding = EncodingToConvertIn(choice, bytes.substr(0, scan.end));
    return LoadStatus::Ok;
}

}  // namespace detail

LoadStatus EncodingOfBytes(std::string_view bytes, EncodingChoice choice, TextEncoding& encoding)
{
    using namespace detail;
    if (HasUtf32ByteOrderMark(bytes))
        return LoadStatus::Utf32Text;
    if (FindUtf16ByteOrderMark(bytes, encoding)) {
        if (const LoadStatus refused = Utf16Refusal(choice); refused != LoadStatus::Ok)
            return refused;
        return bytes.size() % 2 == 0 ? LoadStatus::Ok : LoadStatus::BadUtf16Text;
    }
    encoding = EncodingToConvertIn(choice, bytes);
    return LoadStatus::Ok;
}

namespace detail {

void RewriteLineEnds(std::string& bytes, const TextScan& scan, TextEncoding encoding, bool final)
{
    if (IsUtf16(encoding))
        return RewriteUtf16LineEnds(bytes, scan, encoding, final);
    const std::size_t size = scan.end;
    const bool unterminated = final && size > 0 && bytes[size - 1] != '\n';
    const std::size_t grown = size + scan.bareLineFeeds + (unterminated ? 2 : 0);
    bytes.resize(size);
    if (grown == size)
        return;

    // Performance note: the text grows in place, from its end backwards, so a
    // large file needs no second buffer (the reader leaves room for the CRs).
    bytes.resize(grown);
    char* data = bytes.data();
    std::size_t src = size;
    std::size_t dst = grown;
    if (unterminated) {
        data[--dst] = '\n';
        data[--dst] = '\r';
    }
    while (dst != src) {
        std::size_t lf = FindLastLineFeed(data, src);  // a bare LF lies before src
        std::size_t tail = src - lf - 1;
        dst -= tail;
        std::memmove(data + dst, data + lf + 1, tail);
        data[--dst] = '\n';
        if (lf == 0 || data[lf - 1] != '\r')
            data[--dst] = '\r';
        src = lf;
    }
}

}  // namespace detail

}  // namespace tavrel
