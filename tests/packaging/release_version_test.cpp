// The Debian changelog and the AppStream release name the version
// project(VERSION) gives the programs, so a release cannot ship a package or
// a software-centre entry that says another one.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tavrel_version.h"

namespace {

const std::string kSourceDir = TAVREL_SOURCE_DIR;
const std::string kMetainfoId = "invalid.tavrel.tavrel";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first match of pattern's group 1 in text, or "" when there is none.
std::string FirstMatch(const std::string& text, const std::string& pattern)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

TEST(ReleaseVersion, DebianChangelogsNewestEntryIsTheProjectVersion)
{
    // "tavrel (2.0.4.6-1) unstable; urgency=medium": the upstream part is
    // everything before the last "-".
    const std::string changelog = ReadFile(kSourceDir + "/debian/changelog");
    const std::string version = FirstMatch(changelog, R"(^tavrel \(([^)]*)-[^-)]+\) )");
    EXPECT_EQ(version, TAVREL_VERSION) << "debian/changelog's first line: "
                                       << changelog.substr(0, changelog.find('\n'));
}

TEST(ReleaseVersion, MetainfosNewestReleaseIsTheProjectVersion)
{
    // AppStream lists releases newest first.
    const std::string metainfo =
        ReadFile(kSourceDir + "/packaging/linux/" + kMetainfoId + ".metainfo.xml");
    EXPECT_EQ(FirstMatch(metainfo, R"re(<release\s+version="([^"]*)")re"), TAVREL_VERSION);
    // The file is named after the component, as AppStream looks it up.
    EXPECT_EQ(FirstMatch(metainfo, R"(<id>([^<]*)</id>)"), kMetainfoId);
}

}  // namespace
