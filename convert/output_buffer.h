// The output string of a one-pass conversion: allocated once, written through
// a raw pointer, trimmed to its real length at the end.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace tavrel::detail {

// The vector code stores whole blocks of up to 64 bytes, and may write a
// block's output before it rewinds to a run of spaces; this much room past
// the last real byte keeps those stores inside the buffer.
constexpr std::size_t kStoreSlack = 256;

class OutputBuffer {
public:
    // `bound` is an upper limit of the converted length; one allocation.
    explicit OutputBuffer(std::size_t bound)
    {
        m_str.reserve(bound + kStoreSlack);
        platform::AdviseHugePages(m_str.data(), m_str.capacity());
        m_str.resize(bound + kStoreSlack);
    }

    char* Data() { return m_str.data(); }

    // Shrinking keeps the allocation: no second buffer, no copy.
    std::string Finish(const char* end)
    {
        m_str.resize(static_cast<std::size_t>(end - m_str.data()));
        return std::move(m_str);
    }

private:
    std::string m_str;
};

}  // namespace tavrel::detail
