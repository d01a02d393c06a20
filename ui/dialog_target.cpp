#include "ui/dialog_target.h"

#include <wx/event.h>

void CDialogTarget::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    auto* event = new wxThreadEvent(wxEVT_THREAD, static_cast<int>(message));
    event->SetInt(static_cast<int>(wParam));
    event->SetExtraLong(static_cast<long>(lParam));

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pHandler)
        wxQueueEvent(m_pHandler, event);  // takes ownership
    else
        delete event;
}

void CDialogTarget::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pHandler = nullptr;
}
