#include "convert/width_buffer.h"

#include "platform/platform.h"

namespace tavrel {

char* WidthBuffer::Reserve(std::size_t size)
{
    if (size <= m_capacity)
        return m_data.get();
    // Half as much again, so that texts of slowly rising sizes do not each
    // allocate; pages never written are never faulted in.
    const std::size_t capacity = size > m_capacity + m_capacity / 2 ? size : m_capacity + m_capacity / 2;
    m_data.reset();  // the old one goes first: the two are never held at once
    m_capacity = 0;
    m_data.reset(new char[capacity]);  // deliberately not value-initialised
    m_capacity = capacity;
    platform::AdviseHugePages(m_data.get(), m_capacity);
    return m_data.get();
}

}  // namespace tavrel
