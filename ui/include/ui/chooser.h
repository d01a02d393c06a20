// How the dialog asks the user for input files and an output folder. The
// program uses the system's pickers; tests put a scripted chooser in their place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

class wxWindow;

// Paths are the file system's own bytes.
class CChooser {
public:
    virtual ~CChooser() = default;

    // The files chosen, in the order the picker gives them, with the picker
    // opened on the folder `initial` (empty: the picker's own choice); nullopt
    // when cancelled.
    virtual std::optional<std::vector<std::string>> ChooseFiles(wxWindow* parent, const std::string& initial) = 0;

    // The folder chosen, with the picker opened on `initial` (empty: nothing
    // preselected); nullopt when cancelled.
    virtual std::optional<std::string> ChooseFolder(wxWindow* parent, const std::string& initial) = 0;
};

class CNativeChooser : public CChooser {
public:
    std::optional<std::vector<std::string>> ChooseFiles(wxWindow* parent, const std::string& initial) override;
    std::optional<std::string> ChooseFolder(wxWindow* parent, const std::string& initial) override;
};

// `path` with a leading "~" (alone, or before a separator) standing for
// `home`, as the GTK chooser reads it; "~user" and anything else unchanged.
std::string ExpandHome(const std::string& path, const std::string& home);

// The folder holding `path`, as typed: "" for a bare name.
std::string FolderOf(const std::string& path);

// Conversions between the window system's text and file-system path bytes.
wxString PathToText(const std::string& path);
std::string TextToPath(const wxString& text);
