#include "ui/convert_app.h"

#include <utility>

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/translation.h>

#include "platform/platform.h"
#include "ui/chooser.h"
#include "ui/convert_dlg.h"
#include "ui/core_ui.h"
#include "ui/dialog_options.h"

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

const char kUsage[] = "用法：tavrel [文件或文件夹……]";

std::vector<std::string>& KeptArgumentBytes()
{
    static std::vector<std::string> args;
    return args;
}

bool IsHelpSwitch(const wxString& arg)
{
    return arg == wxString("-") + kHelpOption.shortName || arg == wxString("--") + kHelpOption.longName;
}

// `arg` as a full path: a relative one is taken from the folder the program
// was started in, as the shell that named it meant.
std::string StartPath(const wxString& arg)
{
    wxFileName name(arg);
    if (!name.IsAbsolute())
        name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return TextToPath(name.GetFullPath());
}

}  // namespace

bool CConvertApp::Initialize(int& argc, wxChar** argv)
{
    // Before anything opens a file, so that none takes a closed standard
    // stream's number and the toolkit's messages.
    platform::EnsureStandardDescriptors();
    const bool chinese = platform::UseMessagesLanguage("zh_CN");
    if (!wxApp::Initialize(argc, argv))
        return false;
    if (chinese) {
        // wxWidgets' own labels ("&OK" and the like) from its Debian catalog.
        auto* translations = new wxTranslations;
        translations->SetLanguage("zh_CN");
        translations->AddStdCatalog();
        wxTranslations::Set(translations);
    }
    return true;
}

bool CConvertApp::OnInit()
{
    if (!wxApp::OnInit())
        return false;
    // Ended by a signal, the program leaves no temporary file of an output.
    platform::InstallSignalCleanup();
    m_bRunMainLoop = InitInstance();
    // wxWidgets ends a program whose OnInit returns false with a failure
    // status; the dialog having run is a success, so OnRun decides instead.
    return true;
}

int CConvertApp::OnRun() { return m_bRunMainLoop ? wxApp::OnRun() : 0; }

void CConvertApp::KeepArgumentBytes(std::vector<std::string> args) { KeptArgumentBytes() = std::move(args); }

void CConvertApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    // Not wxWidgets' own options: its --help ends the program with a usage
    // box in English, and an argument it does not expect does the same.
    static const wxCmdLineEntryDesc kOptions[] = {
        {wxCMD_LINE_SWITCH, kHelpOption.shortName, kHelpOption.longName, "", wxCMD_LINE_VAL_NONE, 0},
        {wxCMD_LINE_PARAM, nullptr, nullptr, "", wxCMD_LINE_VAL_STRING,
         wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE},
        {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0},
    };
    parser.SetDesc(kOptions);
    // Only "-" starts an option, on Windows too, where "/x" is a path on the
    // current drive (the shell hands over full paths, "C:\..." or "\\...").
    parser.SetSwitchChars("-");
    // The parser stops at the first option it does not know, leaving the
    // paths after it out: those options are set aside before it sees them.
    // After "--" everything is a path, "-x" too.
    m_startPaths.clear();
    m_unknownOptions.clear();
    m_bShowUsage = false;
    wxArrayString args = argv.GetArguments();
    // The arguments' own bytes, as file-name text that gives them back.
    if (std::vector<std::string> bytes = std::exchange(KeptArgumentBytes(), {}); !bytes.empty()) {
        args.clear();
        for (const std::string& arg : bytes)
            args.push_back(PathToToolkitText(arg));
    }
    std::vector<const wxChar*> kept;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const wxString& arg = args[i];
        if (i > 0 && options && arg == "--")
            options = false;
        else if (i > 0 && options && arg.length() > 1 && arg[0] == '-' && !IsHelpSwitch(arg)) {
            m_unknownOptions.push_back(arg);
            continue;
        }
        kept.push_back(arg.wx_str());
    }
    wxCmdLineArgsArray keptArgs;
    keptArgs.Init(static_cast<int>(kept.size()), kept.data());
    parser.SetCmdLine(static_cast<int>(kept.size()), keptArgs);
}

bool CConvertApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    // wxApp's own would look for the options it describes itself.
    m_bShowUsage = parser.Found(kHelpOption.shortName);
    for (std::size_t i = 0; i < parser.GetParamCount(); ++i)
        m_startPaths.push_back(StartPath(parser.GetParam(i)));
    return true;
}

bool CConvertApp::OnCmdLineError(wxCmdLineParser& /*parser*/)
{
    // Nothing it is given keeps the program from opening.
    return true;
}

bool CConvertApp::OnCmdLineHelp(wxCmdLineParser& /*parser*/)
{
    m_bShowUsage = true;
    return true;
}

bool CConvertApp::InitInstance()
{
    CConvertDlg dlg;
    SetTopWindow(&dlg);
    // Once the dialog is up: first the files it was given, then what it
    // could not make out, over them.
    dlg.AddStartPaths(std::move(m_startPaths));
    m_startPaths.clear();
    if (!m_unknownOptions.empty()) {
        wxString text = U8("无法识别的命令行选项：");
        for (std::size_t i = 0; i < m_unknownOptions.size(); ++i)
            text += (i > 0 ? U8("、") : wxString()) + m_unknownOptions[i];
        text += "\n" + U8(kUsage);
        dlg.CallAfter([&dlg, text] { CCoreUi().msgboxWarning(&dlg, text); });
    } else if (m_bShowUsage) {
        dlg.CallAfter([&dlg] {
            wxMessageBox(U8(kUsage) + U8("\n所给的文件加入文件列表，文件夹加入其中的文本文件。"), dlg.GetTitle(),
                         wxOK | wxICON_INFORMATION, &dlg);
        });
    }
    dlg.ShowModal();
    SetTopWindow(nullptr);
    return false;
}
