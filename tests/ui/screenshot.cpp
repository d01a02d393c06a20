// Takes the README's screenshot: the dialog, larger than its smallest size,
// with a run over a few sample files in a deep folder in progress (one of
// them not text, a large one held part way through), with one class
// unchecked and a character kept, captured from the X display it runs on
// (scripts/screenshot.sh runs it under Xvfb).
// Usage: tavrel_screenshot OUTPUT.png
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "batch/convert_job.h"
#include "ui/convert_dlg.h"

using namespace tavrel;

namespace fs = std::filesystem;

namespace {

// Hands out the sample files instead of asking a user.
class SampleChooser : public CChooser {
public:
    explicit SampleChooser(std::vector<std::string> files) : m_files(std::move(files)) {}
    std::optional<std::vector<std::string>> ChooseFiles(wxWindow*, const std::string&) override { return m_files; }
    std::optional<std::string> ChooseFolder(wxWindow*, const wxString&, const std::string& initial) override
    {
        return initial;
    }

private:
    std::vector<std::string> m_files;
};

void Click(wxWindow* dlg, int id)
{
    wxWindow* button = dlg->FindWindow(id);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

// Keeps the event loop going for `ms` milliseconds or until `done` holds.
template <class Done>
bool Spin(int ms, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxYield();
        if (done())
            return true;
        wxMilliSleep(5);
    }
    return done();
}

// Holds the run after a few pieces of the large sample, so that the picture
// shows it in progress, until the picture is taken.
class RunHold {
public:
    RunHold(std::size_t index, int pieces) : m_index(index), m_pieces(pieces) {}

    void AfterPiece(std::size_t index)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (index != m_index || ++m_seen != m_pieces)
            return;
        m_held = true;
        m_changed.wait(lock, [&] { return m_released; });
    }
    bool Held()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    const std::size_t m_index;
    const int m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_seen = 0;
    bool m_held = false;
    bool m_released = false;
};

class ShotApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

int TakeScreenshot(const std::string& out)
{
    const fs::path root = fs::temp_directory_path() / fs::u8path("Tavrel示例-" + std::to_string(wxGetProcessId()));
    const fs::path in =
        (root /
         fs::u8path("客户资料 2024 年度汇总/第三季度/原始数据 (未处理，请勿直接修改)/来自各地分公司的月度报表与发票"))
            .make_preferred();
    const fs::path outDir = root / fs::u8path("输出");
    fs::create_directories(in);
    fs::create_directories(outDir);
    // The dialog starts from its defaults, not from the user's remembered
    // choices, and keeps none of the picture's.
#ifdef __WXMSW__
    wxSetEnv("APPDATA", PathToText((root / "config").u8string()));
#else
    wxSetEnv("XDG_CONFIG_HOME", PathToText((root / "config").u8string()));
#endif
    // A sample large enough to be written in pieces (from 4 MiB on).
    std::string ledger;
    while (ledger.size() < (std::size_t{4} << 20) + 4096)
        ledger += "2024-09-30, invoice 1/2, total $1,234.50 (paid)\r\n";
    // Names and text in GBK-free UTF-8 file names; contents are GBK/ASCII text.
    const std::vector<std::pair<std::string, std::string>> samples = {
        {"通知.txt", "Meeting at 10:30, Room 3.\r\n"},
        {"会议纪要.txt", "Agenda: 1/2 budget, 2/2 plans.\r\n"},
        {"照片.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"报价单.csv", "item,price\r\nA4 paper,$5.20\r\n"},
        {"年度账目.csv", ledger},
        {"readme.txt", "Hello, World!\r\n"},
        {"数据 2024.csv", "id,value\r\n1,3.14\r\n"},
        {"备忘.txt", "To do: call Li, 2 p.m.\r\n"},
    };
    constexpr std::size_t kHeldFile = 4;  // the ledger, held after two of its pieces
    std::vector<std::string> files;
    for (const auto& [name, text] : samples) {
        files.push_back((in / fs::u8path(name)).u8string());
        std::ofstream(fs::u8path(files.back()), std::ios::binary) << text;
    }

    int status = 1;
    {
        CConvertDlg dlg(nullptr, std::make_unique<SampleChooser>(files));
        auto hold = std::make_shared<RunHold>(kHeldFile, 2);
        dlg.SetJobSeam(
            [hold](ConvertJob& job) { job.afterPiece = [hold](std::size_t index) { hold->AfterPiece(index); }; });
        dlg.Show();
        Spin(2000, [&] { return dlg.IsShownOnScreen(); });
        const wxSize larger = dlg.GetClientSize() + dlg.FromDIP(wxSize(240, 60));
        dlg.SetClientSize(larger);
        Spin(2000, [&] { return dlg.GetClientSize() == larger; });
        dlg.Centre();  // all of it on the screen, to be copied
        wxStaticCast(dlg.FindWindow(IDC_RADIO_TO_FULL), wxRadioButton)->SetValue(true);
        wxStaticCast(dlg.FindWindow(IDC_OUTPUT_DIR), wxTextCtrl)->SetValue(PathToText(outDir.u8string()));
        wxStaticCast(dlg.FindWindow(IDC_CHECK_SPACE), wxCheckBox)->SetValue(false);
        wxStaticCast(dlg.FindWindow(IDC_KEEP), wxTextCtrl)->SetValue("$");
        Click(&dlg, IDC_IMPORT);
        Click(&dlg, IDC_START);
        const bool held = Spin(10000, [&] { return hold->Held(); });
        Spin(500, [] { return false; });  // its messages handled, the last repaint on the screen
        if (held) {
            const wxRect r = dlg.GetScreenRect();
#ifdef __WXMSW__
            // No X tools on Windows: copy the screen under the dialog (a BMP;
            // scripts/screenshot.sh turns it into a PNG).
            wxBitmap shot(r.width, r.height, 24);
            {
                wxScreenDC screen;
                wxMemoryDC memory(shot);
                memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
            }
            status = shot.SaveFile(wxString::FromUTF8(out), wxBITMAP_TYPE_BMP) ? 0 : 1;
#else
            const wxString command =
                wxString::Format("import -window root -crop %dx%d+%d+%d +repage ", r.width, r.height, r.x, r.y) + out;
            status = wxExecute(command, wxEXEC_SYNC) == 0 ? 0 : 1;
#endif
        } else {
            std::fprintf(stderr, "the run was not held part way\n");
        }
        // Released before the dialog, which waits for the run, is destroyed.
        hold->Release();
        Spin(10000, [&] { return !dlg.IsConverting(); });
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    wxApp::SetInstance(new ShotApp);
    if (!wxEntryStart(argc, argv))
        return 1;
    int status = 1;
    {
        // A running event loop, as the program has, for wxMSW's yield.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        status = TakeScreenshot(out);
    }
    wxEntryCleanup();
    return status;
}
