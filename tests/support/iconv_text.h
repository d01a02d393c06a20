// Text in one encoding turned into another by an independent decoder, for
// tests that compare our conversions with it: glibc's iconv on Linux, the
// system's code pages (936 for GBK, CP_UTF8) on Windows.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

#include <cstring>
#include <string>

namespace tavrel_test {

#ifdef _WIN32
inline UINT CodePageOf(const char* encoding)
{
    if (std::strcmp(encoding, "GBK") == 0)
        return 936;
    if (std::strcmp(encoding, "UTF-8") == 0)
        return CP_UTF8;
    if (std::strcmp(encoding, "CP950") == 0 || std::strcmp(encoding, "BIG5") == 0)
        return 950;
    ADD_FAILURE() << "no code page for " << encoding;
    return 0;
}

// UTF-16 in either byte order is no code page: Windows' own wide text is
// little endian, and the big-endian form is its bytes swapped.
inline int Utf16OrderOf(const char* encoding)
{
    if (std::strcmp(encoding, "UTF-16LE") == 0)
        return 1;
    if (std::strcmp(encoding, "UTF-16BE") == 0)
        return 2;
    return 0;
}

// `bytes` read in `encoding`; false when any of them is not a character of it.
inline bool ToUtf16(const char* encoding, const std::string& bytes, std::wstring& wide)
{
    wide.clear();
    if (const int order = Utf16OrderOf(encoding)) {
        if (bytes.size() % 2 != 0)
            return false;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
            wide += static_cast<wchar_t>(order == 1 ? first | second << 8 : second | first << 8);
        }
        return true;
    }
    const UINT codePage = CodePageOf(encoding);
    if (codePage == 0)
        return false;
    if (bytes.empty())
        return true;
    const int size =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(size));
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                 wide.data(), size) == size;
}

// `wide` written in `encoding`; false when a character has no form in it.
inline bool FromUtf16(const char* encoding, const std::wstring& wide, std::string& bytes)
{
    bytes.clear();
    if (const int order = Utf16OrderOf(encoding)) {
        for (const wchar_t unit : wide) {
            const auto low = static_cast<char>(unit & 0xFF), high = static_cast<char>((unit >> 8) & 0xFF);
            bytes += order == 1 ? low : high;
            bytes += order == 1 ? high : low;
        }
        return true;
    }
    const UINT codePage = CodePageOf(encoding);
    if (codePage == 0)
        return false;
    if (wide.empty())
        return true;
    // CP_UTF8 takes no default character; any other code page says whether it used one.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultPtr = utf8 ? nullptr : &usedDefault;
    const int size = ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, usedDefaultPtr);
    if (size <= 0 || usedDefault)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    return ::WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                                 nullptr, usedDefaultPtr) == size &&
           !usedDefault;
}

// `text` from `from` into `to`; false when a character is not in either.
inline bool TryIconv(const char* to, const char* from, const std::string& text, std::string& out)
{
    std::wstring wide;
    return ToUtf16(from, text, wide) && FromUtf16(to, wide, out);
}

inline std::string Iconv(const char* to, const char* from, const std::string& text)
{
    std::wstring wide;
    std::string out;
    EXPECT_TRUE(ToUtf16(from, text, wide)) << "not " << from;
    EXPECT_TRUE(FromUtf16(to, wide, out)) << "not all of it in " << to;
    return out;
}

// True when all of `bytes` decodes from `encoding`.
inline bool Decodes(const char* encoding, const std::string& bytes)
{
    std::wstring wide;
    return ToUtf16(encoding, bytes, wide);
}
#else
inline std::string Iconv(const char* to, const char* from, const std::string& text)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no iconv from " << from << " to " << to;
        return {};
    }
    std::string in = text, out(4 * text.size() + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<std::size_t>(-1)) << "iconv failed, errno " << errno;
    out.resize(out.size() - outLeft);
    return out;
}

// `text` from `from` into `to`; false when a character is not in either.
inline bool TryIconv(const char* to, const char* from, const std::string& text, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no iconv from " << from << " to " << to;
        return false;
    }
    std::string in = text;
    out.assign(4 * text.size() + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return ok;
}

// True when glibc's iconv decodes all of `bytes` from `encoding`.
inline bool Decodes(const char* encoding, const std::string& bytes)
{
    iconv_t cd = iconv_open("UTF-16LE", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no iconv from " << encoding;
        return false;
    }
    std::string in = bytes, out(4 * bytes.size() + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    return ok;
}
#endif

}  // namespace tavrel_test
