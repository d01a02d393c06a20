// The application icon, drawn for 16, 32 and 48 pixels: the PNG images
// compiled into the program, or on Windows the icon resource.
#pragma once

#include <wx/iconbndl.h>

wxIconBundle LoadAppIcon();
