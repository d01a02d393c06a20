// What a replaced file keeps on POSIX systems beyond its mode: its group, its
// access ACL and extended attributes; and the folders and files whose names
// the system will not let go. Real files, attributes set with the system's
// own calls (no tool needed).
#ifndef _WIN32

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <linux/fs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "native_files.h"
#include "test_files.h"  // umask, mode bits

namespace {

using platform_test::ListNames;
using platform_test::MakeFolder;
using platform_test::ReadFile;
using platform_test::TempFolder;
using platform_test::WriteFile;
using tavrel_test::ModeOf;

platform::TextProducer Text(std::string text)
{
    return [text](const platform::TextSink& sink) { return sink(text); };
}

std::error_code SystemError(int code) { return std::error_code(code, std::system_category()); }

// Both ways of keeping a file out of sight until it is complete behave alike.
class ReplaceTest : public testing::TestWithParam<platform::TempNaming> {
protected:
    void SetUp() override { ASSERT_FALSE(out.Open(folder.Path())); }
    std::error_code Write(const std::string& name, const std::string& text, unsigned mode = 0666)
    {
        return out.WriteFile(name, Text(text), mode, GetParam());
    }

    TempFolder folder;
    platform::OutputFolder out;
};

#if defined(__linux__)

// An access or default ACL as the system keeps it in its attribute: a
// version, then (tag, permissions, id) entries in the order of their tags.
enum AclTag : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20 };
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
constexpr std::uint32_t kNobody = 65534;

struct AclEntry {
    AclTag tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

std::string Acl(std::initializer_list<AclEntry> entries)
{
    std::string bytes;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// Mode 640 in name, but the group reads nothing and nobody may read: what
// `setfacl -m u:nobody:r,g::-` makes of a 600 file.
const std::string kPrivateAcl =
    Acl({{kUserObj, 6, kNoId}, {kUser, 4, kNobody}, {kGroupObj, 0, kNoId}, {kMask, 4, kNoId}, {kOther, 0, kNoId}});

// An attribute of `path`, links not followed; false with errno when it has none.
bool Attribute(const std::string& path, const char* name, std::string& value)
{
    char buffer[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
    if (size < 0)
        return false;
    value.assign(buffer, static_cast<std::size_t>(size));
    return true;
}

bool SetAttribute(const std::string& path, const char* name, const std::string& value)
{
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

TEST_P(ReplaceTest, KeepsTheAccessAclAndTheUsersAttributes)
{
    WriteFile(folder / "old.txt", "earlier, longer content");
    ASSERT_EQ(::chmod((folder / "old.txt").c_str(), 0600), 0);
    if (!SetAttribute(folder / "old.txt", "system.posix_acl_access", kPrivateAcl))
        GTEST_SKIP() << "no ACLs on the file system of " << folder.Path() << ": " << std::strerror(errno);
    ASSERT_EQ(ModeOf(folder / "old.txt"), 0640u);  // the mask shows as the group's bits
    const bool userAttributes = SetAttribute(folder / "old.txt", "user.tavrel.origin", "scanned 2023");
    const int userError = errno;

    EXPECT_FALSE(Write("old.txt", "new"));
    EXPECT_EQ(ReadFile(folder / "old.txt"), "new");
    std::string acl;
    ASSERT_TRUE(Attribute(folder / "old.txt", "system.posix_acl_access", acl)) << std::strerror(errno);
    EXPECT_EQ(acl, kPrivateAcl);
    EXPECT_EQ(ModeOf(folder / "old.txt"), 0640u);
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
    if (!userAttributes) {
        GTEST_SKIP() << "no user.* attributes on the file system of " << folder.Path() << " ("
                     << std::strerror(userError) << "); the ACL was checked";
    }
    std::string origin;
    ASSERT_TRUE(Attribute(folder / "old.txt", "user.tavrel.origin", origin)) << std::strerror(errno);
    EXPECT_EQ(origin, "scanned 2023");
}

// A new output gets the folder's default ACL, as any new file there would; a
// replaced file that had no ACL of its own does not gain one from it.
TEST_P(ReplaceTest, OnlyANewFileTakesTheFoldersDefaultAcl)
{
    WriteFile(folder / "old.txt", "earlier");
    ASSERT_EQ(::chmod((folder / "old.txt").c_str(), 0640), 0);
    const std::string inherited =
        Acl({{kUserObj, 7, kNoId}, {kUser, 4, kNobody}, {kGroupObj, 5, kNoId}, {kMask, 5, kNoId}, {kOther, 0, kNoId}});
    if (!SetAttribute(folder.Path(), "system.posix_acl_default", inherited))
        GTEST_SKIP() << "no ACLs on the file system of " << folder.Path() << ": " << std::strerror(errno);

    EXPECT_FALSE(Write("old.txt", "new"));
    EXPECT_FALSE(Write("new.txt", "text", 0640));
    std::string acl;
    EXPECT_FALSE(Attribute(folder / "old.txt", "system.posix_acl_access", acl));
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(ModeOf(folder / "old.txt"), 0640u);
    ASSERT_TRUE(Attribute(folder / "new.txt", "system.posix_acl_access", acl)) << std::strerror(errno);
    EXPECT_EQ(
        acl,
        Acl({{kUserObj, 6, kNoId}, {kUser, 4, kNobody}, {kGroupObj, 5, kNoId}, {kMask, 4, kNoId}, {kOther, 0, kNoId}}));
    EXPECT_EQ(ModeOf(folder / "new.txt"), 0640u);
}

// Chattr's flags on a file or folder for one test, taken off again after.
class ScopedFileFlags {
public:
    ScopedFileFlags(const std::string& path, int flags)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_old) != 0) {
            m_error = errno;
            return;
        }
        int set = m_old | flags;
        m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &set) == 0;
        if (!m_set)
            m_error = errno;
    }
    ~ScopedFileFlags()
    {
        if (m_set)
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_old);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ScopedFileFlags(const ScopedFileFlags&) = delete;
    ScopedFileFlags& operator=(const ScopedFileFlags&) = delete;

    bool Set() const { return m_set; }
    const char* Error() const { return std::strerror(m_error); }

private:
    int m_fd = -1;
    int m_old = 0;
    bool m_set = false;
    int m_error = 0;
};

// In an append-only folder a name can be added but not removed or replaced:
// a replace would fail after linking its temporary file, which could then not
// be removed either. It is refused before anything is written.
TEST_P(ReplaceTest, AFolderThatKeepsItsNamesRefusesAReplaceAndLeavesNothing)
{
    const std::string kept = folder / "kept";
    MakeFolder(kept);
    WriteFile(platform_test::Join(kept, "old.txt"), "earlier");
    ScopedFileFlags appendOnly(kept, FS_APPEND_FL);
    if (!appendOnly.Set())
        GTEST_SKIP() << "cannot make " << kept
                     << " append-only (chattr +a needs root and ext4 or alike): " << appendOnly.Error();
    platform::OutputFolder in;
    ASSERT_FALSE(in.Open(kept));

    EXPECT_EQ(in.WriteFile("old.txt", Text("new"), 0666, GetParam()), SystemError(EPERM));
    EXPECT_EQ(platform::ErrorText(SystemError(EPERM)), "Operation not permitted");
    // A new name is allowed where it needs no temporary one.
    const std::error_code added = in.WriteFile("new.txt", Text("text"), 0666, GetParam());
    std::vector<std::string> expected{"old.txt"};
    if (GetParam() == platform::TempNaming::Unnamed) {
        EXPECT_FALSE(added) << added.message();
        expected.insert(expected.begin(), "new.txt");
    } else {
        EXPECT_EQ(added, SystemError(EPERM));
    }
    EXPECT_EQ(ListNames(kept), expected);
    EXPECT_EQ(ReadFile(platform_test::Join(kept, "old.txt")), "earlier");
}

TEST_P(ReplaceTest, AFileThatCannotBeRemovedIsNotReplaced)
{
    for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
        WriteFile(folder / "fixed.txt", "earlier");
        ScopedFileFlags fixed(folder / "fixed.txt", flag);
        if (!fixed.Set())
            GTEST_SKIP() << "cannot set the flags of a file here: " << fixed.Error();
        // Written, the text would only be thrown away.
        bool produced = false;
        auto produce = [&](const platform::TextSink& sink) { return (produced = true) && sink("new"); };
        EXPECT_EQ(out.WriteFile("fixed.txt", produce, 0666, GetParam()), SystemError(EPERM)) << flag;
        EXPECT_FALSE(produced) << flag;
        EXPECT_EQ(ReadFile(folder / "fixed.txt"), "earlier");
        EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"fixed.txt"});
    }
}

#endif  // __linux__

// Run by a user who is not root, a replaced file owned by someone else gets
// that user as its owner (only root may give a file away), but keeps its
// group where the user is in it; where not, the group it gets instead is
// given none of the old group's access. The tests run as root: a child
// becomes such a user, the output folder already open.
TEST_P(ReplaceTest, KeepsTheGroupWhereTheRunnerIsInIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can become another user to run this";
    constexpr uid_t kRunner = 4241;
    constexpr gid_t kOwnGroup = 4240, kMemberOf = 4242, kNotIn = 4243;
    WriteFile(folder / "member.txt", "earlier");
    WriteFile(folder / "other.txt", "earlier");
    ASSERT_EQ(::chown((folder / "member.txt").c_str(), 0, kMemberOf), 0);
    ASSERT_EQ(::chown((folder / "other.txt").c_str(), 0, kNotIn), 0);
    ASSERT_EQ(::chmod((folder / "member.txt").c_str(), 0664), 0);
    ASSERT_EQ(::chmod((folder / "other.txt").c_str(), 0664), 0);
    ASSERT_EQ(::chown(folder.Path().c_str(), kRunner, kOwnGroup), 0);  // the runner may write in it

    EXPECT_EXIT(
        {
            const gid_t groups[] = {kMemberOf};
            if (::setgroups(1, groups) != 0 || ::setgid(kOwnGroup) != 0 || ::setuid(kRunner) != 0)
                std::_Exit(10);
            if (::geteuid() != kRunner)
                std::_Exit(11);
            if (out.WriteFile("member.txt", Text("new"), 0666, GetParam()))
                std::_Exit(12);
            if (out.WriteFile("other.txt", Text("new"), 0666, GetParam()))
                std::_Exit(13);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");

    struct stat member {
    }, other{};
    ASSERT_EQ(::stat((folder / "member.txt").c_str(), &member), 0);
    ASSERT_EQ(::stat((folder / "other.txt").c_str(), &other), 0);
    EXPECT_EQ(ReadFile(folder / "member.txt"), "new");
    EXPECT_EQ(member.st_uid, kRunner);
    EXPECT_EQ(member.st_gid, kMemberOf);
    EXPECT_EQ(member.st_mode & 07777, 0664u);
    EXPECT_EQ(ReadFile(folder / "other.txt"), "new");
    EXPECT_EQ(other.st_uid, kRunner);
    EXPECT_EQ(other.st_gid, kOwnGroup);
    EXPECT_EQ(other.st_mode & 07777, 0604u);
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"member.txt", "other.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Naming, ReplaceTest,
                         testing::Values(platform::TempNaming::Unnamed, platform::TempNaming::Named),
                         [](const testing::TestParamInfo<platform::TempNaming>& info) {
                             return info.param == platform::TempNaming::Unnamed ? "Unnamed" : "Named";
                         });

}  // namespace

#endif  // _WIN32
