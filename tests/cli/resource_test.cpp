// The version blocks and the manifests compiled into both programs, read back
// out of the files as Windows reads them (Windows only).
#include "test_files.h"  // <windows.h>, without its min and max

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrel_version.h"

namespace {

using tavrel_test::Wide;

struct Program {
    const char* path;
    const char* internalName;
    const char* originalFilename;
};

// Every program built, each with the names its own block gives it.
std::vector<Program> Programs()
{
    // The command-line program has to stay first, because the test names below are given by index:
    // 0 is "Cli" and anything else "Dialog".
    std::vector<Program> programs{{TAVREL_CLI_EXE_PATH, "tavrel-cli", "tavrel-cli.exe"}};
#ifdef TAVREL_EXE_PATH
    programs.push_back({TAVREL_EXE_PATH, "Tavrel", "Tavrel.EXE"});
#endif
    return programs;
}

// Each test loads the block of its own program in SetUp, and String then looks values up in it.
class VersionBlockTest : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        const std::wstring path = Wide(GetParam().path);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        // A fatal failure in SetUp keeps the test's body from running, so the lookups never see an
        // empty block.
        ASSERT_NE(size, 0u) << "no version resource in " << GetParam().path << " (error " << GetLastError() << ")";
        m_block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, m_block.data()));
    }

    std::wstring String(const wchar_t* name)
    {
        // The eight hex digits pick the string table by language and code page. Strings stored
        // under any other pair are not found and read as "(missing)".
        const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(m_block.data(), key.c_str(), &value, &length) || length == 0)
            return L"(missing)";
        // The value found points into m_block and ends with a NUL; the copy returned does not
        // depend on the block.
        return std::wstring(static_cast<const wchar_t*>(value));
    }

    std::vector<char> m_block;
};

TEST_P(VersionBlockTest, NamesTheProductItsMakerAndTheVersion)
{
    const Program& program = GetParam();
    EXPECT_EQ(String(L"ProductName"), L"Tavrel \u5e94\u7528\u7a0b\u5e8f");  // "Tavrel 应用程序"
    EXPECT_EQ(String(L"CompanyName"), L"the Tavrel authors");
    EXPECT_EQ(String(L"LegalCopyright"), L"Copyright (c) 2026 the Tavrel authors");
    EXPECT_EQ(String(L"FileVersion"), Wide(TAVREL_VERSION_RESOURCE));
    EXPECT_EQ(String(L"ProductVersion"), Wide(TAVREL_VERSION_RESOURCE));
    EXPECT_EQ(String(L"InternalName"), Wide(program.internalName));
    EXPECT_EQ(String(L"OriginalFilename"), Wide(program.originalFilename));
    // The wording is left free; the entry just has to be there.
    EXPECT_NE(String(L"FileDescription"), L"(missing)");

    void* value = nullptr;
    UINT length = 0;
    // The path "\\" asks for the root of the block, the fixed part that holds the version as
    // numbers. Its size is checked before the cast.
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    // MAKELONG takes the low word first, so the minor number goes before the major one: version
    // 1.2 would be 0x00010002. The patch and tweak numbers below are packed the same way.
    EXPECT_EQ(info->dwFileVersionMS, static_cast<DWORD>(MAKELONG(TAVREL_VERSION_MINOR, TAVREL_VERSION_MAJOR)));
    EXPECT_EQ(info->dwFileVersionLS, static_cast<DWORD>(MAKELONG(TAVREL_VERSION_TWEAK, TAVREL_VERSION_PATCH)));
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionBlockTest, testing::ValuesIn(Programs()),
                         [](const testing::TestParamInfo<Program>& info) {
                             return info.index == 0 ? std::string("Cli") : std::string("Dialog");
                         });

// The manifest a program's file holds, read without running it.
std::string Manifest(const char* path)
{
    // Mapped as data, the file runs none of its code and loads none of the libraries it depends
    // on.
    HMODULE module =
        LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return {};
    std::string manifest;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {  // RT_MANIFEST
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // A resource has no NUL at its end, so the length comes from its size. The bytes are
        // copied before FreeLibrary, which makes the pointer invalid.
        if (data)
            manifest.assign(data, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return manifest;
}

// The supportedOS lines, in order.
std::vector<std::string> SupportedSystems(const std::string& manifest)
{
    std::vector<std::string> systems;
    // Starting one past the last match moves the search on to the next element; from the same
    // place it would find the same one for ever.
    for (std::size_t at = manifest.find("<supportedOS"); at != std::string::npos;
         at = manifest.find("<supportedOS", at + 1))
        systems.push_back(manifest.substr(at, manifest.find("/>", at) - at));
    return systems;
}

TEST(CliManifestTest, TakesLongPathsAndAsksForNothingOnlyWindowsNeed)
{
    const std::string manifest = Manifest(TAVREL_CLI_EXE_PATH);
    // Stops here on an empty manifest, in which the search for unwanted parts below would find
    // nothing and pass.
    ASSERT_FALSE(manifest.empty()) << "no manifest in " << TAVREL_CLI_EXE_PATH << " (error " << GetLastError() << ")";
    // The opening of longPathAware and its value are sought apart, as attributes such as a
    // namespace may stand between them.
    for (const char* part :
         {"<longPathAware", ">true</longPathAware>", "version=\"" TAVREL_VERSION "\"", "name=\"Tavrel.Cli\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part << " not in\n" << manifest;
    for (const char* part : {"Common-Controls", "dpiAware", "activeCodePage"})
        EXPECT_EQ(manifest.find(part), std::string::npos) << part << " in\n" << manifest;
    EXPECT_EQ(SupportedSystems(manifest).size(), 4u) << manifest;
#ifdef TAVREL_EXE_PATH
    // Compares the elements' text and their order, not just how many there are.
    EXPECT_EQ(SupportedSystems(manifest), SupportedSystems(Manifest(TAVREL_EXE_PATH)));
#endif
}

}  // namespace
