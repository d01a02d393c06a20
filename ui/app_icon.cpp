/*
 * Supplies the application's icons as one bundle, from the program's resources on Windows and
 * elsewhere by decoding embedded PNGs.
 */
#include "ui/app_icon.h"

#include <wx/icon.h>

#ifdef __WXMSW__
#include <wx/msw/private.h>

#include "ui/resource.h"

// Windows takes every size from the icon resource that the .rc file compiles in.
wxIconBundle LoadAppIcon() { return wxIconBundle(wxString::Format("#%d", IDR_MAINFRAME), wxGetInstance()); }

#else
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "ui/app_icon_data.h"

wxIconBundle LoadAppIcon()
{
    // Decoding below fails without a PNG handler; wxImage owns it once added.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);

    wxIconBundle bundle;
    for (const EmbeddedPng& png : kAppIconImages) {
        wxMemoryInputStream in(png.data, png.size);
        wxImage image(in, wxBITMAP_TYPE_PNG);
        // An image that fails to decode is skipped, so the bundle can come back empty.
        if (!image.IsOk())
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        bundle.AddIcon(icon);
    }
    return bundle;
}
#endif
