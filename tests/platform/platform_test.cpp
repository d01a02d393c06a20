#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using tavrel_test::FileSizeLimit;
using tavrel_test::ListNames;
using tavrel_test::ModeOf;
using tavrel_test::ReadFile;
using tavrel_test::TempFolder;
using tavrel_test::WriteFile;

platform::TextProducer Text(std::string text) {
    return [text](const platform::TextSink& sink) { return sink(text); };
}

TEST(InputFile, RefusesAnythingButARegularFileWithoutBlocking) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);  // no writer: opening it plainly would wait forever
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder / "sock";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink("fifo", folder / "link-to-fifo");

    const std::pair<std::string, platform::FileKind> cases[] = {
        {folder / "sub", platform::FileKind::Folder},
        {folder / "fifo", platform::FileKind::Fifo},
        {folder / "link-to-fifo", platform::FileKind::Fifo},
        {folder / "sock", platform::FileKind::Socket},
        {"/dev/zero", platform::FileKind::Device},
        {"/dev/null", platform::FileKind::Device},
    };
    for (const auto& [path, kind] : cases) {
        platform::InputFile file;
        EXPECT_EQ(file.Open(path), platform::MakeError(platform::Errc::NotRegularFile)) << path;
        EXPECT_EQ(file.Kind(), kind) << path;
    }
    ::close(sock);

    platform::InputFile missing;
    EXPECT_EQ(missing.Open(folder / "missing"), std::error_code(ENOENT, std::system_category()));
}

TEST(InputFile, ReadsAFileAsItWasWhenOpened) {
    TempFolder folder;
    WriteFile(folder / "grows.txt", "first line\n");
    ASSERT_EQ(::chmod((folder / "grows.txt").c_str(), 0640), 0);
    std::filesystem::create_symlink("grows.txt", folder / "link.txt");
    platform::InputFile file;
    ASSERT_FALSE(file.Open(folder / "link.txt"));  // links are followed for reading
    EXPECT_EQ(file.Permissions(), 0640u);
    platform::FileIdentity identity;
    ASSERT_FALSE(platform::IdentityOf(folder / "grows.txt", identity));
    EXPECT_EQ(file.Identity(), identity);

    {
        std::ofstream more(folder / "grows.txt", std::ios::app);
        more << "written while it was read\n";
    }
    std::string bytes(100, '\0');
    std::size_t got = 0;
    ASSERT_FALSE(file.ReadAt(0, bytes.data(), bytes.size(), got));
    EXPECT_EQ(bytes.substr(0, got), "first line\n");
    ASSERT_FALSE(file.ReadAt(got, bytes.data(), bytes.size(), got));
    EXPECT_EQ(got, 0u);
}

// Both ways of keeping a file out of sight until it is complete behave alike.
class OutputFolderTest : public testing::TestWithParam<platform::TempNaming> {
protected:
    void SetUp() override { ASSERT_FALSE(out.Open(folder.Path())); }
    std::error_code Write(const std::string& name, const platform::TextProducer& produce, unsigned mode = 0666) {
        return out.WriteFile(name, produce, mode, GetParam());
    }

    TempFolder folder;
    platform::OutputFolder out;
};

TEST_P(OutputFolderTest, WritesNewFilesWithTheirModeAndReplacesKeepingTheOldOne) {
    {
        tavrel_test::ScopedUmask mask(022);
        EXPECT_FALSE(Write("new.txt", Text("text"), 0600));
        EXPECT_FALSE(Write("public.txt", Text("text"), 0666));
        WriteFile(folder / "old.txt", "earlier, longer content");
        ASSERT_EQ(::chmod((folder / "old.txt").c_str(), 0604), 0);
        EXPECT_FALSE(Write("old.txt", Text("new"), 0600));
    }

    EXPECT_EQ(ReadFile(folder / "new.txt"), "text");
    EXPECT_EQ(ModeOf(folder / "new.txt"), 0600u);
    EXPECT_EQ(ModeOf(folder / "public.txt"), 0644u);
    EXPECT_EQ(ReadFile(folder / "old.txt"), "new");
    EXPECT_EQ(ModeOf(folder / "old.txt"), 0604u);
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"new.txt", "old.txt", "public.txt"}));
}

TEST_P(OutputFolderTest, ReplacesALinkItselfAndNeverAFolder) {
    WriteFile(folder / "target.txt", "target");
    std::filesystem::create_symlink("target.txt", folder / "link.txt");
    std::filesystem::create_directory(folder / "sub");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    platform::FileIdentity written;
    EXPECT_FALSE(out.WriteFile("link.txt", Text("new"), 0666, GetParam(), &written));
    EXPECT_EQ(ReadFile(folder / "target.txt"), "target");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link.txt"));
    platform::EntryStatus status;
    ASSERT_FALSE(out.LookUp("link.txt", status));
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.kind, platform::FileKind::Regular);
    EXPECT_EQ(status.identity, written);

    EXPECT_EQ(Write("sub", Text("x")), std::error_code(EISDIR, std::system_category()));
    EXPECT_EQ(Write("fifo", Text("x")), platform::MakeError(platform::Errc::NotRegularFile));
    EXPECT_EQ(ListNames(folder.Path()), (std::vector<std::string>{"fifo", "link.txt", "sub", "target.txt"}));
}

TEST_P(OutputFolderTest, AFailedWriteLeavesTheOldFileAndNoOtherName) {
    WriteFile(folder / "old.txt", "earlier");
    auto givingUp = [](const platform::TextSink& sink) { return sink("half of it") && false; };
    EXPECT_EQ(Write("old.txt", givingUp), platform::MakeError(platform::Errc::ProducerFailed));
    EXPECT_EQ(Write("new.txt", givingUp), platform::MakeError(platform::Errc::ProducerFailed));
    auto throwing = [](const platform::TextSink& sink) -> bool {
        sink("half of it");
        throw std::runtime_error("producer failed");
    };
    EXPECT_EQ(Write("old.txt", throwing), platform::MakeError(platform::Errc::ProducerFailed));
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(Write("old.txt", Text(std::string(100000, 'x'))), std::error_code(EFBIG, std::system_category()));
        EXPECT_EQ(Write("new.txt", Text(std::string(100000, 'x'))), std::error_code(EFBIG, std::system_category()));
    }
    EXPECT_EQ(ReadFile(folder / "old.txt"), "earlier");
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
}

INSTANTIATE_TEST_SUITE_P(Naming, OutputFolderTest,
                         testing::Values(platform::TempNaming::Unnamed, platform::TempNaming::Named),
                         [](const testing::TestParamInfo<platform::TempNaming>& info) {
                             return info.param == platform::TempNaming::Unnamed ? "Unnamed" : "Named";
                         });

TEST(OutputFolder, NamesStayInTheFolderOpened) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "a");
    platform::OutputFolder out;
    ASSERT_FALSE(out.Open(folder / "a"));
    std::filesystem::rename(folder / "a", folder / "b");
    EXPECT_FALSE(out.WriteFile("x.txt", Text("x"), 0666));
    EXPECT_EQ(ReadFile(folder / "b/x.txt"), "x");
    EXPECT_EQ(out.WriteFile("../escape.txt", Text("x"), 0666), std::error_code(EINVAL, std::system_category()));
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"b"});
}

// A signal that ends the process mid-write leaves neither a temporary name
// nor a changed file, and the process ends by that very signal. The named way
// keeps a temporary name for the whole write, so the signal surely meets one.
// The child is forked (the default death test style), so it writes in the
// folder this test then looks at.
class SignalCleanupTest : public testing::TestWithParam<int> {};

TEST_P(SignalCleanupTest, RemovesTheTemporaryFileAndEndsByTheSignal) {
    const int signal = GetParam();
    TempFolder folder;
    WriteFile(folder / "old.txt", "earlier");
    EXPECT_EXIT(
        {
            platform::InstallSignalCleanup();
            platform::OutputFolder out;
            if (out.Open(folder.Path())) std::_Exit(10);
            auto interrupted = [&](const platform::TextSink& sink) {
                sink("half of it");
                if (ListNames(folder.Path()).size() != 2) std::_Exit(11);  // the temporary file is there
                ::raise(signal);
                return sink("the rest");
            };
            (void)out.WriteFile("old.txt", interrupted, 0666, platform::TempNaming::Named);
            std::_Exit(12);
        },
        testing::KilledBySignal(signal), "");
    EXPECT_EQ(ReadFile(folder / "old.txt"), "earlier");
    EXPECT_EQ(ListNames(folder.Path()), std::vector<std::string>{"old.txt"});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalCleanupTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) -> std::string {
                             return info.param == SIGINT ? "Interrupt" : info.param == SIGTERM ? "Terminate" : "Hangup";
                         });

TEST(SignalCleanup, IgnoresTheFileSizeSignal) {
    TempFolder folder;
    EXPECT_EXIT(
        {
            platform::InstallSignalCleanup();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            platform::OutputFolder out;
            if (out.Open(folder.Path())) std::_Exit(10);
            const std::error_code error = out.WriteFile("big.txt", Text(std::string(100000, 'x')), 0666);
            std::_Exit(error == std::error_code(EFBIG, std::system_category()) ? 0 : 11);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(ListNames(folder.Path()).empty());
}

}  // namespace
