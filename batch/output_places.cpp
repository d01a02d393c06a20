/*
 * Turns each file of a run into a place: an open folder, a key for that folder and a name in it.
 * Start comes first, since it opens the output folder and empties the cache of opened folders;
 * places handed out before it must no longer be used, as they point into that cache. Resolve then
 * either takes the input's own folder or walks down from the output folder one level at a time,
 * opening each level relative to the one above.
 */
#include "batch/output_places.h"

#include <utility>

#include "batch/text_loading.h"
#include "platform/platform.h"

namespace tavrel::detail {

namespace {

using platform::IsPathSeparator;

// `relative` split at its separators; false when a part is empty, "." or
// "..", any of which would put the output elsewhere than below the folder.
bool SplitRelative(const std::string& relative, std::vector<std::string>& parts)
{
    parts.clear();
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed like the others; a leading,
    // doubled or trailing separator gives an empty part and is refused.
    for (std::size_t at = 0; at <= relative.size(); ++at) {
        if (at < relative.size() && !IsPathSeparator(relative[at]))
            continue;
        std::string part = relative.substr(start, at - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        parts.push_back(std::move(part));
        start = at + 1;
    }
    return !parts.empty();
}

}  // namespace

void OutputPlaces::Start(const std::string& outDir, std::vector<std::string> outputNames, bool inPlace)
{
    m_outDir = outDir;
    m_inPlace = inPlace;
    m_outputNames = std::move(outputNames);
    m_folders.clear();
    // Opened once: each output is then named relative to it, however deep
    // the folder lies.
    if (!m_inPlace)
        m_rootError = m_root.Open(m_outDir);
}

const platform::OutputFolder* OutputPlaces::InputFolder(const std::string& folder, std::string& reason)
{
    const std::string key = ">" + folder;
    if (auto at = m_folders.find(key); at != m_folders.end())
        return &at->second;
    platform::OutputFolder opened;
    // An input path without a folder part means the current directory.
    if (std::error_code error = opened.Open(folder.empty() ? "." : folder)) {
        reason = WithSystemReason("无法打开文件所在的目录", error);
        return nullptr;
    }
    return &m_folders.emplace(key, std::move(opened)).first->second;
}

unsigned OutputPlaces::FolderMode(const std::string& inputPath, const std::string& relative, const std::string& below)
{
    constexpr unsigned kNewFolderMode = 0777;  // less the umask, as mkdir makes one
    // The tail must start right after a separator: for "a/b.txt", "/src/a/b.txt" matches but
    // "/srca/b.txt" does not.
    if (inputPath.size() <= relative.size() || !IsPathSeparator(inputPath[inputPath.size() - relative.size() - 1]))
        return kNewFolderMode;
    for (std::size_t at = 0; at < relative.size(); ++at) {
        const char a = inputPath[inputPath.size() - relative.size() + at];
        if (a != relative[at] && !(IsPathSeparator(a) && IsPathSeparator(relative[at])))
            return kNewFolderMode;
    }
    // With input "/src/a/b.txt", `relative` "a/b.txt" and `below` "a", this is "/src/a".
    std::string folder = inputPath.substr(0, inputPath.size() - relative.size()) + below;
#ifdef _WIN32
    for (char& c : folder) {
        if (c == '/')
            c = platform::kPathSeparator;
    }
#endif
    unsigned mode = kNewFolderMode;
    // Unreadable permissions do not refuse the file; the folder just gets the default mode.
    if (platform::PermissionsOf(folder, mode))
        return kNewFolderMode;
    return mode;
}

bool OutputPlaces::Resolve(std::size_t index, const std::string& inputPath, const InputPlace& input, bool make,
                           OutputPlace& place, std::string& reason)
{
    place = OutputPlace{};
    if (m_inPlace) {
        place.folder = InputFolder(input.folder, reason);
        if (!place.folder)
            return false;
        place.folderKey = OutputPlace::KeyOf(place.folder->Identity());
        place.name = input.name;
        return true;
    }
    // A failure to open the folder in Start is reported here, for each file that asks.
    if (!m_root.IsOpen()) {
        reason = WithSystemReason("无法打开输出目录", m_rootError);
        return false;
    }
    place.folder = &m_root;
    place.folderKey = OutputPlace::KeyOf(m_root.Identity());
    place.name = input.name;
    if (index >= m_outputNames.size())
        return true;

    const std::string& relative = m_outputNames[index];
    std::vector<std::string> parts;
    if (!SplitRelative(relative, parts)) {
        reason = "输出路径无效: " + relative;
        return false;
    }
    // Only the parts before the name are walked: "a/b/c.txt" visits "a", then "a/b".
    place.name = parts.back();
    std::string below;  // the folders so far, '/' between them
    for (std::size_t part = 0; part + 1 < parts.size(); ++part) {
        below += (below.empty() ? "" : "/") + parts[part];
        // `below` still grows on these rounds, so that the key at the end names the whole path.
        if (!place.folder)
            continue;  // below a folder not made: not made either
        if (auto at = m_folders.find(below); at != m_folders.end()) {
            place.folder = &at->second;
            continue;
        }
        platform::EntryStatus status;
        if (std::error_code error = place.folder->LookUp(parts[part], status)) {
            reason = WithSystemReason(("无法创建输出目录 " + below).c_str(), error);
            return false;
        }
        // Not put in the cache, so a later call with `make` looks again and can make it.
        if (!status.exists && !make) {
            place.folder = nullptr;
            continue;
        }
        platform::OutputFolder opened;
        if (std::error_code error =
                place.folder->OpenSubfolder(parts[part], FolderMode(inputPath, relative, below), opened)) {
            reason = WithSystemReason(("无法创建输出目录 " + below).c_str(), error);
            return false;
        }
        place.folder = &m_folders.emplace(below, std::move(opened)).first->second;
    }
    // Outputs bound for the same unmade folder share a key, such as "new:a/b", though there is no
    // identity to compare yet.
    place.folderKey = place.folder ? OutputPlace::KeyOf(place.folder->Identity()) : "new:" + below;
    return true;
}

}  // namespace tavrel::detail
