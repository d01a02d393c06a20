// The application object: runs the dialog modally; the program ends with it.
#pragma once

#include <wx/app.h>

class CConvertApp : public wxApp {
public:
    // Before the window system starts: the standard buttons and the system's
    // dialogs speak Chinese, as the program's own texts do.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnRun() override;

    // Runs the dialog modally and returns false: there is no main loop to run
    // once the dialog has closed.
    virtual bool InitInstance();

private:
    bool m_bRunMainLoop = false;
};
