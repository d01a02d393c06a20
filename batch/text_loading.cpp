/*
 * Turns a file or a byte string into text ready for conversion, or into a status with a Chinese
 * reason to show the user. LoadTextFile opens the file, reads it whole and hands the bytes to
 * NormaliseOwnedText, which checks them before it rewrites their line ends in place. The reason
 * builders and the encoding choice are also used by the streaming code, so both paths word a
 * failure alike and settle on an encoding by the same rules. No state is kept between calls.
 */
#include "batch/text_loading.h"

#include <new>
#include <utility>

#include "text_reading.h"

namespace tavrel {

using detail::CheckText;
using detail::ReadWholeFile;
using detail::RewriteLineEnds;
using detail::TextScan;

namespace {

std::string KindText(platform::FileKind kind)
{
    switch (kind) {
    case platform::FileKind::Folder: return "（是目录）";
    case platform::FileKind::Fifo: return "（是管道）";
    case platform::FileKind::Device: return "（是设备）";
    case platform::FileKind::Socket: return "（是套接字）";
    default: return {};
    }
}

LoadedText Failed(LoadStatus status, const std::error_code& error = {},
                  platform::FileKind kind = platform::FileKind::Other)
{
    // The encoding is only a filler here: it means nothing unless the status is Ok.
    return LoadedText{status, {}, TextEncoding::Gbk, LoadFailureReason(status, error, kind)};
}

}  // namespace

std::string WithSystemReason(const char* text, const std::error_code& error)
{
    return error ? std::string(text) + ": " + platform::ErrorText(error) : std::string(text);
}

// `failure` must hold an exception, since rethrowing a null pointer is undefined;
// ConvertScannedFile tests it first.
std::string ThrownReason(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return LoadFailureReason(LoadStatus::OutOfMemory);
    } catch (const std::exception& e) {
        return std::string("无法转换文件: ") + e.what();
    } catch (...) {
    }
    // Reached only for a thrown object that is not a std::exception, which has no message to add.
    return "无法转换文件";
}

std::string ThrownReadReason(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return LoadFailureReason(LoadStatus::OutOfMemory);
    } catch (const std::exception& e) {
        return LoadFailureReason(LoadStatus::CannotRead) + ": " + e.what();
    } catch (...) {
    }
    return LoadFailureReason(LoadStatus::CannotRead);
}

LoadStatus OpenTextFile(const std::string& path, platform::InputFile& file, std::string& reason)
{
    const std::error_code error = file.Open(path);
    if (!error)
        return LoadStatus::Ok;
    // `reason` is written only on failure, and the file's kind matters only for NotRegularFile: a
    // folder then reads "不是普通文件（是目录）".
    const LoadStatus status = error == platform::MakeError(platform::Errc::NotRegularFile) ? LoadStatus::NotRegularFile
                                                                                           : LoadStatus::CannotOpen;
    reason = LoadFailureReason(status, error, file.Kind());
    return status;
}

std::string LoadFailureReason(LoadStatus status, const std::error_code& error, platform::FileKind kind)
{
    switch (status) {
    case LoadStatus::Ok: return {};
    case LoadStatus::CannotOpen: return WithSystemReason("无法打开文件", error);
    case LoadStatus::CannotRead:
        // A file that changed between passes arrives as a read error with this code; the wording
        // differs, but the caller's status stays CannotRead.
        if (error == platform::MakeError(platform::Errc::FileChanged))
            return LoadFailureReason(LoadStatus::Changed);
        return WithSystemReason("无法读取文件", error);
    case LoadStatus::NotRegularFile: return "不是普通文件" + KindText(kind);
    case LoadStatus::NotText: return "不是文本文件";
    case LoadStatus::Utf32Text: return "不支持 UTF-32 编码的文件";
    case LoadStatus::BadUtf16Text: return "不是有效的 UTF-16 文本";
    case LoadStatus::Utf16NotGbk: return "文件是 UTF-16 编码，不是指定的 GBK";
    case LoadStatus::Utf16NotUtf8: return "文件是 UTF-16 编码，不是指定的 UTF-8";
    case LoadStatus::Utf16NotBig5: return "文件是 UTF-16 编码，不是指定的 Big5";
    case LoadStatus::OutOfMemory: return "内存不足";
    case LoadStatus::Stopped: return "已停止";
    case LoadStatus::CannotSpool: return WithSystemReason("无法写入临时文件", error);
    case LoadStatus::Changed: return "文件在转换时被修改，请重试";
    }
    return {};
}

TextEncoding ResolveEncoding(EncodingChoice choice, TextEncoding detected)
{
    switch (choice) {
    case EncodingChoice::Gbk: return TextEncoding::Gbk;
    case EncodingChoice::Utf8: return TextEncoding::Utf8;
    case EncodingChoice::Big5: return TextEncoding::Big5;
    case EncodingChoice::Auto: break;
    }
    return detected;
}

TextEncoding EncodingToConvertIn(EncodingChoice choice, std::string_view bytes)
{
    // An explicit choice wins without looking at the bytes, so the Gbk passed here is never
    // returned as a detected encoding.
    if (choice != EncodingChoice::Auto)
        return ResolveEncoding(choice, TextEncoding::Gbk);
    TextEncoding order;
    // The mark is tried before detection because it settles UTF-16 and its byte order; `order` is
    // read only when one was found.
    if (detail::FindUtf16ByteOrderMark(bytes, order))
        return order;
    return DetectTextEncoding(bytes);
}

LoadedText LoadTextFile(const std::string& path)
{
    try {
        platform::InputFile input;
        LoadedText failed;
        if ((failed.status = OpenTextFile(path, input, failed.reason)) != LoadStatus::Ok)
            return failed;
        std::string bytes;
        if (std::error_code error = ReadWholeFile(input, bytes))
            return Failed(LoadStatus::CannotRead, error);
        // Moving keeps the spare capacity ReadWholeFile reserved, so added CRs seldom need a new
        // buffer.
        return NormaliseOwnedText(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return Failed(LoadStatus::OutOfMemory);
    }
}

LoadedText NormaliseText(std::string_view bytes) { return NormaliseOwnedText(std::string(bytes)); }

LoadedText NormaliseOwnedText(std::string bytes, EncodingChoice choice)
{
    TextScan scan;
    TextEncoding encoding = TextEncoding::Gbk;
    // This has to come first: it fills `scan` and `encoding`, which the rewrite relies on to cut
    // the text and size its growth. For example, "a\nb" has one bare LF and an unterminated last
    // line, so 3 bytes grow to 3 + 1 + 2 = 6: "a\r\nb\r\n".
    const LoadStatus status = CheckText(bytes, choice, scan, encoding);
    if (status != LoadStatus::Ok)
        return Failed(status);
    RewriteLineEnds(bytes, scan, encoding);
    return LoadedText{LoadStatus::Ok, std::move(bytes), encoding, {}};
}

}  // namespace tavrel
