#include "message_queue.h"

#include <new>

using namespace tavrel;

void CMessageQueue::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    bool wake = message == WM_CONVERT_FINISHED;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Out of memory, the message is lost; the reader still notices the
        // end of the run by the worker's state.
        try {
            m_messages.push_back({message, wParam, lParam});
        } catch (const std::bad_alloc&) {
        }
        wake = wake || m_messages.size() >= kWakeBatch;
    }
    // Performance note: waking the reader for each of thousands of small files
    // costs more than converting them; it is woken for the end of the run or a
    // full batch, and otherwise comes to look when its own wait times out.
    if (wake)
        m_ready.notify_one();
}

bool CMessageQueue::Wait(QueuedMessage& message, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait_for(lock, timeout, [this] { return !m_messages.empty(); }))
        return false;
    message = m_messages.front();
    m_messages.pop_front();
    return true;
}
