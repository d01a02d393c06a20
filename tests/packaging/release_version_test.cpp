// The Debian changelog and the AppStream release name the version
// project(VERSION) gives the programs, so a release cannot ship a package or
// a software-centre entry that says another one.
#include <gtest/gtest.h>

#include <fstream>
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

// What lies between the first `open` in text and the `close` after it, or ""
// when there is no such pair.
std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return "";
    const std::size_t end = text.find(close, start + open.size());
    if (end == std::string::npos)
        return "";
    return text.substr(start + open.size(), end - start - open.size());
}

TEST(ReleaseVersion, DebianChangelogsNewestEntryIsTheProjectVersion)
{
    // "tavrel (2.0.4.6-1) unstable; urgency=medium": the upstream part is
    // everything before the last "-".
    const std::string changelog = ReadFile(kSourceDir + "/debian/changelog");
    const std::string firstLine = changelog.substr(0, changelog.find('\n'));
    ASSERT_EQ(firstLine.rfind("tavrel (", 0), 0u) << "debian/changelog's first line: " << firstLine;
    const std::string full = Between(firstLine, "(", ") ");
    const std::size_t revision = full.rfind('-');
    ASSERT_NE(revision, std::string::npos) << "no Debian revision: " << firstLine;
    EXPECT_EQ(full.substr(0, revision), TAVREL_VERSION) << "debian/changelog's first line: " << firstLine;
}

TEST(ReleaseVersion, MetainfosNewestReleaseIsTheProjectVersion)
{
    // AppStream lists releases newest first.
    const std::string metainfo = ReadFile(kSourceDir + "/packaging/linux/" + kMetainfoId + ".metainfo.xml");
    EXPECT_EQ(Between(metainfo, "<release version=\"", "\""), TAVREL_VERSION);
    // The file is named after the component, as AppStream looks it up.
    EXPECT_EQ(Between(metainfo, "<id>", "</id>"), kMetainfoId);
}

}  // namespace
