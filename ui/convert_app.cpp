#include "ui/convert_app.h"

#include <wx/translation.h>

#include "platform/platform.h"
#include "ui/convert_dlg.h"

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

int CConvertApp::OnRun()
{
    return m_bRunMainLoop ? wxApp::OnRun() : 0;
}

bool CConvertApp::InitInstance()
{
    CConvertDlg dlg;
    SetTopWindow(&dlg);
    dlg.ShowModal();
    SetTopWindow(nullptr);
    return false;
}
