#include "ui/chooser.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "ui/text_filter.h"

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

namespace {

bool IsSeparator(char c)
{
#ifdef __WXMSW__
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace

std::string ExpandHome(const std::string& path, const std::string& home)
{
    if (path.empty() || path[0] != '~' || (path.size() > 1 && !IsSeparator(path[1])))
        return path;
    if (path.size() == 1)
        return home;
    // "~/x" under a home of "/" is "/x", not "//x".
    const bool homeEndsInSeparator = !home.empty() && IsSeparator(home.back());
    return home + path.substr(homeEndsInSeparator ? 2 : 1);
}

std::string FolderOf(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return {};
    // The separator goes with the name, except the root's own.
    std::size_t folderEnd = end - 1;
    while (folderEnd > 0 && IsSeparator(path[folderEnd - 1]))
        --folderEnd;
#ifdef __WXMSW__
    if (folderEnd > 0 && path[folderEnd - 1] == ':')  // "C:\" is the root, "C:" is not
        return path.substr(0, folderEnd + 1);
#endif
    return folderEnd == 0 ? path.substr(0, 1) : path.substr(0, folderEnd);
}

std::optional<std::vector<std::string>> CNativeChooser::ChooseFiles(wxWindow* parent, const std::string& initial)
{
    const std::string wildcard = ImportWildcard();
    wxFileDialog dlg(parent, wxString::FromUTF8("打开"), PathToText(initial), wxEmptyString,
                     wxString::FromUTF8(wildcard.data(), wildcard.size()), wxFD_OPEN | wxFD_MULTIPLE);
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
