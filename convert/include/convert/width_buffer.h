// The output of conversions that a caller keeps from text to text.
#pragma once

#include <cstddef>
#include <memory>

namespace tavrel {

// Performance note: a std::string is zero-filled when it is sized, and a new
// one for every file or piece costs an allocation and, when it is large, its
// page faults. This buffer is allocated uninitialised, grows only when a text
// needs more than it has, and is otherwise written over in place.
class WidthBuffer {
public:
    WidthBuffer() = default;
    WidthBuffer(WidthBuffer&&) noexcept = default;
    WidthBuffer& operator=(WidthBuffer&&) noexcept = default;
    WidthBuffer(const WidthBuffer&) = delete;
    WidthBuffer& operator=(const WidthBuffer&) = delete;

    // Room for at least `size` bytes. What it held is not kept when it grows.
    char* Reserve(std::size_t size);

    char* Data() const { return m_data.get(); }
    std::size_t Capacity() const { return m_capacity; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
};

}  // namespace tavrel
