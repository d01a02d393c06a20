// The command-line tool's message target: the worker posts, the main thread waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "batch/message_target.h"

struct QueuedMessage {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class CMessageQueue : public tavrel::CMessageTarget {
public:
    static constexpr std::size_t kWakeBatch = 256;

    // Never throws: a message that cannot be queued is dropped.
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Takes the oldest message, waiting up to `timeout` for one to come;
    // false when none came.
    bool Wait(QueuedMessage& message, std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<QueuedMessage> m_messages;
};
