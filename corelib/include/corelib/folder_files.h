// The files a folder adds to the dialog's list: those matching a filter, found
// by walking the folder and every folder below it.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace tavrel {

// The patterns the file chooser's first entry shows.
constexpr const char* kTextFilePatterns = "*.txt;*.csv";

// Whether `name` matches one of the ';'-separated `patterns`, where '*' is any
// run of bytes and '?' any one byte; letters match in either case, as the
// patterns are meant (the Windows chooser already matches them so).
bool MatchesPatterns(const std::string& name, const std::string& patterns);

// A folder that could not be read, or not to its end.
struct UnreadFolder {
    std::string path;
    std::error_code error;
};

struct FolderFiles {
    std::vector<std::string> files;     // full paths
    std::vector<std::string> relative;  // the same, each relative to the folder walked
    std::vector<UnreadFolder> unread;   // what was found in them is still in `files`
};

// The files under `folder` whose names match `patterns`, depth first, each
// folder's names in byte order (a folder's files come where its name falls
// among its neighbours, as a file manager sorted by name shows them). Hidden
// names (a leading '.') are skipped, files and folders alike; links to folders
// are not followed, so no folder is walked twice and no walk loops. A link to
// a file counts as the file. `folder` itself is walked even when it is a link.
FolderFiles FilesInFolder(const std::string& folder, const std::string& patterns);

}  // namespace tavrel
