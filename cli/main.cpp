// tavrel-cli: the conversion run of the dialog, for scripts and pipes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/convert_thread.h"
#include "message_queue.h"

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
    "                            字节顺序标记开头，或是合格的 UTF-8 并含有非 ASCII\n"
    "                            字符的文件按 UTF-8 转换，其余按 GBK 转换\n"
    "  -o, --output-dir 目录     输出目录（必须已经存在）\n"
    "  -h, --help                显示本帮助并退出\n"
    "      --version             显示版本并退出\n"
    "\n"
    "退出状态: 0 全部文件转换成功；1 有文件转换失败（其余文件照常转换）；\n"
    "          2 用法错误（什么也不写）。\n";

struct Options {
    bool help = false;
    bool version = false;
    bool toFull = false;
    bool toHalf = false;
    bool hasOutDir = false;
    std::string outDir;
    EncodingChoice encoding = EncodingChoice::Auto;
    std::vector<std::string> files;
};

void PrintError(const std::string& text) { std::fprintf(stderr, "tavrel-cli: %s\n", text.c_str()); }

int UsageError(const std::string& text) {
    PrintError(text);
    std::fputs("请用 tavrel-cli --help 查看用法。\n", stderr);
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

// Fills `options`; returns an error text for a malformed command line.
std::string ParseArguments(int argc, char** argv, Options& options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            options.files.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--to-full") {
            options.toFull = true;
        } else if (arg == "--to-half") {
            options.toHalf = true;
        } else if (arg == "--encoding" || arg.substr(0, 11) == "--encoding=") {
            std::string_view name;
            if (arg == "--encoding") {
                if (i + 1 >= argc) return "选项 --encoding 需要一个编码";
                name = argv[++i];
            } else {
                name = arg.substr(11);
            }
            if (!ParseEncoding(name, options.encoding)) return "未知编码: " + std::string(name);
        } else if (arg == "-o" || arg == "--output-dir") {
            if (i + 1 >= argc) return "选项 " + std::string(arg) + " 需要一个目录";
            options.hasOutDir = true;
            options.outDir = argv[++i];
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

// Standard input to standard output; nothing is written unless all of it is text.
int ConvertPipe(int mode, EncodingChoice choice) {
    LoadedText loaded = CConvertThread::LoadTextFromDescriptor(STDIN_FILENO);
    if (loaded.status == LoadStatus::CannotOpen) {
        PrintError("标准输入: 无法读取");
        return kExitFailed;
    }
    if (loaded.status != LoadStatus::Ok) {
        PrintError("标准输入: " + LoadFailureReason(loaded.status));
        return kExitFailed;
    }
    const std::string converted = ConvertWidth(loaded.text, mode, ResolveEncoding(choice, loaded.encoding));
    if (std::fwrite(converted.data(), 1, converted.size(), stdout) != converted.size() || std::fflush(stdout) != 0) {
        PrintError("标准输出: 无法写入");
        return kExitFailed;
    }
    return kExitOk;
}

// The one-line progress display on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(std::size_t total) : m_total(total), m_shown(::isatty(STDERR_FILENO) == 1) {}

    void Update(std::size_t done) {
        if (!m_shown) return;
        std::fprintf(stderr, "\r正在执行... %zu/%zu", done, m_total);
        std::fflush(stderr);
        m_drawn = true;
    }
    void Clear() {
        if (!m_drawn) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }

private:
    std::size_t m_total;
    bool m_shown;
    bool m_drawn = false;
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
        PrintError("Cannot Start New Thread");
        return kExitFailed;
    }

    ProgressLine progress(options.files.size());
    progress.Update(0);
    std::size_t done = 0;
    bool anyFailed = false;
    for (;;) {
        QueuedMessage message{};
        if (!queue->Wait(message, std::chrono::milliseconds(100))) continue;
        if (message.message == WM_CONVERT_FINISHED) break;
        if (message.message != WM_CONVERT_PROGRESS) continue;
        ++done;
        if (message.wParam != kFileConverted) {
            anyFailed = true;
            auto index = static_cast<std::size_t>(message.lParam);
            progress.Clear();
            PrintError(options.files[index] + ": " + thread.FileError(static_cast<int>(index)));
        }
        progress.Update(done);
    }
    thread.Join();
    progress.Clear();
    return anyFailed ? kExitFailed : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error = ParseArguments(argc, argv, options);
    if (!error.empty()) return UsageError(error);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("tavrel-cli %s\n", TAVREL_VERSION);
        return kExitOk;
    }

    if (options.toFull == options.toHalf) {
        return UsageError(options.toFull ? "--to-full 和 --to-half 只能选一个"
                                         : "请指定转换方向: --to-full 或 --to-half");
    }
    const int mode = options.toFull ? ModeHalfToFull : ModeFullToHalf;

    const bool pipe = options.files.empty() || (options.files.size() == 1 && options.files[0] == "-");
    if (pipe) {
        if (options.hasOutDir) return UsageError("从标准输入转换时结果写到标准输出，不能指定 -o");
        return ConvertPipe(mode, options.encoding);
    }
    for (const std::string& file : options.files) {
        if (file == "-") return UsageError("\"-\"（标准输入）不能与其他文件一起指定");
    }
    if (!options.hasOutDir) return UsageError("请用 -o 指定输出目录");
    if (CCore().isPathExist(options.outDir) == 0) return UsageError("请指定有效的输出目录！");
    return ConvertFiles(options, mode);
}
