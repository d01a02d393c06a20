#include "ui/chooser.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#ifdef __WXMSW__
// Paths are UTF-8 below the dialog; fn_str() would be wide here.
wxString PathToText(const std::string& path)
{
    return wxString::FromUTF8(path.data(), path.size());
}

std::string TextToPath(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
#else
wxString PathToText(const std::string& path)
{
    wxString text(path.c_str(), *wxConvFileName);
    // Bytes the file-name encoding rejects still show, rather than an empty row.
    return text.empty() && !path.empty() ? wxString::From8BitData(path.data(), path.size()) : text;
}

std::string TextToPath(const wxString& text)
{
    const wxCharBuffer bytes = text.fn_str();
    if (bytes.data())
        return std::string(bytes.data(), bytes.length());
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
#endif

std::optional<std::vector<std::string>> CNativeChooser::ChooseFiles(wxWindow* parent)
{
    // The second entry is "*" rather than "*.*" so that names without a dot show too.
    wxFileDialog dlg(parent, wxString::FromUTF8("打开"), wxEmptyString, wxEmptyString,
                     wxString::FromUTF8("文本文件 (*.txt;*.csv)|*.txt;*.csv|所有文件 (*.*)|*"),
                     wxFD_OPEN | wxFD_MULTIPLE);
    if (dlg.ShowModal() != wxID_OK)
        return std::nullopt;
    wxArrayString paths;
    dlg.GetPaths(paths);
    std::vector<std::string> files;
    files.reserve(paths.size());
    for (const wxString& p : paths)
        files.push_back(TextToPath(p));
    return files;
}

std::optional<std::string> CNativeChooser::ChooseFolder(wxWindow* parent, const std::string& initial)
{
    wxDirDialog dlg(parent, wxString::FromUTF8("请指定要替换文件所在的目录："), PathToText(initial),
                    wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK)
        return std::nullopt;
    return TextToPath(dlg.GetPath());
}
