/*
 * Shows two modal boxes, a warning and an About box, each holding its caller until dismissed. For
 * the About box, the descriptor's fields are decoded and turned from GBK into Unicode first, and
 * the window is then built from the resulting strings.
 */
#include "ui/core_ui.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/strconv.h>

#include "ui/app_icon.h"

using namespace tavrel;

namespace {

// The descriptor's fields decode to GBK bytes.
wxString FieldText(const char* field, std::size_t width)
{
    const std::string gbk = DecodeSoftField(field, width);
    static wxCSConv gbkConv(wxFONTENCODING_CP936);
    wxString text(gbk.data(), gbkConv, gbk.size());
    // A field that is not valid GBK still shows what is readable.
    return text.empty() && !gbk.empty() ? wxString::From8BitData(gbk.data(), gbk.size()) : text;
}

}  // namespace

void CCoreUi::msgboxWarning(wxWindow* owner, const wxString& text) const
{
    wxMessageBox(text, wxString::FromUTF8("警告"), wxOK | wxICON_WARNING, owner);
}

std::string CCoreUi::uu(tagOprType type, const tagSoft* soft, const std::string& /*text*/, wxWindow* owner) const
{
    // Any other operation, or a null `soft`, shows nothing and falls through to the empty result.
    if (type == OprAbout && soft) {
        CAboutDlg dlg(owner, *soft);
        dlg.ShowModal();
    }
    return {};
}

// `sizeof` gives the decoder each field's full width, which holds only while the fields are
// arrays, not pointers.
CAboutDlg::CAboutDlg(wxWindow* parent, const tagSoft& soft)
    : m_strTitle(FieldText(soft.title, sizeof soft.title)), m_strName(FieldText(soft.name, sizeof soft.name)),
      m_strVersion(FieldText(soft.version, sizeof soft.version))
{
    Create(parent, wxID_ANY, wxString::FromUTF8("关于 ") + m_strTitle);
    // Set before the controls exist, because they take their font from the dialog when created.
    if (parent)
        SetFont(parent->GetFont());

    auto* text = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(this, wxID_ANY, m_strTitle);
    title->SetFont(title->GetFont().Bold().Scaled(1.4f));
    text->Add(title, 0, wxBOTTOM, FromDIP(6));
    text->Add(new wxStaticText(this, wxID_ANY, m_strName + wxString::FromUTF8(" 版本 ") + m_strVersion));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Without a usable icon the row holds the text alone.
    const wxIcon icon = LoadAppIcon().GetIcon(48);
    if (icon.IsOk())
        row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxRIGHT, FromDIP(12));
    row->Add(text, 1, wxALIGN_CENTER_VERTICAL);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(row, 1, wxALL | wxEXPAND, FromDIP(12));
    auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("确定"));
    ok->SetDefault();
    top->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
    // Fitting comes after every control is added, and centring after that, since it depends on the
    // final size.
    SetSizerAndFit(top);
    CentreOnParent();
}
