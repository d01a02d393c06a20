#include "ui/dialog_settings.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <wx/ffile.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include "ui/chooser.h"

using namespace tavrel;

namespace {

// The names the file keeps the encoding choice under, as the command-line
// tool spells them: the dialog's items may change their texts and order.
constexpr struct {
    const char* name;
    EncodingChoice encoding;
} kEncodingNames[] = {
    {"auto", EncodingChoice::Auto},
    {"gbk", EncodingChoice::Gbk},
    {"big5", EncodingChoice::Big5},
    {"utf-8", EncodingChoice::Utf8},
};

const char kGroup[] = "Dialog";
const char kOutputDir[] = "OutputDir";
const char kImportDir[] = "ImportDir";
const char kDirection[] = "Direction";
const char kClasses[] = "Classes";
const char kKeep[] = "Keep";
const char kEncoding[] = "Encoding";
const char kKeepTree[] = "KeepTree";
const char kBackup[] = "Backup";
const char kWidth[] = "Width";
const char kHeight[] = "Height";
const char* const kKeys[] = {kOutputDir, kImportDir, kDirection, kClasses, kKeep,
                             kEncoding,  kKeepTree,  kBackup,    kWidth,   kHeight};

const char kToFull[] = "to-full";
const char kToHalf[] = "to-half";

// How the file names a direction.
const char* DirectionName(ConvertMode mode)
{
    switch (mode) {
    case ConvertMode::FullToHalf: return kToHalf;
    case ConvertMode::HalfToFull: return kToFull;
    }
    return kToHalf;
}

// No edit of the dialog holds more, nor a control character: such a value
// was not written by the dialog.
constexpr std::size_t kLongestText = 32768;
// Larger sides, in device-independent pixels, are nobody's window.
constexpr long kLargestSide = 100000;
// The dialog's file is a few hundred bytes; a larger one is not read.
constexpr wxFileOffset kLargestFile = 1 << 20;

std::string Utf8Of(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

wxString KeyOf(const char* name);

std::optional<wxString> ReadText(const wxFileConfig& config, const char* name)
{
    wxString value;
    if (!config.Read(KeyOf(name), &value) || value.length() > kLongestText)
        return std::nullopt;
    for (const wxUniChar c : value) {
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    }
    return value;
}

std::optional<bool> ReadFlag(const wxFileConfig& config, const char* key)
{
    const std::optional<wxString> value = ReadText(config, key);
    if (value == wxString("1"))
        return true;
    if (value == wxString("0"))
        return false;
    return std::nullopt;
}

std::optional<long> ReadSide(const wxFileConfig& config, const char* key)
{
    const std::optional<wxString> value = ReadText(config, key);
    long side = 0;
    if (!value || !value->ToLong(&side) || side <= 0 || side > kLargestSide)
        return std::nullopt;
    return side;
}

// "letters,digits,punct,space": the classes by their command-line names.
wxString ClassesText(unsigned classBits)
{
    wxString text;
    for (int c = 0; c < kCharClassCount; ++c) {
        if (classBits & ClassBit(static_cast<CharClass>(c))) {
            if (!text.empty())
                text += ",";
            text += CharClassName(static_cast<CharClass>(c));
        }
    }
    return text;
}

std::optional<unsigned> ClassesOf(const wxString& text)
{
    unsigned classBits = 0;
    wxStringTokenizer names(text, ",", wxTOKEN_STRTOK);
    while (names.HasMoreTokens()) {
        const std::optional<CharClass> c = CharClassNamed(Utf8Of(names.GetNextToken()));
        if (!c)
            return std::nullopt;
        classBits |= ClassBit(*c);
    }
    return classBits;
}

// The dialog's own lines of the file at `file`: its group's lines of its own
// keys, in UTF-8. wxFileConfig takes anything else badly (an empty key fails
// an assertion), and none of it was written by the dialog.
wxString DialogLines(const wxString& file)
{
    wxFFile in;
    if (!wxFileName::FileExists(file) || !in.Open(file, "rb") || in.Length() > kLargestFile)
        return {};
    std::string bytes(static_cast<std::size_t>(std::max<wxFileOffset>(in.Length(), 0)), '\0');
    if (in.Read(bytes.data(), bytes.size()) != bytes.size())
        return {};
    wxString lines;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::size_t length = end - start;
        if (length > 0 && bytes[start + length - 1] == '\r')
            --length;
        // Only the line's leading blanks: a value's trailing ones are its own.
        const wxString line = wxString::FromUTF8(bytes.data() + start, length).Trim(false);
        start = end + 1;
        if (line.StartsWith("[")) {
            inGroup = wxString(line).Trim() == wxString("[") + kGroup + "]";
            continue;
        }
        const wxString key = line.BeforeFirst('=').Trim();
        if (inGroup && line.Contains("=") &&
            std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; }))
            lines += line + "\n";
    }
    return lines.empty() ? lines : wxString("[") + kGroup + "]\n" + lines;
}

wxString KeyOf(const char* name) { return wxString(kGroup) + "/" + name; }

}  // namespace

CDialogSettings::CDialogSettings() : m_strFile(UserFile()) {}

CDialogSettings::CDialogSettings(wxString file) : m_strFile(std::move(file)) {}

wxString CDialogSettings::UserFile()
{
#ifdef __WXMSW__
    // The variable names the roaming application data folder, as the shell's
    // own look-up does, and lets a portable set-up or a test move it.
    wxString dir;
    if (!wxGetEnv("APPDATA", &dir) || dir.empty())
        dir = wxStandardPaths::Get().GetUserConfigDir();
    return dir + "\\Tavrel\\tavrel.ini";
#else
    // As the XDG base directory rules have it: unset, empty or relative
    // stands for ~/.config.
    wxString dir;
    if (!wxGetEnv("XDG_CONFIG_HOME", &dir) || !wxIsAbsolutePath(dir))
        dir = wxGetHomeDir() + "/.config";
    return dir + "/tavrel/tavrel.conf";
#endif
}

DialogChoices CDialogSettings::Load() const
{
    DialogChoices choices;
    // A file that cannot be read or parsed is no reason for a box at start.
    wxLogNull quiet;
    wxStringInputStream text(DialogLines(m_strFile));
    const wxFileConfig config(text, wxConvUTF8);
    if (const std::optional<wxString> dir = ReadText(config, kOutputDir))
        choices.outputDir = *dir;
    if (const std::optional<wxString> dir = ReadText(config, kImportDir))
        choices.importDir = TextToPath(*dir);
    if (const std::optional<wxString> direction = ReadText(config, kDirection)) {
        if (*direction == kToFull)
            choices.mode = ConvertMode::HalfToFull;
        else if (*direction == kToHalf)
            choices.mode = ConvertMode::FullToHalf;
    }
    if (const std::optional<wxString> classes = ReadText(config, kClasses)) {
        if (const std::optional<unsigned> classBits = ClassesOf(*classes))
            choices.classBits = *classBits;
    }
    // Kept characters the table has no row for would only be refused at Start.
    if (const std::optional<wxString> keep = ReadText(config, kKeep)) {
        WidthSelection every;
        if (!KeepCharacters(Utf8Of(*keep), every))
            choices.keep = *keep;
    }
    if (const std::optional<wxString> name = ReadText(config, kEncoding)) {
        for (const auto& e : kEncodingNames) {
            if (*name == e.name)
                choices.encoding = e.encoding;
        }
    }
    choices.keepTree = ReadFlag(config, kKeepTree).value_or(choices.keepTree);
    choices.backup = ReadFlag(config, kBackup).value_or(choices.backup);
    const std::optional<long> width = ReadSide(config, kWidth);
    const std::optional<long> height = ReadSide(config, kHeight);
    if (width && height)
        choices.size = wxSize(static_cast<int>(*width), static_cast<int>(*height));
    return choices;
}

bool CDialogSettings::Save(const DialogChoices& choices) const
{
    const wxSize size = choices.size != wxDefaultSize ? choices.size : Load().size;
    // A file that cannot be written costs the choices only: wx's messages
    // about it would show as boxes once the dialog has gone.
    wxLogNull quiet;
    const wxFileName name(m_strFile);
    if (!name.DirExists() && !wxFileName::Mkdir(name.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        return false;
    wxStringInputStream empty(wxEmptyString);
    wxFileConfig config(empty, wxConvUTF8);
    config.Write(KeyOf(kOutputDir), choices.outputDir);
    config.Write(KeyOf(kImportDir), PathToToolkitText(choices.importDir));
    config.Write(KeyOf(kDirection), DirectionName(choices.mode));
    config.Write(KeyOf(kClasses), ClassesText(choices.classBits));
    config.Write(KeyOf(kKeep), choices.keep);
    for (const auto& e : kEncodingNames) {
        if (e.encoding == choices.encoding)
            config.Write(KeyOf(kEncoding), e.name);
    }
    config.Write(KeyOf(kKeepTree), choices.keepTree ? "1" : "0");
    config.Write(KeyOf(kBackup), choices.backup ? "1" : "0");
    if (size != wxDefaultSize) {
        config.Write(KeyOf(kWidth), wxString::Format("%d", size.x));
        config.Write(KeyOf(kHeight), wxString::Format("%d", size.y));
    }
    // Written beside the file and renamed over it: the old contents stay
    // until the new ones are complete, and the temporary file goes either way.
    wxTempFileOutputStream out(m_strFile);
    return out.IsOk() && config.Save(out, wxConvUTF8) && out.Commit();
}
