#include "ui/chooser.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "convert/utf8_replace.h"
#include "platform/platform.h"
#include "ui/text_filter.h"

using namespace tavrel;

namespace {

// UTF-8 bytes as text, each byte outside a well-formed character shown as
// "\xNN" (uppercase), the well-formed stretches between them as they are.
wxString EscapedUtf8(const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    wxString text;
    std::size_t plain = 0;  // where the stretch not yet added begins
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8CharLength(data + i, bytes.size() - i);
        if (length > 1 || data[i] < 0x80) {
            i += length;
            continue;
        }
        text += wxString::FromUTF8(bytes.data() + plain, i - plain);
        text += wxString::Format("\\x%02X", data[i]);
        plain = ++i;
    }
    return text + wxString::FromUTF8(bytes.data() + plain, bytes.size() - plain);
}

}  // namespace

#ifdef __WXMSW__
// Paths are UTF-8 below the dialog, made from the system's wide names, so
// every name reads; fn_str() would be wide here.
wxString PathToText(const std::string& path) { return EscapedUtf8(path); }

wxString PathToToolkitText(const std::string& path) { return wxString::FromUTF8(path.data(), path.size()); }

std::string TextToPath(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
#else
namespace {

// Whether the toolkit reads file names as UTF-8, as it does under the UTF-8
// character type the program starts with. Its conversion does not say so
// itself: it keeps what is not UTF-8 rather than failing.
bool FileNamesAreUtf8()
{
    static const char kSample[] = "\xE4\xB8\xAD";  // U+4E2D in UTF-8
    return wxString(kSample, *wxConvFileName) == wxString::FromUTF8(kSample);
}

}  // namespace

wxString PathToText(const std::string& path)
{
    // The toolkit's file-name conversion keeps a byte it cannot read as a
    // character of the private use area, which shows as a box.
    if (FileNamesAreUtf8())
        return EscapedUtf8(path);
    const wxString text(path.c_str(), *wxConvFileName);
    if (!text.empty() || path.empty())
        return text;
    // Another file-name encoding, which rejects the whole name: only ASCII
    // reads for certain.
    wxString escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        escaped += byte < 0x80 ? wxString(wxUniChar(byte)) : wxString::Format("\\x%02X", byte);
    }
    return escaped;
}

wxString PathToToolkitText(const std::string& path)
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

std::string ExpandHome(const std::string& path, const std::string& home)
{
    if (path.empty() || path[0] != '~' || (path.size() > 1 && !platform::IsPathSeparator(path[1])))
        return path;
    if (path.size() == 1)
        return home;
    // "~/x" under a home of "/" is "/x", not "//x".
    const bool homeEndsInSeparator = !home.empty() && platform::IsPathSeparator(home.back());
    return home + path.substr(homeEndsInSeparator ? 2 : 1);
}

std::string FolderOf(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 0 && !platform::IsPathSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return {};
    // The separator goes with the name, except the root's own.
    std::size_t folderEnd = end - 1;
    while (folderEnd > 0 && platform::IsPathSeparator(path[folderEnd - 1]))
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
    wxFileDialog dlg(parent, wxString::FromUTF8("打开"), PathToToolkitText(initial), wxEmptyString,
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

std::optional<std::string> CNativeChooser::ChooseFolder(wxWindow* parent, const wxString& prompt,
                                                        const std::string& initial)
{
    // Without wxDD_DIR_MUST_EXIST the picker offers to make a new folder.
    wxDirDialog dlg(parent, prompt, PathToToolkitText(initial), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
    if (dlg.ShowModal() != wxID_OK)
        return std::nullopt;
    return TextToPath(dlg.GetPath());
}
