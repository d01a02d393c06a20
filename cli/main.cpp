// tavrel-cli: the conversion run of the dialog, for scripts and pipes.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/convert_thread.h"
#include "message_queue.h"
#include "platform/platform.h"
#include "tavrel_version.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "用法: tavrel-cli (--to-full | --to-half) -o 目录 文件...\n"
    "      tavrel-cli (--to-full | --to-half) [-] < 输入 > 输出\n"
    "\n"
    "把文本文件（GBK）中的半角字符转换为全角字符，或把全角字符转换为半角字符。\n"
    "每个文件以原文件名写入输出目录，每行以 CR LF 结尾。\n"
    "不指定文件或只指定 \"-\" 时，从标准输入读入，把结果写到标准输出。\n"
    "\n"
    "选项:\n"
    "      --to-full             半角转全角\n"
    "      --to-half             全角转半角\n"
    "      --encoding 编码       文件的编码: auto（默认）、gbk 或 utf-8。auto: 以 UTF-8\n"
    "                            字节顺序标记开头的文件按 UTF-8 转换；是合格的 UTF-8\n"
    "                            并含有非 ASCII 字符的文件，若也可读作 GBK，按更合理\n"
    "                            的读法转换；其余按 GBK 转换\n"
    "  -v, --verbose             显示每个文件的路径和所用的编码\n"
    "  -o, --output-dir 目录     输出目录（必须已经存在）\n"
    "  -h, --help                显示本帮助并退出\n"
    "      --version             显示版本并退出\n"
    "\n"
    "退出状态: 0 全部文件转换成功；1 有文件转换失败（其余文件照常转换）；\n"
    "          2 用法错误（什么也不写）。\n";

struct Options {
    bool help = false;
    bool version = false;
    bool verbose = false;
    int standardInputs = 0;  // how many "-" (standard input) were given before "--"
    bool toFull = false;
    bool toHalf = false;
    bool hasOutDir = false;
    std::string outDir;
    EncodingChoice encoding = EncodingChoice::Auto;
    std::vector<std::string> files;
};

// Messages are UTF-8; a Windows console is given them as Unicode. Each goes
// out in one write, so that lines of one run do not interleave.
void PrintError(const std::string& text) { platform::WriteText(platform::Stream::Error, "tavrel-cli: " + text + "\n"); }

int UsageError(const std::string& text) {
    PrintError(text);
    platform::WriteText(platform::Stream::Error, "请用 tavrel-cli --help 查看用法。\n");
    return kExitUsage;
}

bool ParseEncoding(std::string_view name, EncodingChoice& encoding) {
    if (name == "auto") {
        encoding = EncodingChoice::Auto;
    } else if (name == "gbk" || name == "GBK") {
        encoding = EncodingChoice::Gbk;
    } else if (name == "utf-8" || name == "UTF-8" || name == "utf8") {
        encoding = EncodingChoice::Utf8;
    } else {
        return false;
    }
    return true;
}

// Fills `options` from the arguments (UTF-8 on Windows), the program's name
// first; returns an error text for a malformed command line.
std::string ParseArguments(const std::vector<std::string>& args, Options& options) {
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            options.files.emplace_back(arg);
        } else if (arg == "-") {
            ++options.standardInputs;
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--to-full") {
            options.toFull = true;
        } else if (arg == "--to-half") {
            options.toHalf = true;
        } else if (arg == "--encoding" || arg.substr(0, 11) == "--encoding=") {
            std::string_view name;
            if (arg == "--encoding") {
                if (i + 1 >= args.size()) return "选项 --encoding 需要一个编码";
                name = args[++i];
            } else {
                name = arg.substr(11);
            }
            if (!ParseEncoding(name, options.encoding)) return "未知编码: " + std::string(name);
        } else if (arg == "-o" || arg == "--output-dir") {
            if (i + 1 >= args.size()) return "选项 " + std::string(arg) + " 需要一个目录";
            options.hasOutDir = true;
            options.outDir = args[++i];
        } else if (arg.substr(0, 13) == "--output-dir=") {
            options.hasOutDir = true;
            options.outDir = std::string(arg.substr(13));
        } else if (arg.substr(0, 2) == "-o") {
            options.hasOutDir = true;
            options.outDir = std::string(arg.substr(2));
        } else {
            return "未知选项: " + std::string(arg);
        }
    }
    return {};
}

const char* EncodingName(TextEncoding encoding) { return encoding == TextEncoding::Utf8 ? "UTF-8" : "GBK"; }

// Why the last stdio call failed. errno is the C library's code, not the
// system's, on Windows; there the C library also keeps the system's own
// (_doserrno), which says more ("Invalid argument" for a closed pipe).
std::error_code LastStdioError() {
#ifdef _WIN32
    if (_doserrno != 0) return std::error_code(static_cast<int>(_doserrno), std::system_category());
#endif
    return std::error_code(errno, std::generic_category());
}

std::string LastSystemReason() { return platform::ErrorText(LastStdioError()); }

// What was written to standard output with stdio reached it; else says so.
bool FlushStandardOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    PrintError("标准输出: 无法写入: " + LastSystemReason());
    return false;
}

// Standard input to standard output; nothing is written unless all of it is text.
int ConvertPipe(int mode, EncodingChoice choice, bool verbose) {
#ifdef _WIN32
    _doserrno = 0;  // so that a code left by an earlier call is not taken for a write's
#endif
    std::error_code writeError;
    const StreamOutcome outcome = ConvertStandardInput(mode, choice, [&writeError](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
        writeError = LastStdioError();
        return false;
    });
    if (outcome.status != LoadStatus::Ok) {
        PrintError("标准输入: " + outcome.reason);
        return kExitFailed;
    }
    if (verbose) PrintError(std::string("标准输入: ") + EncodingName(outcome.encoding));
    if (!outcome.written) {
        PrintError("标准输出: 无法写入: " + platform::ErrorText(writeError));
        return kExitFailed;
    }
    return FlushStandardOutput() ? kExitOk : kExitFailed;
}

// The one-line progress display on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(std::size_t total) : m_total(total), m_shown(platform::IsTerminal(platform::Stream::Error)) {}

    void Update(std::size_t done) {
        if (!m_shown) return;
        const std::string count = std::to_string(done) + "/" + std::to_string(m_total);
        platform::WriteText(platform::Stream::Error, "\r正在执行... " + count);
        // Four hanzi, two columns each, then "... " and the count.
        m_columns = 8 + 4 + count.size();
        m_drawn = true;
    }
    void Clear() {
        if (!m_drawn) return;
#ifdef _WIN32
        // A Windows console reads "\033[K" as an erase only with virtual
        // terminal processing on, which older consoles and Wine lack; it would
        // show as text. Spaces over the line clear it on every console.
        platform::WriteText(platform::Stream::Error, "\r" + std::string(m_columns, ' ') + "\r");
#else
        // Erase to the end of the line: right whatever width the terminal's
        // font gives the hanzi.
        platform::WriteText(platform::Stream::Error, "\r\033[K");
#endif
        m_drawn = false;
    }

private:
    std::size_t m_total;
    bool m_shown;
    bool m_drawn = false;
    std::size_t m_columns = 0;  // how wide the line drawn last is
};

int ConvertFiles(const Options& options, int mode) {
    const CCore core{};
    auto queue = std::make_shared<CMessageQueue>();
    auto job = std::make_unique<ConvertJob>();
    job->target = queue;
    job->core = std::make_shared<const CCore>();
    job->outDir = core.parsePath(options.outDir);
    job->mode = mode;
    job->encoding = options.encoding;
    job->files = options.files;

    CConvertThread thread(std::move(job));
    if (!thread.CreateThread()) {
        PrintError("无法启动新线程");
        return kExitFailed;
    }

    ProgressLine progress(options.files.size());
    progress.Update(0);
    std::size_t done = 0;
    bool anyFailed = false;
    bool finished = false;
    while (!finished) {
        QueuedMessage message{};
        if (!queue->Wait(message, std::chrono::milliseconds(100))) {
            // A run that ended without its end message (it could not post
            // it) has posted all it will: take what is left, then stop.
            if (!thread.IsRunning() && !queue->Wait(message, std::chrono::milliseconds(0))) break;
            if (thread.IsRunning()) continue;
        }
        if (message.message == WM_CONVERT_FINISHED) finished = true;
        if (message.message != WM_CONVERT_PROGRESS) continue;
        ++done;
        auto index = static_cast<std::size_t>(message.lParam);
        if (message.wParam != kFileConverted) {
            anyFailed = true;
            progress.Clear();
            PrintError(options.files[index] + ": " + thread.FileError(static_cast<int>(index)));
        } else if (options.verbose) {
            progress.Clear();
            PrintError(options.files[index] + ": " + EncodingName(thread.FileEncoding(static_cast<int>(index))));
        }
        progress.Update(done);
    }
    thread.Join();
    progress.Clear();
    // A file that ended without a message (the run could not post it) failed.
    return anyFailed || done != options.files.size() ? kExitFailed : kExitOk;
}

// The usage or the version on standard output; says so when it could not be written.
int PrintOnStandardOutput(const std::string& text) {
    if (std::error_code error = platform::WriteText(platform::Stream::Output, text)) {
        PrintError("标准输出: 无法写入: " + platform::ErrorText(error));
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // A signal ends the run without leaving a temporary file behind.
    platform::InstallSignalCleanup();
    // Converted text goes through standard output byte for byte.
    platform::UseBinaryStandardStreams();

    Options options;
    std::string error = ParseArguments(platform::CommandLineArguments(argc, argv), options);
    if (!error.empty()) return UsageError(error);
    if (options.help) return PrintOnStandardOutput(kUsage);
    if (options.version) return PrintOnStandardOutput(std::string("tavrel-cli ") + TAVREL_VERSION + "\n");

    if (options.toFull == options.toHalf) {
        return UsageError(options.toFull ? "--to-full 和 --to-half 只能选一个"
                                         : "请指定转换方向: --to-full 或 --to-half");
    }
    const int mode = options.toFull ? ModeHalfToFull : ModeFullToHalf;

    if (options.standardInputs > 1 || (options.standardInputs == 1 && !options.files.empty()))
        return UsageError("\"-\"（标准输入）只能单独指定一次，不能与其他文件一起指定");
    if (options.files.empty()) {
        if (options.hasOutDir && options.standardInputs == 0) return UsageError("请指定要转换的文件");
        if (options.hasOutDir) return UsageError("从标准输入转换时结果写到标准输出，不能指定 -o");
        return ConvertPipe(mode, options.encoding, options.verbose);
    }
    if (!options.hasOutDir) return UsageError("请用 -o 指定输出目录");
    if (CCore().isPathExist(options.outDir) == 0) return UsageError("请指定有效的输出目录！");
    return ConvertFiles(options, mode);
}
