// The command-line tool's message target: the worker posts, the main thread waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "batch/message_target.h"

struct QueuedMessage {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class CMessageQueue : public CMessageTarget {
public:
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Blocks until a message is there and takes the oldest one.
    QueuedMessage Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<QueuedMessage> m_messages;
};
