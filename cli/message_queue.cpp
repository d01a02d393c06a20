#include "message_queue.h"

void CMessageQueue::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({message, wParam, lParam});
    }
    m_ready.notify_one();
}

QueuedMessage CMessageQueue::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_messages.empty(); });
    QueuedMessage message = m_messages.front();
    m_messages.pop_front();
    return message;
}
