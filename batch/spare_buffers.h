// Output buffers handed back once their text is written, for the next text.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "convert/width_buffer.h"

namespace tavrel::detail {

// Performance note: a buffer written once is already faulted in; taking it
// again costs neither an allocation nor page faults. At most `count` are
// kept and at most `bytes` in all, so that a few large texts leave no more
// memory held than that; the rest are freed. Not locked: its owner's lock
// guards it.
class SpareBuffers {
public:
    // Room for `count` spares is made here, so that Give never allocates.
    SpareBuffers(std::size_t count, std::size_t bytes) : m_count(count), m_bytes(bytes) { m_spares.reserve(count); }

    // A spare, the largest one, or an empty buffer when there is none.
    WidthBuffer Take() noexcept
    {
        if (m_spares.empty())
            return WidthBuffer();
        WidthBuffer buffer = std::move(m_spares.back());
        m_spares.pop_back();
        m_held -= buffer.Capacity();
        return buffer;
    }

    // Kept if there is room for it, else freed.
    void Give(WidthBuffer buffer) noexcept
    {
        if (buffer.Capacity() == 0 || m_spares.size() >= m_count || buffer.Capacity() > m_bytes - m_held)
            return;
        m_held += buffer.Capacity();
        // The largest last, so that Take gives the one most likely to fit.
        std::size_t at = m_spares.size();
        while (at > 0 && m_spares[at - 1].Capacity() > buffer.Capacity())
            --at;
        m_spares.insert(m_spares.begin() + static_cast<std::ptrdiff_t>(at), std::move(buffer));
    }

    std::size_t Count() const { return m_spares.size(); }
    std::size_t HeldBytes() const { return m_held; }

private:
    std::size_t m_count;
    std::size_t m_bytes;
    std::size_t m_held = 0;  // the spares' capacity in all
    std::vector<WidthBuffer> m_spares;
};

}  // namespace tavrel::detail
