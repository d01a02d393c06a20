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

    // The files chosen, in the order the picker gives them; nullopt when cancelled.
    virtual std::optional<std::vector<std::string>> ChooseFiles(wxWindow* parent) = 0;

    // The folder chosen, with the picker opened on `initial` (empty: nothing
    // preselected); nullopt when cancelled.
    virtual std::optional<std::string> ChooseFolder(wxWindow* parent, const std::string& initial) = 0;
};

class CNativeChooser : public CChooser {
public:
    std::optional<std::vector<std::string>> ChooseFiles(wxWindow* parent) override;
    std::optional<std::string> ChooseFolder(wxWindow* parent, const std::string& initial) override;
};

// Conversions between the window system's text and file-system path bytes.
wxString PathToText(const std::string& path);
std::string TextToPath(const wxString& text);
