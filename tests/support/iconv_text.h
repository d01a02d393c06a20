// Text in one encoding turned into another with glibc's iconv, for tests that
// compare our conversions with an independent decoder.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>

namespace tavrel_test {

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

}  // namespace tavrel_test
