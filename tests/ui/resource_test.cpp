// The resources compiled into tavrel.exe, read back out of the file as
// Windows reads them: the version block, the manifest and the icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavrel_version.h"
#include "ui/resource.h"

namespace {

// The first call, given no buffer, returns how many UTF-16 units the text needs, and the second
// fills a string of that size. The length is passed explicitly, so no terminator is counted, and
// empty input gives an empty string.
std::wstring Wide(const std::string& utf8)
{
    std::wstring wide(static_cast<std::size_t>(
                          MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        static_cast<int>(wide.size()));
    return wide;
}

std::wstring ProgramPath() { return Wide(TAVREL_EXE_PATH); }

// Each test gets its own copy of the version block. A failed assertion in SetUp keeps the test
// body from running, so the bodies can query m_block without checking it first.
class VersionBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(ProgramPath().c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource in " << TAVREL_EXE_PATH << " (error " << GetLastError() << ")";
        m_block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(ProgramPath().c_str(), 0, size, m_block.data()));
    }

    std::wstring String(const wchar_t* name)
    {
        // The key names one string table by language and code page in hex: 0804, then 04b0, which
        // is 1200 in decimal. It is the same pair the Translation test expects, so the two must
        // change together.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        // A missing or empty string becomes a visible marker, so the comparison fails with
        // readable text instead of reading a null pointer.
        if (!VerQueryValueW(m_block.data(), key.c_str(), &value, &length) || length == 0)
            return L"(missing)";
        return std::wstring(static_cast<const wchar_t*>(value));
    }

    // VerQueryValueW returns pointers into this buffer, so it must not be resized while a queried
    // value is in use.
    std::vector<char> m_block;
};

TEST_F(VersionBlockTest, NumbersAreTheProjectVersion)
{
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so the minor number is passed before the major: version
    // 1.2 gives 0x00010002.
    for (DWORD version : {info->dwFileVersionMS, info->dwProductVersionMS})
        EXPECT_EQ(version, static_cast<DWORD>(MAKELONG(TAVREL_VERSION_MINOR, TAVREL_VERSION_MAJOR)));
    for (DWORD version : {info->dwFileVersionLS, info->dwProductVersionLS})
        EXPECT_EQ(version, static_cast<DWORD>(MAKELONG(TAVREL_VERSION_TWEAK, TAVREL_VERSION_PATCH)));
    EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionBlockTest, IsChineseInUnicodeWithTheProgramsStrings)
{
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // One translation entry is two WORDs, four bytes; the check comes before both are read.
    ASSERT_GE(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0804);  // Chinese (PRC)
    EXPECT_EQ(translation[1], 1200);    // Unicode

    EXPECT_EQ(String(L"FileDescription"), L"Morvane");
    EXPECT_EQ(String(L"InternalName"), L"Tavrel");
    EXPECT_EQ(String(L"OriginalFilename"), L"Tavrel.EXE");
    EXPECT_EQ(String(L"ProductName"), L"Tavrel \u5e94\u7528\u7a0b\u5e8f");  // "Tavrel 应用程序"
    EXPECT_EQ(String(L"FileVersion"), Wide(TAVREL_VERSION_RESOURCE));
    EXPECT_EQ(String(L"ProductVersion"), Wide(TAVREL_VERSION_RESOURCE));
}

// The program's module, loaded as data: its resources without running it.
class ProgramResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_module =
            LoadLibraryExW(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m_module, nullptr) << "cannot load " << TAVREL_EXE_PATH << " (error " << GetLastError() << ")";
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed, and then the module is still null.
        if (m_module)
            FreeLibrary(m_module);
    }

    // Returns a copy of the resource's bytes, or an empty string when it is not found. The size
    // comes from SizeofResource because the data may hold zero bytes and need not end in one.
    std::string Resource(LPCWSTR type, LPCWSTR name)
    {
        // FindResourceW takes the name before the type, the reverse of this helper's parameters.
        HRSRC found = FindResourceW(m_module, name, type);
        if (!found)
            return {};
        HGLOBAL loaded = LoadResource(m_module, found);
        const auto* data = static_cast<const char*>(LockResource(loaded));
        return data ? std::string(data, SizeofResource(m_module, found)) : std::string();
    }

    HMODULE m_module = nullptr;
};

TEST_F(ProgramResourcesTest, ManifestAsksForCommonControlsSixPerMonitorDpiAndLongPaths)
{
    const std::string manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // The longPathAware tag is left open so that attributes may follow its name; its value is
    // matched separately.
    for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "PerMonitorV2",
                             "<longPathAware", ">true</longPathAware>", "version=\"" TAVREL_VERSION "\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part << " not in\n" << manifest;
}

TEST_F(ProgramResourcesTest, IconHasItsThreeSizesInTrueColour)
{
    // A group icon resource: a 6-byte header, then a 14-byte entry per image.
    const std::string group = Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDR_MAINFRAME));
    ASSERT_GE(group.size(), 6u) << "no icon " << IDR_MAINFRAME;
    const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
    // The count is little-endian: bytes 3 and 0 give 3.
    const unsigned count = bytes[4] | bytes[5] << 8;
    // Three images make 6 + 42 = 48 bytes. Stopping on a mismatch keeps the loop below inside the
    // data.
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::vector<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + 6 + 14 * i;
        // A width is stored in one byte, so 256 is written as 0.
        sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
        EXPECT_EQ(entry[0], entry[1]) << "not square";
        EXPECT_GE(entry[6] | entry[7] << 8, 24) << "bits per pixel of image " << i;
    }
    // The vectors are compared in order, so the images must also be stored from smallest to
    // largest.
    EXPECT_EQ(sizes, (std::vector<unsigned>{16, 32, 48}));
}

}  // namespace
