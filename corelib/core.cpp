#include "corelib/core.h"

#include <string>

#include "platform/platform.h"

namespace tavrel {

std::string CCore::getStrInt(int n) const { return std::to_string(n); }

int CCore::isPathExist(const std::string& path) const { return !path.empty() && platform::IsFolder(path) ? 1 : 0; }

std::string CCore::parsePath(const std::string& path) const
{
    if (path.empty())
        return {};
    // The absolute form of a folder deep below the working folder can be too
    // long for the system to open; the relative form then still works.
    std::string absolute;
    const bool usable = !platform::AbsolutePath(path, absolute) && platform::IsFolder(absolute);
    std::string result = usable ? absolute : path;
    // A path that ends in a separator (or on Windows a drive's ':') has an
    // empty last part: a bare name appended to it already names a file there.
    if (result.empty() || platform::FileNameStart(result) != result.size())
        result += platform::kPathSeparator;
    return result;
}

std::string CCore::getFileName(const std::string& path) const { return path.substr(platform::FileNameStart(path)); }

bool CCore::outTxtFile(const std::string& text, const std::string& path) const
{
    return outTxtFile([&text](const TextSink& sink) { return sink(text); }, path);
}

bool CCore::outTxtFile(const TextProducer& produce, const std::string& path) const
{
    const std::size_t nameStart = platform::FileNameStart(path);
    if (nameStart == path.size())
        return false;
    platform::OutputFolder folder;
    if (folder.Open(path.substr(0, nameStart)))
        return false;
    return !outTxtFileIn(folder, path.substr(nameStart), produce);
}

std::error_code CCore::outTxtFileIn(const platform::OutputFolder& folder, const std::string& name,
                                    const TextProducer& produce, unsigned newFileMode, platform::FileIdentity* written,
                                    const platform::EntryStatus* before) const
{
    return folder.WriteFile(name, produce, newFileMode, platform::TempNaming::Unnamed, written, before);
}

}  // namespace tavrel
