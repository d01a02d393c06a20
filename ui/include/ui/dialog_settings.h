// The dialog's choices, kept between runs of the program in a file of the
// user's: $XDG_CONFIG_HOME/tavrel/tavrel.conf (~/.config/tavrel/tavrel.conf
// without it) on Linux, %APPDATA%\Tavrel\tavrel.ini on Windows, a file rather
// than the registry, so that the program needs nothing but its own folder.
#pragma once

#include <string>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "batch/text_loading.h"
#include "convert/width_selection.h"
#include "convert/width_table.h"

// What the dialog shows at start. The defaults are those of a first run.
struct DialogChoices {
    wxString outputDir;     // the output folder's edit, as typed
    std::string importDir;  // where the file picker opens
    tavrel::ConvertMode mode = tavrel::ConvertMode::FullToHalf;
    unsigned classBits = tavrel::kEveryClass;
    wxString keep;
    tavrel::EncodingChoice encoding = tavrel::EncodingChoice::Auto;
    bool keepTree = false;
    bool backup = false;
    // The window's client area in device-independent pixels; wxDefaultSize
    // for none (a first run, or a window maximised when it closed).
    wxSize size = wxDefaultSize;
};

class CDialogSettings {
public:
    // The user's file.
    CDialogSettings();
    // Another file, for tests.
    explicit CDialogSettings(wxString file);

    // The choices the file holds; each one missing, unreadable or out of
    // range is the default. Never fails, never shows anything.
    DialogChoices Load() const;
    // Writes the choices (a size of wxDefaultSize leaves the remembered one),
    // making the file's folder if need be. False when it cannot be written;
    // nothing is shown and the file's old contents stay.
    bool Save(const DialogChoices& choices) const;

    const wxString& File() const { return m_strFile; }

    // Where the user's file is, from the environment as it is now.
    static wxString UserFile();

private:
    wxString m_strFile;
};
