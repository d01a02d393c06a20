// The application object: runs the dialog modally; the program ends with it.
#pragma once

#include <string>
#include <vector>

#include <wx/app.h>

class CConvertApp : public wxApp {
public:
    // Before the window system starts: the standard buttons and the system's
    // dialogs speak Chinese, as the program's own texts do.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnRun() override;

    // The command line: any number of files and folders, which the dialog
    // lists at start (what a file manager hands over when files are dropped
    // on the program or opened with it). An option it does not know is named
    // in a warning, and the program opens all the same.
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    bool OnCmdLineError(wxCmdLineParser& parser) override;
    bool OnCmdLineHelp(wxCmdLineParser& parser) override;

    // The command line as the system gave it, program name first, read in
    // place of wxWidgets' text of it by the next start; paths are taken by
    // their bytes. Nothing to keep on Windows, whose arguments are Unicode.
    static void KeepArgumentBytes(std::vector<std::string> args);

    // Runs the dialog modally and returns false: there is no main loop to run
    // once the dialog has closed.
    virtual bool InitInstance();

private:
    bool m_bRunMainLoop = false;
    std::vector<std::string> m_startPaths;   // full paths, in the order given
    std::vector<wxString> m_unknownOptions;  // as given
    bool m_bShowUsage = false;
};
