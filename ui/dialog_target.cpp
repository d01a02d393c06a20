#include "ui/dialog_target.h"

#include <memory>

#include <wx/event.h>

void CDialogTarget::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Out of memory, the message is lost rather than thrown into the worker.
    try {
        auto event = std::make_unique<wxThreadEvent>(wxEVT_THREAD, static_cast<int>(message));
        event->SetInt(static_cast<int>(wParam));
        event->SetExtraLong(static_cast<long>(lParam));

        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pHandler)
            wxQueueEvent(m_pHandler, event.release());  // takes ownership
    } catch (...) {
    }
}

void CDialogTarget::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pHandler = nullptr;
}
