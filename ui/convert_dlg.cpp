#include "ui/convert_dlg.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/fontenum.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "batch/convert_thread.h"
#include "platform/platform.h"
#include "corelib/folder_files.h"
#include "ui/app_icon.h"
#include "ui/chooser.h"
#include "ui/core_ui.h"
#include "ui/dialog_target.h"

using namespace tavrel;

namespace {

wxString U8(const char* text) { return wxString::FromUTF8(text); }

std::string Utf8Of(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

enum class Kind { PushButton, RadioButton, CheckBox, Edit, ListView, StaticText, Choice, Gauge };

struct ControlTemplate {
    int id;
    Kind kind;
    const char* text;
    int x, y, cx, cy;  // dialog units
};

// The dialog template, in tab order. The choices of what is converted, of
// the encoding, of keeping folders and of backups sit in the template's free
// space (the file count, which needs less than half its old width, gave room
// to the backup box; the list, a row of its height to the progress bar): each
// new control follows the one it is beside.
constexpr ControlTemplate kTemplate[] = {
    {IDC_START, Kind::PushButton, "开始", 49, 43, 50, 14},
    {IDC_STOP, Kind::PushButton, "停止", 7, 43, 38, 14},
    {IDC_PREVIEW, Kind::PushButton, "预览", 103, 43, 50, 14},
    {IDC_KEEP, Kind::Edit, "", 190, 43, 60, 14},
    {IDC_KEEP_TREE, Kind::CheckBox, "保持目录结构", 253, 45, 64, 10},
    {IDC_RADIO_TO_HALF, Kind::RadioButton, "全角转半角", 49, 9, 56, 10},
    {IDC_RADIO_TO_FULL, Kind::RadioButton, "半角转全角", 123, 9, 56, 10},
    {IDC_CHECK_LETTERS, Kind::CheckBox, "字母", 187, 9, 30, 10},
    {IDC_CHECK_DIGITS, Kind::CheckBox, "数字", 219, 9, 30, 10},
    {IDC_CHECK_PUNCT, Kind::CheckBox, "标点", 251, 9, 30, 10},
    {IDC_CHECK_SPACE, Kind::CheckBox, "空格", 283, 9, 30, 10},
    {IDC_OUTPUT_DIR, Kind::Edit, "", 49, 24, 247, 14},
    {IDC_BROWSE, Kind::PushButton, "...", 297, 23, 20, 14},
    {IDC_BACKUP, Kind::CheckBox, "替换前备份原文件（.bak）", 77, 64, 108, 10},
    {IDC_ENCODING, Kind::Choice, "", 213, 59, 50, 14},
    {IDC_IMPORT, Kind::PushButton, "导入文件", 267, 59, 50, 14},
    {IDC_FILE_LIST, Kind::ListView, "", 7, 75, 310, 146},
    {IDC_PROGRESS, Kind::Gauge, "", 7, 226, 242, 10},
    {IDC_OPEN_OUTPUT, Kind::PushButton, "打开输出目录", 253, 224, 64, 14},
    {IDC_ABOUT, Kind::PushButton, "关于", 267, 242, 50, 14},
    {IDC_FILE_COUNT, Kind::StaticText, "共 0 个文件", 7, 65, 68, 8},
    {IDC_STATUS, Kind::StaticText, "等待", 7, 248, 172, 8},
    {IDC_SUMMARY, Kind::StaticText, "", 183, 248, 80, 8},
    {wxID_ANY, Kind::StaticText, "转换方式：", 7, 9, 41, 8},
    {wxID_ANY, Kind::StaticText, "输出目录：", 7, 27, 41, 8},
    {wxID_ANY, Kind::StaticText, "保留：", 165, 46, 24, 8},
    {wxID_ANY, Kind::StaticText, "编码：", 188, 62, 24, 8},
};

// The encoding choice's items, in order; the first is the default.
constexpr struct {
    const char* text;
    EncodingChoice encoding;
} kEncodings[] = {
    {"自动", EncodingChoice::Auto},
    {"GBK", EncodingChoice::Gbk},
    {"Big5", EncodingChoice::Big5},
    {"UTF-8", EncodingChoice::Utf8},
};

// The class each check box stands for.
constexpr struct {
    int id;
    CharClass charClass;
} kClassBoxes[] = {
    {IDC_CHECK_LETTERS, CharClass::Letters},
    {IDC_CHECK_DIGITS, CharClass::Digits},
    {IDC_CHECK_PUNCT, CharClass::Punct},
    {IDC_CHECK_SPACE, CharClass::Space},
};

// The progress bar's steps: a run's bytes are scaled to these.
constexpr int kProgressRange = 1000;

constexpr int kDialogWidth = 324;  // dialog units
constexpr int kDialogHeight = 263;

// How a control follows the window when it is larger than the template;
// controls not listed keep their place and size.
enum Anchor : unsigned {
    kFollowRight = 1,   // moves with the right edge
    kFollowBottom = 2,  // moves with the bottom edge
    kGrowWidth = 4,     // its right edge keeps its distance to the window's
    kGrowHeight = 8,    // its bottom edge keeps its distance to the window's
};
constexpr struct {
    int id;
    unsigned anchor;
} kAnchors[] = {
    {IDC_OUTPUT_DIR, kGrowWidth},
    {IDC_BROWSE, kFollowRight},
    {IDC_IMPORT, kFollowRight},
    {IDC_FILE_LIST, kGrowWidth | kGrowHeight},
    {IDC_PROGRESS, kFollowBottom | kGrowWidth},
    {IDC_OPEN_OUTPUT, kFollowRight | kFollowBottom},
    {IDC_ABOUT, kFollowRight | kFollowBottom},
    {IDC_STATUS, kFollowBottom},
    {IDC_SUMMARY, kFollowBottom | kGrowWidth},
};

const ControlTemplate& TemplateOf(int id)
{
    return *std::find_if(std::begin(kTemplate), std::end(kTemplate),
                         [id](const ControlTemplate& c) { return c.id == id; });
}

// The list's columns, in dialog units, so that they grow with the font and the
// screen's DPI as the template does: 320, 100 and 100 pixels where a dialog
// unit is 1.75 pixels wide (the CJK faces of Linux at 96 DPI).
constexpr struct {
    const char* title;
    int width;  // dialog units
} kColumns[] = {
    {"文本文件", 183},
    {"执行状态", 57},
    {"原因", 57},
};

// The part of the window's growth that the reason column takes (the rest goes
// to the path column): a third, as a reason can be as long as a path.
int ReasonShareOf(int growth) { return growth / 3; }

// The fewest whole rows the list keeps in view in a window lower than the template.
constexpr int kMinimumRows = 3;

// Room left in a list cell beside its text: the list's own padding.
constexpr int kCellMargin = 12;  // pixels at 96 DPI

// 9-point "宋体" where the system has it, else a CJK face that is installed,
// else the GUI font at 9 points (fontconfig then fills in the CJK glyphs).
wxFont DialogFont()
{
    static const char* const faces[] = {
        "宋体", "SimSun", "Noto Sans CJK SC", "Noto Serif CJK SC", "WenQuanYi Micro Hei", "Droid Sans Fallback"};
    for (const char* face : faces) {
        if (wxFontEnumerator::IsValidFacename(U8(face)))
            return wxFont(wxFontInfo(9).FaceName(U8(face)));
    }
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(9);
    return font;
}

wxString FileCountText(const CCore& core, int count)
{
    return U8("共 ") + U8(core.getStrInt(count).c_str()) + U8(" 个文件");
}

// What a drop hands over, as file-system paths.
std::vector<std::string> PathsOf(const wxArrayString& names)
{
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const wxString& name : names)
        paths.push_back(TextToPath(name));
    return paths;
}

// Files and folders dropped on the list go to the dialog.
class CListDropTarget : public wxFileDropTarget {
public:
    explicit CListDropTarget(CConvertDlg* dlg) : m_dlg(dlg) {}

    bool OnDropFiles(wxCoord /*x*/, wxCoord /*y*/, const wxArrayString& names) override
    {
        return m_dlg->DropPaths(PathsOf(names));
    }

private:
    CConvertDlg* m_dlg;
};

// A file or folder dropped on the output-folder edit names the folder.
class COutputDirDropTarget : public wxFileDropTarget {
public:
    explicit COutputDirDropTarget(CConvertDlg* dlg) : m_dlg(dlg) {}

    bool OnDropFiles(wxCoord /*x*/, wxCoord /*y*/, const wxArrayString& names) override
    {
        return m_dlg->DropOutputDir(PathsOf(names));
    }

private:
    CConvertDlg* m_dlg;
};

// Folders that could not be read, and chosen files that are not there, are
// named, each with the reason, at most this many of them.
constexpr std::size_t kUnreadShown = 10;

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CConvertDlg, wxDialog)
    EVT_BUTTON(IDC_ABOUT, CConvertDlg::OnAbout)
    EVT_BUTTON(IDC_IMPORT, CConvertDlg::OnImportFiles)
    EVT_BUTTON(IDC_START, CConvertDlg::OnStart)
    EVT_BUTTON(IDC_PREVIEW, CConvertDlg::OnPreview)
    EVT_BUTTON(IDC_BROWSE, CConvertDlg::OnBrowseOutputDir)
    EVT_BUTTON(IDC_STOP, CConvertDlg::OnStop)
    EVT_BUTTON(IDC_OPEN_OUTPUT, CConvertDlg::OnOpenOutput)
    EVT_RADIOBUTTON(IDC_RADIO_TO_HALF, CConvertDlg::OnChoiceChanged)
    EVT_RADIOBUTTON(IDC_RADIO_TO_FULL, CConvertDlg::OnChoiceChanged)
    EVT_CHECKBOX(IDC_CHECK_LETTERS, CConvertDlg::OnChoiceChanged)
    EVT_CHECKBOX(IDC_CHECK_DIGITS, CConvertDlg::OnChoiceChanged)
    EVT_CHECKBOX(IDC_CHECK_PUNCT, CConvertDlg::OnChoiceChanged)
    EVT_CHECKBOX(IDC_CHECK_SPACE, CConvertDlg::OnChoiceChanged)
    EVT_TEXT(IDC_KEEP, CConvertDlg::OnChoiceChanged)
    EVT_CHOICE(IDC_ENCODING, CConvertDlg::OnChoiceChanged)
    EVT_TEXT(IDC_OUTPUT_DIR, CConvertDlg::OnOutputDirEdited)
    EVT_CHAR_HOOK(CConvertDlg::PreTranslateMessage)
    EVT_CLOSE(CConvertDlg::OnClose)
    EVT_THREAD(WM_CONVERT_PROGRESS, CConvertDlg::OnConvertProgress)
    EVT_THREAD(WM_CONVERT_FINISHED, CConvertDlg::OnConvertFinished)
    EVT_THREAD(WM_CONVERT_STEP, CConvertDlg::OnConvertStep)
    EVT_SIZE(CConvertDlg::OnSize)
    EVT_LIST_KEY_DOWN(IDC_FILE_LIST, CConvertDlg::OnListKeyDown)
    EVT_LIST_ITEM_ACTIVATED(IDC_FILE_LIST, CConvertDlg::OnListItemActivated)
    EVT_MENU(IDM_DELETE, CConvertDlg::OnDeleteRows)
    EVT_MENU(IDM_CLEAR, CConvertDlg::OnClearList)
    EVT_MENU(IDM_ADD_FILES, CConvertDlg::OnAddFiles)
    EVT_MENU(IDM_ADD_FOLDER, CConvertDlg::OnAddFolder)
wxEND_EVENT_TABLE()
// clang-format on

CConvertDlg::CConvertDlg(wxWindow* parent, std::unique_ptr<CChooser> chooser)
    : m_hIcon(LoadAppIcon()), m_pChooser(chooser ? std::move(chooser) : std::make_unique<CNativeChooser>()),
      m_openFolder([](const wxString& folder) { return wxLaunchDefaultApplication(folder); })
{
    Create(parent, IDD, U8("Morvane"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER);
    // Dialog units are measured on the dialog's font, so it comes first.
    SetFont(DialogFont());
    SetClientSize(ConvertDialogToPixels(wxSize(kDialogWidth, kDialogHeight)));
    SetEscapeId(wxID_NONE);
    CreateControls();
    m_pTarget = std::make_shared<CDialogTarget>(this);
    // The list's own events: a right click lands on its inner window, whose
    // context-menu event comes up through the list.
    m_list->Bind(wxEVT_CONTEXT_MENU, &CConvertDlg::OnListContextMenu, this);
    m_list->SetDropTarget(new CListDropTarget(this));
    FindWindow(IDC_OUTPUT_DIR)->SetDropTarget(new COutputDirDropTarget(this));
    OnInitDialog();
    FitToWorkArea();
    ShowChoices(m_settings.Load());
    Centre(wxBOTH);
}

CConvertDlg::~CConvertDlg() { OnDestroy(); }

void CConvertDlg::CreateControls()
{
    bool firstRadio = true;
    for (const ControlTemplate& c : kTemplate) {
        const wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
        const wxSize size = ConvertDialogToPixels(wxSize(c.cx, c.cy));
        const wxString text = U8(c.text);
        switch (c.kind) {
        case Kind::PushButton: new wxButton(this, c.id, text, pos, size); break;
        case Kind::RadioButton:
            new wxRadioButton(this, c.id, text, pos, size, firstRadio ? wxRB_GROUP : 0);
            firstRadio = false;
            break;
        case Kind::CheckBox: new wxCheckBox(this, c.id, text, pos, size); break;
        case Kind::Edit: new wxTextCtrl(this, c.id, text, pos, size); break;
        case Kind::ListView:
            m_list = new wxListCtrl(this, c.id, pos, size, wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN);
            break;
        case Kind::StaticText:
            // Fixed size: the count and status texts change but keep their place.
            new wxStaticText(this, c.id, text, pos, size, wxST_NO_AUTORESIZE);
            break;
        case Kind::Choice: {
            wxArrayString items;
            for (const auto& e : kEncodings)
                items.Add(U8(e.text));
            new wxChoice(this, c.id, pos, size, items);
            break;
        }
        case Kind::Gauge: new wxGauge(this, c.id, kProgressRange, pos, size, wxGA_HORIZONTAL | wxGA_SMOOTH); break;
        }
    }
}

bool CConvertDlg::OnInitDialog()
{
    SetIcons(m_hIcon);
    m_pCore = std::make_shared<CCoreUi>();
    m_pSoft = std::make_shared<const tagSoft>(MakeSoftDescriptor());
    wxStaticCast(FindWindow(IDC_RADIO_TO_HALF), wxRadioButton)->SetValue(true);
    for (const auto& box : kClassBoxes)
        wxStaticCast(FindWindow(box.id), wxCheckBox)->SetValue(true);
    wxStaticCast(FindWindow(IDC_ENCODING), wxChoice)->SetSelection(0);
    m_fileTable.clear();
    m_relativeTable.clear();
    m_nFileCount = 0;
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        m_list->InsertColumn(i, U8(kColumns[i].title), wxLIST_FORMAT_LEFT,
                             ConvertDialogToPixels(wxSize(kColumns[i].width, 0)).x);
    }
    m_nElidedWidth = m_list->GetColumnWidth(0);
    m_nMinListHeight = MeasureMinimumListHeight();
    // GTK's list draws its rows in a child window, which gets the mouse there.
    m_list->Bind(wxEVT_MOTION, &CConvertDlg::OnListMouse, this);
    m_list->Bind(wxEVT_LEAVE_WINDOW, &CConvertDlg::OnListMouse, this);
    for (wxWindow* child : m_list->GetChildren()) {
        child->Bind(wxEVT_MOTION, &CConvertDlg::OnListMouse, this);
        child->Bind(wxEVT_LEAVE_WINDOW, &CConvertDlg::OnListMouse, this);
    }
    m_list->Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& event) {
        event.Skip();
        // The new width is set once the drag's handling is over.
        CallAfter([this] { ElideRows(); });
    });
    LayOutControls();
    // Stopping needs a run, and opening the output a run that wrote.
    FindWindow(IDC_STOP)->Disable();
    FindWindow(IDC_OPEN_OUTPUT)->Disable();
    FindWindow(IDC_START)->SetFocus();
    return true;
}

void CConvertDlg::OnDestroy()
{
    // Nothing may reach this window once it is gone, and the run must not
    // outlive it: stop it (a large file being written is abandoned, its old
    // output kept) and wait for it.
    if (m_pTarget)
        m_pTarget->Disconnect();
    StopWorker();
    m_settings.Save(CurrentChoices());
}

void CConvertDlg::StopWorker()
{
    if (m_pThread) {
        m_pThread->RequestStop();
        m_pThread->Join();
        m_pThread.reset();
    }
    m_bConverting = false;
}

bool CConvertDlg::IsWorkerBusy() const { return m_pThread && m_pThread->IsRunning(); }

void CConvertDlg::OnClose(wxCloseEvent& /*event*/)
{
    StopWorker();
    // There is no Cancel button: the close box itself ends the dialog.
    EndDialog(wxID_CANCEL);
}

void CConvertDlg::PreTranslateMessage(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE: return;
    default: event.Skip();
    }
}

void CConvertDlg::OnAbout(wxCommandEvent& /*event*/) { m_pCore->uu(OprAbout, m_pSoft.get(), std::string(), this); }

void CConvertDlg::OnImportFiles(wxCommandEvent& /*event*/)
{
    if (!ListMayChange())
        return;
    MissingFiles missing;
    std::optional<std::vector<std::string>> files = ChooseInputFiles(missing);
    if (!files)
        return;
    ClearResults();

    m_fileTable = std::move(*files);
    m_nFileCount = static_cast<int>(m_fileTable.size());
    // Files chosen one by one have no folder to keep.
    m_relativeTable.assign(m_fileTable.size(), std::string());
    m_list->Freeze();
    m_list->DeleteAllItems();
    for (int i = 0; i < m_nFileCount; ++i)
        m_list->InsertItem(i, RowText(i));
    m_list->Thaw();
    ShowFileCount();
    WarnNotImported(missing);
}

std::optional<std::vector<std::string>> CConvertDlg::ChooseInputFiles(MissingFiles& missing)
{
    std::optional<std::vector<std::string>> chosen = m_pChooser->ChooseFiles(this, m_strImportDir);
    if (!chosen)
        return std::nullopt;
    if (!chosen->empty())
        m_strImportDir = FolderOf(chosen->front());

    // The chooser can hand back a name that is not there (GTK's inline
    // completion of a typed name): it is left out, and named.
    std::vector<std::string> files;
    for (std::string& path : *chosen) {
        platform::FileIdentity identity;
        if (const std::error_code error = platform::IdentityOf(path, identity))
            missing.push_back({std::move(path), error});
        else
            files.push_back(std::move(path));
    }
    return files;
}

void CConvertDlg::WarnNotImported(const MissingFiles& missing)
{
    if (missing.empty())
        return;
    wxString text = U8("以下文件无法导入，未加入列表：");
    for (std::size_t i = 0; i < missing.size() && i < kUnreadShown; ++i) {
        text +=
            U8("\n“") + PathToText(missing[i].first) + U8("”：") + U8(platform::ErrorText(missing[i].second).c_str());
    }
    if (missing.size() > kUnreadShown)
        text += U8("\n……");
    m_pCore->msgboxWarning(this, text);
}

void CConvertDlg::OnBrowseOutputDir(wxCommandEvent& /*event*/) { BrowseForFolder(IDC_OUTPUT_DIR); }

void CConvertDlg::BrowseForFolder(int editId)
{
    auto* edit = wxStaticCast(FindWindow(editId), wxTextCtrl);
    const std::optional<std::string> folder =
        m_pChooser->ChooseFolder(this, U8("请指定要替换文件所在的目录："), OutputDirOf(*edit));
    if (folder)
        ShowFolder(*edit, *folder);
}

void CConvertDlg::ShowFolder(wxTextCtrl& edit, const std::string& folder)
{
    // A name shown with escapes reads back as other bytes: the folder's own
    // are kept until the text is edited (ChangeValue sends no edit event).
    m_shownFolder = {PathToText(folder), folder};
    edit.ChangeValue(m_shownFolder.first);
}

void CConvertDlg::OnOutputDirEdited(wxCommandEvent& event)
{
    event.Skip();
    m_shownFolder = {};
}

std::string CConvertDlg::OutputDirOf(const wxTextCtrl& edit) const
{
    if (!m_shownFolder.first.empty() && edit.GetValue() == m_shownFolder.first)
        return m_shownFolder.second;
    return ExpandHome(TextToPath(edit.GetValue()), TextToPath(wxGetHomeDir()));
}

bool CConvertDlg::DropOutputDir(const std::vector<std::string>& paths)
{
    // The first of several; a run in progress has its own copy of the folder.
    if (paths.empty())
        return false;
    const std::string& path = paths.front();
    ShowFolder(*wxStaticCast(FindWindow(IDC_OUTPUT_DIR), wxTextCtrl),
               m_pCore->isPathExist(path) ? path : FolderOf(path));
    return true;
}

void CConvertDlg::OnStart(wxCommandEvent& /*event*/) { StartRun(false); }

void CConvertDlg::OnPreview(wxCommandEvent& /*event*/) { StartRun(true); }

std::optional<WidthSelection> CConvertDlg::ChosenSelection()
{
    unsigned classBits = 0;
    for (const auto& box : kClassBoxes) {
        if (wxStaticCast(FindWindow(box.id), wxCheckBox)->GetValue())
            classBits |= ClassBit(box.charClass);
    }
    if (classBits == 0) {
        m_pCore->msgboxWarning(this, U8("请至少选择一类要转换的字符！"));
        return std::nullopt;
    }
    WidthSelection selection = WidthSelection::OfClasses(classBits);
    const wxString keep = wxStaticCast(FindWindow(IDC_KEEP), wxTextCtrl)->GetValue();
    if (const std::optional<std::string> bad = KeepCharacters(Utf8Of(keep), selection)) {
        m_pCore->msgboxWarning(this, U8("无法保留字符“") + U8(bad->c_str()) + U8("”：它不在转换表中"));
        return std::nullopt;
    }
    // Keeping every row that was chosen leaves nothing to convert.
    if (selection.IsEmpty()) {
        m_pCore->msgboxWarning(this, U8("请至少选择一类要转换的字符！"));
        return std::nullopt;
    }
    return selection;
}

EncodingChoice CConvertDlg::ChosenEncoding() const
{
    const int chosen = wxStaticCast(FindWindow(IDC_ENCODING), wxChoice)->GetSelection();
    if (chosen < 0 || chosen >= static_cast<int>(std::size(kEncodings)))
        return EncodingChoice::Auto;
    return kEncodings[chosen].encoding;
}

ConvertMode CConvertDlg::ChosenMode() const
{
    return wxStaticCast(FindWindow(IDC_RADIO_TO_FULL), wxRadioButton)->GetValue() ? ConvertMode::HalfToFull
                                                                                  : ConvertMode::FullToHalf;
}

namespace {

// The radio button that stands for a direction.
int RadioOf(ConvertMode mode)
{
    switch (mode) {
    case ConvertMode::FullToHalf: return IDC_RADIO_TO_HALF;
    case ConvertMode::HalfToFull: return IDC_RADIO_TO_FULL;
    }
    return IDC_RADIO_TO_HALF;
}

}  // namespace

void CConvertDlg::ShowChoices(const DialogChoices& choices)
{
    // Shown, not typed: no text event says the user changed something.
    wxStaticCast(FindWindow(IDC_OUTPUT_DIR), wxTextCtrl)->ChangeValue(choices.outputDir);
    m_strImportDir = choices.importDir;
    wxStaticCast(FindWindow(RadioOf(choices.mode)), wxRadioButton)->SetValue(true);
    for (const auto& box : kClassBoxes)
        wxStaticCast(FindWindow(box.id), wxCheckBox)->SetValue((choices.classBits & ClassBit(box.charClass)) != 0);
    wxStaticCast(FindWindow(IDC_KEEP), wxTextCtrl)->ChangeValue(choices.keep);
    const auto encoding = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                       [&](const auto& e) { return e.encoding == choices.encoding; });
    wxStaticCast(FindWindow(IDC_ENCODING), wxChoice)
        ->SetSelection(encoding == std::end(kEncodings) ? 0 : static_cast<int>(encoding - std::begin(kEncodings)));
    wxStaticCast(FindWindow(IDC_KEEP_TREE), wxCheckBox)->SetValue(choices.keepTree);
    wxStaticCast(FindWindow(IDC_BACKUP), wxCheckBox)->SetValue(choices.backup);
    if (choices.size != wxDefaultSize) {
        // Within the screen's work area (a smaller screen, or a file that says
        // anything) and no smaller than the window can be.
        const wxSize frame = GetSize() - GetClientSize();
        wxSize size = FromDIP(choices.size);
        size.DecTo(wxDisplay(this).GetClientArea().GetSize() - frame);
        size.IncTo(GetMinClientSize());
        SetClientSize(size);
        LayOutControls();
    }
}

DialogChoices CConvertDlg::CurrentChoices() const
{
    DialogChoices choices;
    choices.outputDir = wxStaticCast(FindWindow(IDC_OUTPUT_DIR), wxTextCtrl)->GetValue();
    choices.importDir = m_strImportDir;
    choices.mode = ChosenMode();
    choices.classBits = 0;
    for (const auto& box : kClassBoxes) {
        if (wxStaticCast(FindWindow(box.id), wxCheckBox)->GetValue())
            choices.classBits |= ClassBit(box.charClass);
    }
    choices.keep = wxStaticCast(FindWindow(IDC_KEEP), wxTextCtrl)->GetValue();
    choices.encoding = ChosenEncoding();
    choices.keepTree = wxStaticCast(FindWindow(IDC_KEEP_TREE), wxCheckBox)->GetValue();
    choices.backup = wxStaticCast(FindWindow(IDC_BACKUP), wxCheckBox)->GetValue();
    // A maximised window's size is the screen's: the size to come back to
    // is the one it had before, still in the file.
    if (!IsMaximized() && !IsIconized())
        choices.size = ToDIP(GetClientSize());
    return choices;
}

void CConvertDlg::StartRun(bool countOnly)
{
    // A run in progress is never disturbed: its job, list rows and status stay.
    if (m_bConverting) {
        WarnBusy();
        return;
    }
    if (m_nFileCount == 0) {
        m_pCore->msgboxWarning(this, U8("请指定要转换的文本文件！"));
        return;
    }
    const std::optional<WidthSelection> selection = ChosenSelection();
    if (!selection)
        return;
    // A preview checks the folder too: the run it stands for would need it.
    m_strOutDir = OutputDirOf(*wxStaticCast(FindWindow(IDC_OUTPUT_DIR), wxTextCtrl));
    if (!m_pCore->isPathExist(m_strOutDir)) {
        // A folder named by a path longer than the system takes cannot be
        // used even though it is there: say why.
        platform::FileIdentity identity;
        const std::error_code why = platform::IdentityOf(m_strOutDir, identity);
        wxString text = U8("请指定有效的输出目录！");
        if (why == std::errc::filename_too_long)
            text += U8("路径过长: ") + U8(platform::ErrorText(why).c_str());
        m_pCore->msgboxWarning(this, text);
        return;
    }
    m_strOutDir = m_pCore->parsePath(m_strOutDir);
    if (!countOnly && !ConfirmOverwritingInputs())
        return;
    m_nMarked = 0;
    m_nFailed = 0;

    // The job gets its own copy of everything the worker reads.
    auto job = std::make_unique<ConvertJob>();
    job->target = m_pTarget;
    job->core = m_pCore;
    job->outDir = m_strOutDir;
    job->mode = ChosenMode();
    job->encoding = ChosenEncoding();
    job->selection = *selection;
    job->countOnly = countOnly;
    job->files.assign(m_fileTable.begin(), m_fileTable.begin() + m_nFileCount);
    for (int i = 0; i < m_nFileCount; ++i)
        job->outputNames.push_back(OutputNameOf(i));
    if (wxStaticCast(FindWindow(IDC_BACKUP), wxCheckBox)->GetValue())
        job->backupSuffix = ".bak";
    if (m_jobSeam)
        m_jobSeam(*job);

    auto thread = std::make_unique<CConvertThread>(std::move(job));
    if (!thread->CreateThread()) {
        wxMessageBox("Cannot Start New Thread", wxTheApp->GetAppName(), wxOK | wxICON_EXCLAMATION, this);
        return;  // the thread object takes the job with it
    }
    m_pThread = std::move(thread);
    m_bConverting = true;
    m_bCountOnly = countOnly;
    m_bStopRequested = false;
    // Rows this run does not reach show nothing of an earlier one.
    m_nInHand = -1;
    ClearRowMarks();
    MarkRowInHand(0);
    ShowProgress();
    FindWindow(IDC_STOP)->Enable();
    // The worker's messages are queued and handled only after this handler has
    // returned, so this text always shows before the end text.
    FindWindow(IDC_STATUS)->SetLabel(U8("正在执行..."));
    ShowSummary(false);
}

bool CConvertDlg::ConfirmOverwritingInputs()
{
    // Many files share a few folders: each is looked at once (none when it
    // cannot be looked at).
    std::map<std::string, std::optional<platform::FileIdentity>> folders;
    auto identityOf = [&folders](const std::string& folder) -> const std::optional<platform::FileIdentity>& {
        auto at = folders.find(folder);
        if (at == folders.end()) {
            platform::FileIdentity identity;
            std::optional<platform::FileIdentity> known;
            if (!platform::IdentityOf(folder, identity))
                known = identity;
            at = folders.emplace(folder, known).first;
        }
        return at->second;
    };
    if (!identityOf(m_strOutDir))
        return true;  // the run itself reports a folder it cannot use
    // An input is replaced when its output goes into its own folder: the
    // output folder itself for a flat row, the folder of its path below it for
    // a row that keeps one (which need not be there yet). Each output is
    // counted once, however the folders are spelled.
    std::set<std::string> replaced;
    for (int i = 0; i < m_nFileCount; ++i) {
        const std::string& path = m_fileTable[i];
        std::string folder = path.substr(0, path.size() - m_pCore->getFileName(path).size());
        if (folder.empty())
            folder = ".";
        const std::string output = OutputNameOf(i);
        const std::string below = output.substr(0, output.size() - m_pCore->getFileName(output).size());
        const std::optional<platform::FileIdentity>& in = identityOf(folder);
        if (!in)
            continue;
        const std::optional<platform::FileIdentity>& out = identityOf(m_strOutDir + below);
        if (out && *in == *out)
            replaced.insert(output);
    }
    if (replaced.empty())
        return true;
    const bool backup = wxStaticCast(FindWindow(IDC_BACKUP), wxCheckBox)->GetValue();
    // No is the default: yes replaces the user's originals.
    const std::string text = "输出目录就是输入文件所在的目录，" + std::to_string(replaced.size()) +
                             " 个原文件将被替换" + (backup ? "（原文件备份为 .bak 文件）" : "") + "。是否继续？";
    wxMessageDialog question(this, U8(text.c_str()), GetTitle(), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    question.SetYesNoLabels(U8("是"), U8("否"));
    return question.ShowModal() == wxID_YES;
}

wxString CConvertDlg::RowMark(int row, bool failed) const
{
    if (failed)
        return U8("失败");
    if (!m_bCountOnly)
        return U8("OK");
    // By class, in the order of the check boxes and under their names, as
    // the command line's dry run counts them; a class with none is left out.
    const WidthCounts counts = m_pThread->FileCounts(row);
    wxString byClass;
    for (const auto& box : kClassBoxes) {
        if (counts[box.charClass] == 0)
            continue;
        byClass += byClass.empty() ? U8("（") : U8("，");
        byClass += U8(TemplateOf(box.id).text) + " " + U8(std::to_string(counts[box.charClass]).c_str());
    }
    if (!byClass.empty())
        byClass += U8("）");
    return U8("将改动 ") + U8(std::to_string(counts.Total()).c_str()) + U8(" 处") + byClass;
}

void CConvertDlg::OnConvertProgress(wxThreadEvent& event)
{
    // A preview's counts live in its thread object: one stopped by closing the
    // dialog has none left to show.
    if (m_bCountOnly && !m_pThread)
        return;
    const long index = event.GetExtraLong();
    const bool failed = static_cast<std::uintptr_t>(event.GetInt()) == kFileFailed;
    const int rows = m_list->GetItemCount();
    // The file 停止 abandoned was not converted, and its old output is kept:
    // its row shows nothing, as the rows not reached do.
    const bool abandoned = failed && m_bStopRequested && m_pThread &&
                           m_pThread->FileError(static_cast<int>(index)) == LoadFailureReason(LoadStatus::Stopped);
    // Every row up to the reported one is marked, even one whose own message
    // never came.
    while (m_nMarked <= index && m_nMarked < rows) {
        if (abandoned && m_nMarked == index)
            break;
        const bool thisFailed = failed && m_nMarked == index;
        if (m_nInHand == m_nMarked)
            m_nInHand = -1;
        if (!thisFailed && !m_bCountOnly) {
            m_strWrittenDir = m_strOutDir;
            FindWindow(IDC_OPEN_OUTPUT)->Enable();
        }
        m_list->SetItem(m_nMarked, 1, RowMark(m_nMarked, thisFailed));
        // A run stopped by closing the dialog has no reasons left to show.
        const std::string reason = thisFailed && m_pThread ? m_pThread->FileError(m_nMarked) : std::string();
        m_list->SetItem(m_nMarked, 2, U8(reason.c_str()));
        m_nFailed += thisFailed ? 1 : 0;
        ++m_nMarked;
    }
    if (index >= 0 && index < rows)
        m_list->EnsureVisible(index);
    // The next file is in hand once this one is done.
    if (m_nMarked == index + 1 && !m_bStopRequested)
        MarkRowInHand(m_nMarked);
    ShowProgress();
    ShowSummary(false);
}

void CConvertDlg::OnConvertStep(wxThreadEvent& event)
{
    if (!m_pThread)
        return;
    // Rows are marked in order: the file written now is the first one not marked.
    if (event.GetExtraLong() == m_nMarked && !m_bStopRequested)
        MarkRowInHand(m_nMarked);
    ShowProgress();
}

void CConvertDlg::MarkRowInHand(int row)
{
    if (m_nInHand == row || row < 0 || row >= std::min(m_list->GetItemCount(), m_nFileCount))
        return;
    m_list->SetItem(row, 1, U8("正在转换…"));
    m_nInHand = row;
}

void CConvertDlg::ShowProgress()
{
    auto* gauge = wxStaticCast(FindWindow(IDC_PROGRESS), wxGauge);
    const std::uint64_t total = m_pThread ? m_pThread->ProgressTotal() : 0;
    const std::uint64_t done = m_pThread ? std::min(m_pThread->ProgressDone(), total) : 0;
    const int value =
        total == 0 ? 0 : static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kProgressRange);
    if (gauge->GetValue() != value)
        gauge->SetValue(value);
}

void CConvertDlg::OnStop(wxCommandEvent& /*event*/)
{
    if (!m_bConverting || !m_pThread || m_bStopRequested)
        return;
    // As closing the window stops it: no further file is begun, a large one
    // being written is abandoned. The end message still comes, and joins it.
    m_bStopRequested = true;
    m_pThread->RequestStop();
    FindWindow(IDC_STOP)->Disable();
    FindWindow(IDC_STATUS)->SetLabel(U8("正在停止..."));
}

void CConvertDlg::OnOpenOutput(wxCommandEvent& /*event*/)
{
    if (m_strWrittenDir.empty())
        return;
    const wxString folder = PathToText(m_strWrittenDir);
    if (!m_openFolder(folder))
        m_pCore->msgboxWarning(this, U8("无法打开输出目录“") + folder + U8("”"));
}

void CConvertDlg::OnChoiceChanged(wxCommandEvent& event)
{
    event.Skip();
    ClearResults();
}

void CConvertDlg::ClearRowMarks()
{
    m_list->Freeze();
    for (int row = 0; row < m_list->GetItemCount(); ++row) {
        for (int column : {1, 2}) {
            if (!m_list->GetItemText(row, column).empty())
                m_list->SetItem(row, column, wxString());
        }
    }
    m_list->Thaw();
}

void CConvertDlg::ClearResults()
{
    // The marks of a run in progress describe the choices it was started with.
    if (m_bConverting)
        return;
    ClearRowMarks();
    m_nMarked = 0;
    m_nFailed = 0;
    m_nInHand = -1;
    m_bStopRequested = false;
    FindWindow(IDC_STATUS)->SetLabel(U8("等待"));
    FindWindow(IDC_SUMMARY)->SetLabel(wxString());
    wxStaticCast(FindWindow(IDC_PROGRESS), wxGauge)->SetValue(0);
}

void CConvertDlg::OnConvertFinished(wxThreadEvent& /*event*/)
{
    // A row still in hand was not finished.
    if (m_nInHand >= 0 && m_nInHand < m_list->GetItemCount()) {
        m_list->SetItem(m_nInHand, 1, wxString());
        m_list->SetItem(m_nInHand, 2, wxString());
    }
    m_nInHand = -1;
    FindWindow(IDC_STATUS)->SetLabel(U8("执行结束！"));
    ShowSummary(true);
    FindWindow(IDC_STOP)->Disable();
    if (m_pThread) {
        ShowProgress();
        // Every file is done at a normal end, whatever was measured of them.
        if (!m_bStopRequested)
            wxStaticCast(FindWindow(IDC_PROGRESS), wxGauge)->SetValue(kProgressRange);
    }
    m_bConverting = false;
    // The end message is the run's last act; the join only waits for its return.
    if (m_pThread) {
        m_pThread->Join();
        m_pThread.reset();
    }
}

void CConvertDlg::ShowSummary(bool ended)
{
    // A run 停止 ended says so in place of "已完成", so that it fits where the count does.
    const bool stopped = ended && m_bStopRequested && m_nMarked < m_nFileCount;
    wxString text = U8(stopped ? "已停止 " : "已完成 ") + U8(m_pCore->getStrInt(m_nMarked).c_str()) + " / " +
                    U8(m_pCore->getStrInt(m_nFileCount).c_str());
    // A clean run says only how far it got; a failure is named once it is over.
    if (ended && m_nFailed > 0)
        text += U8("，失败 ") + U8(m_pCore->getStrInt(m_nFailed).c_str());
    FindWindow(IDC_SUMMARY)->SetLabel(text);
}

void CConvertDlg::OnSize(wxSizeEvent& event)
{
    event.Skip();
    LayOutControls();
}

int CConvertDlg::MeasureMinimumListHeight()
{
    // The header's and a row's heights are the list's own (its font, the
    // toolkit's theme): measured on a row of its own, before any is listed.
    int top = 0;
    int row = 0;
    m_list->InsertItem(0, wxString("0"));
    wxRect rect;
    if (m_list->GetItemRect(0, rect)) {
        top = rect.y;
        row = rect.height;
    }
    m_list->DeleteItem(0);
    if (row <= 0) {
        row = m_list->GetCharHeight() + m_list->FromDIP(8);
        top = row + m_list->FromDIP(4);
    }
    // Room for the horizontal scroll bar that a column dragged wide brings.
    const int scrollBar = std::max(wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, m_list), 0);
    const int frame = m_list->GetSize().y - m_list->GetClientSize().y;
    return frame + top + kMinimumRows * row + scrollBar;
}

wxSize CConvertDlg::MinimumClientSize() const
{
    const wxSize templateSize = ConvertDialogToPixels(wxSize(kDialogWidth, kDialogHeight));
    const ControlTemplate& list = TemplateOf(IDC_FILE_LIST);
    const int listHeight = ConvertDialogToPixels(wxSize(list.cx, list.cy)).y;
    // The controls on the top rows have fixed places: the width stays.
    return wxSize(templateSize.x, templateSize.y - std::max(listHeight - m_nMinListHeight, 0));
}

void CConvertDlg::FitToWorkArea()
{
    const wxSize least = MinimumClientSize();
    SetMinClientSize(least);
    // The template's size where the screen holds it, frame and all; on a
    // smaller one as much of it as the work area holds, down to the least.
    const wxRect area = wxDisplay(this).GetClientArea();
    const wxSize frame = GetSize() - GetClientSize();
    wxSize client = ConvertDialogToPixels(wxSize(kDialogWidth, kDialogHeight));
    client.x = std::max(std::min(client.x, area.width - frame.x), least.x);
    client.y = std::max(std::min(client.y, area.height - frame.y), least.y);
    if (client != GetClientSize()) {
        SetClientSize(client);
        LayOutControls();
    }
}

void CConvertDlg::LayOutControls()
{
    // The size event of the first SetClientSize comes before the controls.
    if (!m_list || m_list->GetColumnCount() == 0)
        return;
    const wxSize templateSize = ConvertDialogToPixels(wxSize(kDialogWidth, kDialogHeight));
    const wxSize grown = GetClientSize() - templateSize;
    const int dx = std::max(grown.x, 0);
    // Lower than the template, the list gives up height down to its least,
    // and the controls below it move up.
    const int dy = std::max(grown.y, MinimumClientSize().y - templateSize.y);
    for (const auto& a : kAnchors) {
        wxWindow* control = FindWindow(a.id);
        if (!control)
            continue;
        const ControlTemplate& c = TemplateOf(a.id);
        // Converted as CreateControls does, so that nothing moves at the template's size.
        wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
        wxSize size = ConvertDialogToPixels(wxSize(c.cx, c.cy));
        pos.x += (a.anchor & kFollowRight) ? dx : 0;
        pos.y += (a.anchor & kFollowBottom) ? dy : 0;
        size.x += (a.anchor & kGrowWidth) ? dx : 0;
        size.y += (a.anchor & kGrowHeight) ? dy : 0;
        if (control->GetRect() != wxRect(pos, size))
            control->SetSize(wxRect(pos, size));
    }
    // The reason column takes its share of the list's new width, the path
    // column the rest; a width the user dragged either to is kept, widened or
    // narrowed by its share.
    if (dx != m_nWidened) {
        const int reasonShare = ReasonShareOf(dx) - ReasonShareOf(m_nWidened);
        const int pathShare = dx - m_nWidened - reasonShare;
        m_nWidened = dx;
        const int least = m_list->FromDIP(40);
        m_list->SetColumnWidth(0, std::max(m_list->GetColumnWidth(0) + pathShare, least));
        m_list->SetColumnWidth(2, std::max(m_list->GetColumnWidth(2) + reasonShare, least));
    }
    ElideRows();
}

std::string CConvertDlg::OutputNameOf(int row) const
{
    const std::string& relative = m_relativeTable[row];
    return relative.empty() ? m_pCore->getFileName(m_fileTable[row]) : relative;
}

wxString CConvertDlg::RowText(int row) const
{
    // The full path stays in the row's tooltip.
    const std::string& relative = m_relativeTable[row];
    const wxString path = PathToText(relative.empty() ? m_fileTable[row] : relative);
    wxClientDC dc(m_list);
    dc.SetFont(m_list->GetFont());
    const int room = m_list->GetColumnWidth(0) - m_list->FromDIP(kCellMargin);
    return wxControl::Ellipsize(path, dc, wxELLIPSIZE_MIDDLE, std::max(room, 0), wxELLIPSIZE_FLAGS_NONE);
}

void CConvertDlg::ElideRows()
{
    const int width = m_list->GetColumnWidth(0);
    if (width == m_nElidedWidth)
        return;
    m_nElidedWidth = width;
    const int rows = std::min(m_list->GetItemCount(), m_nFileCount);
    m_list->Freeze();
    for (int row = 0; row < rows; ++row) {
        const wxString text = RowText(row);
        if (m_list->GetItemText(row, 0) != text)
            m_list->SetItem(row, 0, text);
    }
    m_list->Thaw();
}

void CConvertDlg::OnListMouse(wxMouseEvent& event)
{
    event.Skip();
    auto* window = wxStaticCast(event.GetEventObject(), wxWindow);
    long row = -1;
    if (event.GetEventType() == wxEVT_MOTION) {
        // Item rectangles are in the list's coordinates on every port, where
        // HitTest's are those of the window the rows are drawn in.
        const wxPoint at = m_list->ScreenToClient(window->ClientToScreen(event.GetPosition()));
        const long top = std::max(m_list->GetTopItem(), 0L);
        const long last = std::min<long>(top + m_list->GetCountPerPage() + 1, m_nFileCount);
        for (long i = top; i < last && row < 0; ++i) {
            wxRect rect;
            if (m_list->GetItemRect(i, rect) && rect.Contains(at))
                row = i;
        }
    }
    wxString tip;
    if (row >= 0) {
        tip = PathToText(m_fileTable[row]);
        const wxString reason = ReasonOf(row);
        if (!reason.empty())
            tip += "\n" + reason;
    }
    if (window->GetToolTipText() == tip)
        return;
    if (tip.empty())
        window->UnsetToolTip();
    else
        window->SetToolTip(tip);
}

wxString CConvertDlg::ReasonOf(long row) const
{
    // Whatever clears a row's marks clears its reason with them.
    return m_list->GetItemText(row, 2);
}

void CConvertDlg::OnListItemActivated(wxListEvent& event)
{
    const long row = event.GetIndex();
    if (row < 0 || row >= m_nFileCount)
        return;
    const wxString reason = ReasonOf(row);
    if (reason.empty())
        return;
    // The whole reason, which its column may cut off.
    m_pCore->msgboxWarning(this, U8("“") + PathToText(m_fileTable[row]) + U8("”：\n") + reason);
}

// --- editing the list --------------------------------------------------------

void CConvertDlg::WarnBusy() { m_pCore->msgboxWarning(this, U8("正在执行，请等待当前转换结束！")); }

bool CConvertDlg::ListMayChange()
{
    if (!m_bConverting)
        return true;
    WarnBusy();
    return false;
}

void CConvertDlg::ShowFileCount() { FindWindow(IDC_FILE_COUNT)->SetLabel(FileCountText(*m_pCore, m_nFileCount)); }

void CConvertDlg::OnListKeyDown(wxListEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE)
        DeleteSelectedRows();
    else
        event.Skip();
}

void CConvertDlg::OnListContextMenu(wxContextMenuEvent& event)
{
    // From the keyboard (the menu key, Shift+F10) there is no position: wx
    // would put the menu at the pointer, wherever that is, so it goes to the
    // selected row instead.
    const wxPoint at = event.GetPosition();
    // Shown once the click's own handling is over: the list's mouse handler
    // still works on the clicked row after this returns, and the menu's
    // commands may have deleted it.
    CallAfter([this, at] {
        wxMenu menu;
        menu.Append(IDM_DELETE, U8("删除"));
        menu.Append(IDM_CLEAR, U8("清空"));
        menu.Append(IDM_ADD_FILES, U8("添加文件…"));
        menu.Append(IDM_ADD_FOLDER, U8("添加文件夹…"));
        m_list->PopupMenu(&menu, at == wxDefaultPosition ? KeyboardMenuPosition() : m_list->ScreenToClient(at));
    });
}

wxPoint CConvertDlg::KeyboardMenuPosition() const
{
    // The focused row when it is selected, else the first selected one.
    long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0 || m_list->GetItemState(row, wxLIST_STATE_SELECTED) == 0)
        row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    wxRect rect;
    if (row < 0 || !m_list->GetItemRect(row, rect))
        return wxPoint(0, 0);
    // Just below the row, which stays in view; a row scrolled out of the list
    // gives its nearest edge.
    const wxSize room = m_list->GetClientSize();
    return wxPoint(std::clamp(rect.x, 0, std::max(room.x - 1, 0)),
                   std::clamp(rect.GetBottom() + 1, 0, std::max(room.y - 1, 0)));
}

void CConvertDlg::OnDeleteRows(wxCommandEvent& /*event*/) { DeleteSelectedRows(); }

void CConvertDlg::DeleteSelectedRows()
{
    if (!ListMayChange())
        return;
    std::vector<long> rows;
    for (long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = m_list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(row);
    if (rows.empty())
        return;
    m_list->Freeze();
    // From the last, so that the rows still to go keep their numbers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        m_list->DeleteItem(*it);
        m_fileTable.erase(m_fileTable.begin() + *it);
        m_relativeTable.erase(m_relativeTable.begin() + *it);
    }
    m_list->Thaw();
    m_nFileCount = static_cast<int>(m_fileTable.size());
    ShowFileCount();
    ClearResults();
}

void CConvertDlg::OnClearList(wxCommandEvent& /*event*/)
{
    if (!ListMayChange())
        return;
    ClearResults();
    m_list->DeleteAllItems();
    m_fileTable.clear();
    m_relativeTable.clear();
    m_nFileCount = 0;
    ShowFileCount();
}

void CConvertDlg::OnAddFiles(wxCommandEvent& /*event*/)
{
    if (!ListMayChange())
        return;
    MissingFiles missing;
    const std::optional<std::vector<std::string>> files = ChooseInputFiles(missing);
    if (!files)
        return;
    AddPaths(*files);
    WarnNotImported(missing);
}

void CConvertDlg::OnAddFolder(wxCommandEvent& /*event*/)
{
    if (!ListMayChange())
        return;
    const std::optional<std::string> folder =
        m_pChooser->ChooseFolder(this, U8("请选择要添加的文件夹："), m_strAddedFolder);
    if (!folder)
        return;
    // The picker can hand back a folder typed but not there: it adds nothing
    // (AddPaths would take it for a file), and is named, with the reason.
    if (!m_pCore->isPathExist(*folder)) {
        platform::FileIdentity identity;
        std::error_code why = platform::IdentityOf(*folder, identity);
        if (!why)
            why = std::make_error_code(std::errc::not_a_directory);
        WarnUnreadFolders({UnreadFolder{*folder, why}});
        return;
    }
    m_strAddedFolder = *folder;
    AddPaths({*folder});
}

bool CConvertDlg::DropPaths(std::vector<std::string> paths)
{
    // A box shown inside the drop would keep the file manager waiting.
    const bool accepted = !m_bConverting;
    CallAfter([this, accepted, paths = std::move(paths)] {
        if (!accepted)
            WarnBusy();
        else if (ListMayChange())
            AddPaths(paths);
    });
    return accepted;
}

void CConvertDlg::AddStartPaths(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    CallAfter([this, paths = std::move(paths)] { AddPaths(paths); });
}

void CConvertDlg::AddPaths(const std::vector<std::string>& paths)
{
    // A file that cannot be looked at (gone since it was listed) is known by
    // its path alone.
    std::set<std::pair<std::uint64_t, std::uint64_t>> identities;
    std::set<std::string> unknown;
    auto isNew = [&](const std::string& file) {
        platform::FileIdentity id;
        if (platform::IdentityOf(file, id))
            return unknown.insert(file).second;
        return identities.insert({id.device, id.inode}).second;
    };
    for (const std::string& file : m_fileTable)
        isNew(file);

    // Decided now, for these rows only: checking or unchecking the box later
    // does not move the outputs of rows already listed.
    const bool keepTree = wxStaticCast(FindWindow(IDC_KEEP_TREE), wxCheckBox)->GetValue();
    std::vector<std::pair<std::string, std::string>> added;  // full path, path below its folder
    std::vector<UnreadFolder> unread;
    for (const std::string& path : paths) {
        if (!m_pCore->isPathExist(path)) {
            // A file named on its own is taken whatever its name, as Import
            // takes it with "所有文件", and goes flat.
            if (isNew(path))
                added.emplace_back(path, std::string());
            continue;
        }
        FolderFiles found = FilesInFolder(path, kTextFilePatterns);
        for (std::size_t i = 0; i < found.files.size(); ++i) {
            if (isNew(found.files[i]))
                added.emplace_back(std::move(found.files[i]), keepTree ? found.relative[i] : std::string());
        }
        unread.insert(unread.end(), found.unread.begin(), found.unread.end());
    }

    if (!added.empty()) {
        m_list->Freeze();
        for (auto& [file, relative] : added) {
            m_fileTable.push_back(std::move(file));
            m_relativeTable.push_back(std::move(relative));
            const int row = static_cast<int>(m_fileTable.size()) - 1;
            m_list->InsertItem(row, RowText(row));
        }
        m_list->Thaw();
        m_nFileCount = static_cast<int>(m_fileTable.size());
        ShowFileCount();
        ClearResults();
    }
    if (!unread.empty())
        WarnUnreadFolders(unread);
}

void CConvertDlg::WarnUnreadFolders(const std::vector<UnreadFolder>& unread)
{
    wxString text = U8("以下文件夹无法完整读取，其中找到的文件已添加：");
    for (std::size_t i = 0; i < unread.size() && i < kUnreadShown; ++i) {
        text += U8("\n“") + PathToText(unread[i].path) + U8("”：") + U8(platform::ErrorText(unread[i].error).c_str());
    }
    if (unread.size() > kUnreadShown)
        text += U8("\n……");
    m_pCore->msgboxWarning(this, text);
}
