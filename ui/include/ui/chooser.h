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

    // The folder chosen, with the picker titled `prompt` (what the folder is
    // for) and opened on `initial` (empty: nothing preselected); nullopt when
    // cancelled. The picker can make a new folder.
    virtual std::optional<std::string> ChooseFolder(wxWindow* parent, const wxString& prompt,
                                                    const std::string& initial) = 0;
};

class CNativeChooser : public CChooser {
public:
    std::optional<std::vector<std::string>> ChooseFiles(wxWindow* parent, const std::string& initial) override;
    std::optional<std::string> ChooseFolder(wxWindow* parent, const wxString& prompt,
                                            const std::string& initial) override;
};

// `path` with a leading "~" (alone, or before a separator) standing for
// `home`, as the GTK chooser reads it; "~user" and anything else unchanged.
std::string ExpandHome(const std::string& path, const std::string& home);

// The folder holding `path`, as typed: "" for a bare name.
std::string FolderOf(const std::string& path);

// Conversions between the window system's text and file-system path bytes.
// PathToText is the path as the user sees it: a byte the file-name encoding
// cannot read shows as "\xNN" (an escape, not the name: TextToPath does not
// turn it back, since a name can hold "\x41" itself). PathToToolkitText is
// the text the toolkit takes and hands back for the path (pickers, drops),
// which TextToPath turns back into the same bytes.
wxString PathToText(const std::string& path);
wxString PathToToolkitText(const std::string& path);
std::string TextToPath(const wxString& text);
