// The Windows setup program, run silently as a user would script it: what it
// puts in place (files, Start-menu entry, "Apps & features" key, the PATH
// entry when asked for), that the installed tool works, that installing again
// upgrades in place, and that the uninstaller takes away exactly that.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavrel_version.h"

namespace fs = std::filesystem;

namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrel";
const wchar_t kShortcut[] = L"Morvane.lnk";

std::wstring Wide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                      static_cast<int>(wide.size())));
    return wide;
}

fs::path ProgramFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

const fs::path kSetup = ProgramFolder() / Wide(TAVREL_SETUP_FROM_TEST);

fs::path KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    fs::path result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    ::CoTaskMemFree(path);
    return result;
}

// A string value, or nothing with found false.
std::wstring RegString(HKEY root, const wchar_t* key, const wchar_t* name, bool* found = nullptr)
{
    DWORD bytes = 0;
    LSTATUS status =
        ::RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, nullptr, &bytes);
    if (found)
        *found = status == ERROR_SUCCESS;
    if (status != ERROR_SUCCESS)
        return L"";
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    status = ::RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value.data(),
                            &bytes);
    if (status != ERROR_SUCCESS)
        return L"";
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

bool KeyExists(HKEY root, const wchar_t* key)
{
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(handle);
    return true;
}

// Runs a command line and waits for it and every process it starts: NSIS's
// uninstaller copies itself to the temporary folder, starts that copy and
// returns at once. All of them run in one job, which is empty once they are
// done. Gives the first process's exit code, or -1.
int RunAndWait(std::wstring commandLine, const fs::path& standardOutput = {})
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE output = INVALID_HANDLE_VALUE;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!standardOutput.empty()) {
        output = ::CreateFileW(standardOutput.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(output, INVALID_HANDLE_VALUE) << standardOutput;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    PROCESS_INFORMATION child{};
    bool started = false;
    DWORD startError = 0;
    // Wine, under load, now and then fails a process start with
    // ERROR_INTERNAL_ERROR before the child runs: the host's, tried again.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            ::Sleep(200 * attempt);
        started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE,
                                   CREATE_SUSPENDED, nullptr, nullptr, &startup, &child);
        startError = started ? 0 : ::GetLastError();
        if (startError != ERROR_INTERNAL_ERROR)
            break;
    }
    if (output != INVALID_HANDLE_VALUE)
        ::CloseHandle(output);
    EXPECT_TRUE(started) << "error " << startError;
    if (!started) {
        ::CloseHandle(job);
        return -1;
    }
    EXPECT_TRUE(::AssignProcessToJobObject(job, child.hProcess));
    ::ResumeThread(child.hThread);
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeProcess(child.hProcess, &code));
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    for (;;) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
            info.ActiveProcesses == 0)
            break;
        ::Sleep(50);
    }
    ::CloseHandle(job);
    return static_cast<int>(code);
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own under the temporary one, removed at the end.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        path = fs::path(base) / (L"tavrel-installer-" + std::to_wstring(::GetCurrentProcessId()));
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The user's Path value as it was, put back at the end whatever happened.
struct SavedUserPath {
    bool existed = false;
    std::wstring value = RegString(HKEY_CURRENT_USER, L"Environment", L"Path", &existed);
    ~SavedUserPath()
    {
        if (existed)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", L"Path", REG_EXPAND_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        else
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", L"Path");
    }
};

void SetUserPath(const std::wstring& value)
{
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", L"Path", REG_EXPAND_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

const std::vector<fs::path> kInstalled = {
    "tavrel.exe",
    "tavrel-cli.exe",
    "README.txt",
    "LICENSE.txt",
    "uninstall.exe",
    "licenses/wxWidgets.txt",
    "licenses/Highway.txt",
    "licenses/MinGW-w64-runtime.txt",
    "licenses/winpthreads.txt",
    "licenses/GCC-runtime-exception.txt",
};

void ExpectInstalledIn(const fs::path& folder)
{
    for (const fs::path& name : kInstalled)
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(KnownFolder(FOLDERID_Programs) / kShortcut));

    const HKEY user = HKEY_CURRENT_USER;
    EXPECT_EQ(RegString(user, kUninstallKey, L"DisplayName"), L"Tavrel");
    EXPECT_EQ(RegString(user, kUninstallKey, L"DisplayVersion"), Wide(TAVREL_VERSION));
    EXPECT_EQ(RegString(user, kUninstallKey, L"Publisher"), L"the Tavrel authors");
    EXPECT_EQ(fs::path(RegString(user, kUninstallKey, L"DisplayIcon")), folder / "tavrel.exe");
    EXPECT_EQ(fs::path(RegString(user, kUninstallKey, L"InstallLocation")), folder);
    const std::wstring uninstaller = L"\"" + (folder / "uninstall.exe").wstring() + L"\" /CurrentUser";
    EXPECT_EQ(RegString(user, kUninstallKey, L"UninstallString"), uninstaller);
    EXPECT_EQ(RegString(user, kUninstallKey, L"QuietUninstallString"), uninstaller + L" /S");
    for (const wchar_t* name : {L"NoModify", L"NoRepair", L"EstimatedSize"}) {
        DWORD value = 0, bytes = sizeof value;
        EXPECT_EQ(::RegGetValueW(user, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes), ERROR_SUCCESS)
            << name;
        // The size in KiB: the dialog alone is over a megabyte.
        EXPECT_GE(value, std::wstring(name) == L"EstimatedSize" ? 1024u : 1u) << name;
    }
}

// Uninstalls the way "Apps & features" does it silently, by the key's
// QuietUninstallString, and checks that what setup put in place is gone.
void UninstallAndExpectGone(const fs::path& folder)
{
    std::wstring quiet = RegString(HKEY_CURRENT_USER, kUninstallKey, L"QuietUninstallString");
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(RunAndWait(quiet), 0);
    for (const fs::path& name : kInstalled)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_FALSE(fs::exists(KnownFolder(FOLDERID_Programs) / kShortcut));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey));
}

// Whatever a failed check left is taken away at the end, so that the next
// run starts from no install.
struct NoInstallLeft {
    ~NoInstallLeft()
    {
        if (!KeyExists(HKEY_CURRENT_USER, kUninstallKey))
            return;
        std::wstring quiet = RegString(HKEY_CURRENT_USER, kUninstallKey, L"QuietUninstallString");
        if (!quiet.empty())
            RunAndWait(quiet);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
        std::error_code ignored;
        fs::remove(KnownFolder(FOLDERID_Programs) / kShortcut, ignored);
    }
};

// With /PATH, into a folder given by /D=: then again without /D=, which
// upgrades the same install. The tool runs from there; the uninstaller leaves
// the user's Path as it was before.
TEST(Installer, SilentInstallWithPathUpgradesAndUninstallsCleanly)
{
    ASSERT_TRUE(fs::is_regular_file(kSetup)) << kSetup;
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey)) << "an install is already there";
    TempFolder temp;
    SavedUserPath saved;
    NoInstallLeft cleanUp;
    const std::wstring before = L"C:\\pre-set;;D:\\other tools\\bin";
    SetUserPath(before);
    const fs::path folder = temp.path / L"程序 目录";

    ASSERT_EQ(RunAndWait(L"\"" + kSetup.wstring() + L"\" /S /PATH /D=" + folder.wstring()), 0);
    ExpectInstalledIn(folder);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, L"Environment", L"Path"), before + L";" + folder.wstring());

    // Again, without /D=: over the first, PATH holding the folder once.
    ASSERT_EQ(RunAndWait(L"\"" + kSetup.wstring() + L"\" /S /PATH"), 0);
    ExpectInstalledIn(folder);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, L"Environment", L"Path"), before + L";" + folder.wstring());

    const fs::path cli = folder / "tavrel-cli.exe";
    EXPECT_EQ(RunAndWait(L"\"" + cli.wstring() + L"\" --version", temp.path / "version.txt"), 0);
    EXPECT_EQ(ReadBytes(temp.path / "version.txt"), std::string("tavrel-cli ") + TAVREL_VERSION + "\n");
    fs::create_directories(temp.path / "out");
    std::ofstream(temp.path / "in.txt", std::ios::binary) << "\xe4\xb8\xad\xe6\x96\x87 abc123\n";
    EXPECT_EQ(RunAndWait(L"\"" + cli.wstring() + L"\" --to-full --encoding utf-8 -o \"" +
                         (temp.path / "out").wstring() + L"\" \"" + (temp.path / "in.txt").wstring() + L"\""),
              0);
    EXPECT_EQ(ReadBytes(temp.path / "out" / "in.txt"),
              "\xe4\xb8\xad\xe6\x96\x87 \xef\xbd\x81\xef\xbd\x82\xef\xbd\x83\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\r\n");

    UninstallAndExpectGone(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, L"Environment", L"Path"), before);
}

// The default: the current user's programs folder, PATH untouched; a PATH
// too long to edit whole is refused; a file the user put in the folder
// stays, and so does the folder with it.
TEST(Installer, DefaultInstallLeavesPathAndTheUsersOwnFiles)
{
    ASSERT_TRUE(fs::is_regular_file(kSetup)) << kSetup;
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstallKey)) << "an install is already there";
    SavedUserPath saved;
    NoInstallLeft cleanUp;
    const std::wstring before = L"C:\\only";
    SetUserPath(before);

    ASSERT_EQ(RunAndWait(L"\"" + kSetup.wstring() + L"\" /S"), 0);
    const fs::path folder = RegString(HKEY_CURRENT_USER, kUninstallKey, L"InstallLocation");
    fs::path programs = KnownFolder(FOLDERID_UserProgramFiles);
    if (programs.empty())
        programs = KnownFolder(FOLDERID_LocalAppData) / "Programs";
    EXPECT_EQ(folder, programs / "Tavrel");
    ExpectInstalledIn(folder);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, L"Environment", L"Path"), before);

    // A PATH longer than setup's strings could come back cut: with /PATH it
    // is left as it is, and nothing is recorded for the uninstaller to take.
    std::wstring longPath = L"C:\\only";
    while (longPath.size() < 1100)
        longPath += L";C:\\some folder\\bin";
    SetUserPath(longPath);
    ASSERT_EQ(RunAndWait(L"\"" + kSetup.wstring() + L"\" /S /PATH"), 0);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, L"Environment", L"Path"), longPath);
    bool recorded = true;
    RegString(HKEY_CURRENT_USER, kUninstallKey, L"PathEntry", &recorded);
    EXPECT_FALSE(recorded);

    std::ofstream(folder / "mine.txt") << "the user's own";
    UninstallAndExpectGone(folder);
    EXPECT_EQ(ReadBytes(folder / "mine.txt"), "the user's own");
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, L"Environment", L"Path"), longPath);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
