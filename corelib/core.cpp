#include "corelib/core.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

#ifdef _WIN32
// A GBK trail byte can be 0x5C ('\'), so the separators are looked for
// character by character, never byte by byte.
std::size_t FileNameStart(const std::string& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto byte = static_cast<unsigned char>(path[i]);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < path.size()) {
            ++i;
        } else if (byte == '\\' || byte == '/' || byte == ':') {
            start = i + 1;
        }
    }
    return start;
}
#else
std::size_t FileNameStart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}
#endif

}  // namespace

std::string CCore::getStrInt(int n) const { return std::to_string(n); }

int CCore::isPathExist(const std::string& path) const {
    if (path.empty()) return 0;
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec) ? 1 : 0;
}

std::string CCore::parsePath(const std::string& path) const {
    if (path.empty()) return {};
    // The absolute form of a folder deep below the working folder can be too
    // long for the system to open; the relative form then still works.
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    const bool usable = !ec && fs::is_directory(absolute, ec);
    std::string result = usable ? absolute.string() : path;
    if (result.empty() || result.back() != kSeparator) result += kSeparator;
    return result;
}

std::string CCore::getFileName(const std::string& path) const {
    return path.substr(FileNameStart(path));
}

bool CCore::outTxtFile(const std::string& text, const std::string& path) const {
    return outTxtFile([&text](const TextSink& sink) { return sink(text); }, path);
}

bool CCore::outTxtFile(const TextProducer& produce, const std::string& path) const {
    const std::size_t nameStart = FileNameStart(path);
    if (nameStart == path.size()) return false;
    platform::OutputFolder folder;
    if (folder.Open(path.substr(0, nameStart))) return false;
    return !outTxtFileIn(folder, path.substr(nameStart), produce);
}

std::error_code CCore::outTxtFileIn(const platform::OutputFolder& folder, const std::string& name,
                                    const TextProducer& produce, unsigned newFileMode,
                                    platform::FileIdentity* written, const platform::EntryStatus* before) const {
    return folder.WriteFile(name, produce, newFileMode, platform::TempNaming::Unnamed, written, before);
}
