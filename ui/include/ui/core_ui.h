// The dialog half of the core services: the warning box and the About box.
// They live here so that corelib stays free of the window system.
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/string.h>

#include "corelib/core.h"
#include "corelib/soft.h"

class wxWindow;

class CCoreUi : public tavrel::CCore {
public:
    // A modal warning box owned by `owner`; returns once it is dismissed.
    void msgboxWarning(wxWindow* owner, const wxString& text) const;

    // With OprAbout, shows the About box for the software `soft` describes.
    // `text` is unused by that operation; the result is always empty.
    std::string uu(tavrel::tagOprType type, const tavrel::tagSoft* soft, const std::string& text,
                   wxWindow* owner = nullptr) const;
};

// The About box: title, name and version taken from a software descriptor.
class CAboutDlg : public wxDialog {
public:
    CAboutDlg(wxWindow* parent, const tavrel::tagSoft& soft);

    const wxString& GetSoftTitle() const { return m_strTitle; }
    const wxString& GetSoftName() const { return m_strName; }
    const wxString& GetSoftVersion() const { return m_strVersion; }

private:
    wxString m_strTitle;
    wxString m_strName;
    wxString m_strVersion;
};
