// Carries the worker's messages to the dialog through the event queue.
#pragma once

#include <mutex>

#include "batch/message_target.h"

class wxEvtHandler;

// Each message becomes a wxThreadEvent whose id is the message number, with
// wParam in its int and lParam in its extra long. The dialog cuts the target
// off before it is destroyed, so a late Post from the worker reaches nothing.
class CDialogTarget : public tavrel::CMessageTarget {
public:
    explicit CDialogTarget(wxEvtHandler* handler) : m_pHandler(handler) {}

    // Never throws: a message that cannot be made is dropped.
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // After this returns no further event is queued.
    void Disconnect();

private:
    std::mutex m_mutex;
    wxEvtHandler* m_pHandler;  // guarded by m_mutex
};
