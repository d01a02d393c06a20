// tavrel-cli's pipe mode with a console as its standard output (Windows
// only): the converted text is shown as the characters it holds, whatever
// the encoding it was read in, rather than as bytes the console would turn
// into "?".
#include "test_files.h"  // <windows.h>, without its min and max

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tavrel_test::Wide;

// A file in the temporary folder, removed with this.
class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        wchar_t folder[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, folder);
        wchar_t name[MAX_PATH + 1] = {};
        GetTempFileNameW(folder, L"tcl", 0, name);
        m_path = name;
        HANDLE file =
            CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    ~TempFile() { DeleteFileW(m_path.c_str()); }
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

struct Shown {
    DWORD status = 0xFFFFFFFF;
    std::wstring screen;  // the characters of the buffer's first rows, spaces at their ends left out
};

// Runs tavrel-cli with `args`, `input` as its standard input and a console
// screen buffer of its own as its standard output; then reads that buffer.
Shown RunOnConsole(const std::wstring& args, const std::string& input)
{
    Shown shown;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
    EXPECT_NE(screen, INVALID_HANDLE_VALUE) << "no screen buffer (error " << GetLastError() << ")";
    if (screen == INVALID_HANDLE_VALUE)
        return shown;
    TempFile in(input);
    HANDLE stdinFile = CreateFileW(in.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    TempFile err("");
    HANDLE stderrFile = CreateFileW(err.Path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdinFile;
    startup.hStdOutput = screen;
    startup.hStdError = stderrFile;
    const std::wstring program = Wide(TAVREL_CLI_EXE_PATH);
    std::wstring commandLine = L"\"" + program + L"\" " + args;
    PROCESS_INFORMATION child{};
    bool started = false;
    // Wine, under load, now and then fails a process start before the child
    // runs at all; that is the host's, so it is tried again.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &child);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR)
            break;
    }
    EXPECT_TRUE(started) << "error " << GetLastError();
    CloseHandle(stdinFile);
    CloseHandle(stderrFile);
    if (started) {
        WaitForSingleObject(child.hProcess, INFINITE);
        GetExitCodeProcess(child.hProcess, &shown.status);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        EXPECT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
        for (SHORT row = 0; row < 3 && row < info.dwSize.Y; ++row) {
            std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
            line.resize(read);
            line.erase(line.find_last_not_of(L' ') + 1);
            shown.screen += line + L"\n";
        }
    }
    CloseHandle(screen);
    return shown;
}

class ConsoleTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A console of our own for the screen buffers: a test runner may
        // start this with none, or (Wine, from a Unix shell) with one that
        // makes none.
        FreeConsole();
        ASSERT_TRUE(AllocConsole()) << "error " << GetLastError();
    }
};

struct Case {
    const char* what;
    const wchar_t* args;
    std::string input;
};

// "中文 ab" and "A" in each encoding, converted to full width (one space
// stays: the space class takes three to a full-width one).
TEST_F(ConsoleTest, PipeModeShowsTheTextInTheEncodingItWasReadIn)
{
    const std::wstring expected = L"\u4E2D\u6587 \uFF41\uFF42\n\uFF21\n\n";  // 中文 ａｂ / Ａ
    for (const Case& c : {
             Case{"GBK", L"--to-full", "\xD6\xD0\xCE\xC4 ab\r\nA\r\n"},
             Case{"Big5", L"--to-full --encoding big5", "\xA4\xA4\xA4\xE5 ab\r\nA\r\n"},
             Case{"UTF-8", L"--to-full", "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87 ab\r\nA\r\n"},
             Case{"UTF-16LE", L"--to-full", std::string("\xFF\xFE\x2D\x4E\x87\x65 \0a\0b\0\r\0\n\0A\0\r\0\n\0", 22)},
             Case{"UTF-16BE", L"--to-full", std::string("\xFE\xFF\x4E\x2D\x65\x87\0 \0a\0b\0\r\0\n\0A\0\r\0\n", 22)},
         }) {
        const Shown shown = RunOnConsole(c.args, c.input);
        EXPECT_EQ(shown.status, 0u) << c.what;
        EXPECT_EQ(shown.screen, expected) << c.what;
    }
}

}  // namespace
