// Shared pieces of the dialog's tests: a scripted chooser, modal-dialog
// expectations reported into GoogleTest, and waiting on the event loop.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>
#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

#include "ui/chooser.h"

// A folder of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("tavrel-ui-" + std::to_string(wxGetProcessId()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Answers each ChooseFiles / ChooseFolder call with the next scripted reply.
class ScriptedChooser : public CChooser {
public:
    std::deque<std::optional<std::vector<std::string>>> fileReplies;
    std::deque<std::optional<std::string>> folderReplies;
    std::vector<std::string> folderInitials;  // what each ChooseFolder was opened on
    std::vector<std::string> folderPrompts;   // and its prompt, as UTF-8
    std::vector<std::string> fileInitials;    // what each ChooseFiles was opened on
    int fileCalls = 0;

    std::optional<std::vector<std::string>> ChooseFiles(wxWindow*, const std::string& initial) override
    {
        ++fileCalls;
        fileInitials.push_back(initial);
        if (fileReplies.empty()) {
            ADD_FAILURE() << "unexpected ChooseFiles";
            return std::nullopt;
        }
        auto reply = fileReplies.front();
        fileReplies.pop_front();
        return reply;
    }

    std::optional<std::string> ChooseFolder(wxWindow*, const wxString& prompt, const std::string& initial) override
    {
        folderInitials.push_back(initial);
        folderPrompts.push_back(std::string(prompt.utf8_str()));
        if (folderReplies.empty()) {
            ADD_FAILURE() << "unexpected ChooseFolder";
            return std::nullopt;
        }
        auto reply = folderReplies.front();
        folderReplies.pop_front();
        return reply;
    }
};

// Yields to the event loop until `done` holds or `limit` has passed.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxYield();
        if (!done())
            wxMilliSleep(1);  // lets the worker and the X server move on
    }
    return true;
}

inline std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Real input for the tests: the mouse and keyboard of wxUIActionSimulator.
// Wine 8 on Xvfb drops the input that the simulator injects on Windows
// (mouse_event, keybd_event), so there a click is posted to the native button
// as BM_CLICK instead: the button and the message loop still handle it as
// they would a user's.
class TestInput {
public:
    void Click(wxWindow* button)
    {
#ifdef __WXMSW__
        if (UnderWine()) {
            ::PostMessageW(static_cast<HWND>(button->GetHWND()), BM_CLICK, 0, 0);
            return;
        }
#endif
        m_sim.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
        wxYield();
        m_sim.MouseClick();
    }

    // A key pressed and released in the window that has the focus, with
    // the modifier keys held.
    void Char(int key, int modifiers = wxMOD_NONE) { m_sim.Char(key, modifiers); }
    // Keys pressed in the focused choice until it shows `text`, as a user
    // steps through it: false when no item has that text.
    bool Select(const wxString& text) { return m_sim.Select(text); }
    // The pointer moved to `point` on the screen; under Wine, as for Click,
    // the move is posted to the native window under the point instead.
    void MouseMove(const wxPoint& point)
    {
#ifdef __WXMSW__
        if (UnderWine()) {
            POINT at{point.x, point.y};
            const HWND under = ::WindowFromPoint(at);
            if (under && ::ScreenToClient(under, &at))
                ::PostMessageW(under, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
            return;
        }
#endif
        m_sim.MouseMove(point);
    }
    // A double click with the left button at `point` on the screen; under
    // Wine the button's messages are posted to the window under the point.
    void DoubleClick(const wxPoint& point)
    {
#ifdef __WXMSW__
        if (UnderWine()) {
            POINT at{point.x, point.y};
            const HWND under = ::WindowFromPoint(at);
            if (under && ::ScreenToClient(under, &at)) {
                const LPARAM where = MAKELPARAM(at.x, at.y);
                ::PostMessageW(under, WM_LBUTTONDOWN, MK_LBUTTON, where);
                ::PostMessageW(under, WM_LBUTTONUP, 0, where);
                ::PostMessageW(under, WM_LBUTTONDBLCLK, MK_LBUTTON, where);
                ::PostMessageW(under, WM_LBUTTONUP, 0, where);
            }
            return;
        }
#endif
        m_sim.MouseMove(point);
        wxYield();
        m_sim.MouseDblClick();
    }

    // Keys reach wxEVT_CHAR_HOOK on Windows only through the system's keyboard
    // hook, which sees only real (or injected) key presses: under Wine there
    // is no way to press a key.
    static bool CanPressKeys()
    {
#ifdef __WXMSW__
        return !UnderWine();
#else
        return true;
#endif
    }

private:
#ifdef __WXMSW__
    static bool UnderWine()
    {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
    }
#endif
    wxUIActionSimulator m_sim;
};

// Failures of wxTEST_DIALOG go to GoogleTest; an unexpected dialog is
// cancelled rather than left waiting for a user who is not there.
#include <wx/modalhook.h>
#include <wx/dialog.h>
class GTestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook
#include <wx/testing.h>

class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file = nullptr, int line = 0, const char* func = nullptr)
        : wxTestingModalHook(file, line, func)
    {
    }

protected:
    int Enter(wxDialog* dlg) override
    {
        const int rc = wxTestingModalHook::Enter(dlg);
        return rc == wxID_NONE ? wxID_CANCEL : rc;
    }
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << Utf8(msg); }
};

// A real click on `control` of the window `top` (a button, or a check box or
// radio button with their own event type), handled before this returns: the
// window's handler has run (and any box it showed has been answered) once an
// event posted from inside the control's own handling comes through.
inline void ClickAndWait(wxWindow* top, wxWindow* control, const wxEventTypeTag<wxCommandEvent>& type)
{
    top->Raise();
    bool handled = false;
    auto noteHandled = [&handled](wxCommandEvent& event) {
        wxTheApp->CallAfter([&handled] { handled = true; });
        event.Skip();
    };
    control->Bind(type, noteHandled);
    TestInput().Click(control);
    const bool done = WaitUntil([&handled] { return handled; });
    control->Unbind(type, noteHandled);
    ASSERT_TRUE(done) << "the click on " << control->GetId() << " did not arrive";
}

// Types `text` into `edit` of the window `top` as a user would where keys can
// be pressed and each character is on a key of its own (the simulator
// presses no Shift for "!" and types nothing beyond ASCII); otherwise sets it.
inline void TypeInto(wxWindow* top, wxTextCtrl* edit, const std::string& text)
{
    edit->Clear();
    const bool typeable = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr(" ,./;'[]-=", c);
    });
    if (!TestInput::CanPressKeys() || !typeable) {
        edit->SetValue(wxString::FromUTF8(text));
        return;
    }
    TestInput sim;
    top->Raise();
    // Without a window manager the keyboard follows the pointer.
    sim.MouseMove(edit->GetScreenRect().GetPosition() + wxPoint(5, 5));
    edit->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return wxWindow::FindFocus() == edit; }));
    for (std::size_t i = 0; i < text.size(); ++i) {
        sim.Char(static_cast<unsigned char>(text[i]));
        ASSERT_TRUE(WaitUntil([&] { return Utf8(edit->GetValue()) == text.substr(0, i + 1); }))
            << Utf8(edit->GetValue());
    }
}

// Chooses the item `text` of `choice` in the window `top` from the keyboard,
// as a user would where keys can be pressed; otherwise selects it.
inline void ChooseItem(wxWindow* top, wxChoice* choice, const std::string& text)
{
    const wxString item = wxString::FromUTF8(text);
    if (!TestInput::CanPressKeys()) {
        ASSERT_TRUE(choice->SetStringSelection(item)) << text;
        return;
    }
    TestInput sim;
    top->Raise();
    // Without a window manager the keyboard follows the pointer.
    sim.MouseMove(choice->GetScreenRect().GetPosition() + wxPoint(5, 5));
    choice->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return choice->HasFocus(); }));
    // The control's own event says a key chose it, not a call.
    int chosen = 0;
    auto note = [&chosen](wxCommandEvent& event) {
        ++chosen;
        event.Skip();
    };
    choice->Bind(wxEVT_CHOICE, note);
    const bool moved = choice->GetStringSelection() != item;
    const bool selected = sim.Select(item);
    const bool shown = WaitUntil([&] { return choice->GetStringSelection() == item && (chosen > 0 || !moved); });
    choice->Unbind(wxEVT_CHOICE, note);
    ASSERT_TRUE(selected && shown) << text << ": " << Utf8(choice->GetStringSelection()) << ", " << chosen;
}

// Runs `code` and fails if any modal dialog shows meanwhile.
inline void ExpectNoDialog(const std::function<void()>& code)
{
    GTestModalHook hook(__FILE__, __LINE__, "ExpectNoDialog");
    code();
    hook.CheckUnmetExpectations();
}

// A warning box with exactly `text`, owned by `owner`; answered with OK.
class ExpectWarning : public wxExpectModalBase<wxMessageDialog, ExpectWarning> {
public:
    ExpectWarning(const char* text, wxWindow* owner) : m_text(wxString::FromUTF8(text)), m_owner(owner) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        EXPECT_EQ(Utf8(dlg->GetMessage()), Utf8(m_text));
        EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxICON_WARNING);
        EXPECT_EQ(dlg->GetParent(), m_owner);
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "warning box \"" + m_text + "\""; }

private:
    wxString m_text;
    wxWindow* m_owner;
};
