#include "ui/convert_app.h"

wxIMPLEMENT_APP(CConvertApp);
