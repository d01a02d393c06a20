// The manual pages of Debian's manpages-zh, as UTF-8 text: real simplified
// (zh_CN) and traditional (zh_TW) Chinese for tests of detection and
// conversion. The build decompresses them (real_pages.cmake); a missing
// package fails the test that asks, naming it, rather than skipping quietly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace tavrel_test {

struct RealPage {
    std::string name;  // "man1_ls.1"
    std::string utf8;
};

// Every page of `language` ("zh_CN" or "zh_TW"), sorted by name.
inline std::vector<RealPage> RealPages(const char* language)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(TAVREL_REAL_PAGES_DIR) / language;
    std::vector<RealPage> pages;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        pages.push_back({name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    std::sort(pages.begin(), pages.end(), [](const RealPage& a, const RealPage& b) { return a.name < b.name; });
    if (pages.empty())
        ADD_FAILURE() << "no " << language << " pages in " << folder.string()
                      << ": install Debian's manpages-zh (scripts/install-deps.sh) and configure again";
    return pages;
}

}  // namespace tavrel_test
