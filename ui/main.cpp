#include "ui/convert_app.h"

#ifdef __WXMSW__
wxIMPLEMENT_APP(CConvertApp);
#else
wxIMPLEMENT_APP_NO_MAIN(CConvertApp);

int main(int argc, char** argv)
{
    // Before wxWidgets turns them into text, which drops an argument the
    // locale cannot read (a GBK file name on a UTF-8 system).
    CConvertApp::KeepArgumentBytes(std::vector<std::string>(argv, argv + argc));
    return wxEntry(argc, argv);
}
#endif
