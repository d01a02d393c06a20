// The dialog's own command-line options, as plain text rather than
// wxWidgets' table, so that a test without wxWidgets can hold its manual
// page to them.
#pragma once

struct DialogOption {
    const char* shortName;  // without the leading "-"
    const char* longName;   // without the leading "--"
};

// Every option the dialog takes; anything else beginning with "-" is
// unknown, and warned about.
inline constexpr DialogOption kDialogOptions[] = {
    {"h", "help"},
};
inline constexpr const DialogOption& kHelpOption = kDialogOptions[0];
