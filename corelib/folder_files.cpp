/*
 * Collects the regular files in a folder tree whose names fit a list of patterns. FilesInFolder
 * starts the recursion with one result object, which Walk passes down by reference, so results
 * stand in the order the walk meets them. Each file name goes through MatchesPatterns, which tries
 * the patterns one at a time until one fits.
 */
#include "corelib/folder_files.h"

#include <algorithm>

#include "platform/platform.h"

namespace tavrel {

namespace {

bool EndsWithSeparator(const std::string& path) { return !path.empty() && platform::IsPathSeparator(path.back()); }

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `name` against one pattern, by backtracking to the latest '*'.
bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // Let the latest '*' take one more byte and retry: for "*ab" against "aab", 'b' fails
            // at the second 'a', so matching resumes there and succeeds.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern must be stars, which can match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// `below` is `folder` relative to the folder the walk began in ("" there).
void Walk(const std::string& folder, const std::string& below, const std::string& patterns, FolderFiles& found)
{
    std::vector<platform::FolderEntry> entries;
    // No return here: entries listed before the error are still walked.
    if (std::error_code error = platform::ListFolder(folder, entries))
        found.unread.push_back({folder, error});
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) { return a.name < b.name; });
    const std::string prefix = EndsWithSeparator(folder) ? folder : folder + platform::kPathSeparator;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.name.empty() || entry.name[0] == '.')
            continue;
        if (entry.kind == platform::FileKind::Folder) {
            if (!entry.link)
                Walk(prefix + entry.name, below + entry.name + platform::kPathSeparator, patterns, found);
        } else if (entry.kind == platform::FileKind::Regular && MatchesPatterns(entry.name, patterns)) {
            // Both lists grow together, so one index means the same file in each.
            found.files.push_back(prefix + entry.name);
            found.relative.push_back(below + entry.name);
        }
    }
}

}  // namespace

bool MatchesPatterns(const std::string& name, const std::string& patterns)
{
    std::size_t start = 0;
    for (;;) {
        // A missing ';' gives npos, the largest size_t, which min turns into the end of the list.
        const std::size_t end = std::min(patterns.find(';', start), patterns.size());
        const std::string pattern = patterns.substr(start, end - start);
        if (!pattern.empty() && MatchesPattern(name, pattern))
            return true;
        if (end == patterns.size())
            return false;
        start = end + 1;
    }
}

FolderFiles FilesInFolder(const std::string& folder, const std::string& patterns)
{
    FolderFiles found;
    Walk(folder, std::string(), patterns, found);
    return found;
}

}  // namespace tavrel
