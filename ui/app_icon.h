// The application icon, drawn for 16, 32 and 48 pixels.
#pragma once

#include <wx/iconbndl.h>

wxIconBundle LoadAppIcon();
