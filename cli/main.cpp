// tavrel-cli: the conversion run of the dialog, for scripts and pipes.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/convert_thread.h"
#include "inputs.h"
#include "message_queue.h"
#include "options.h"
#include "platform/platform.h"
#include "tavrel_version.h"

using namespace tavrel;

namespace {

using cli::Options;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Messages are UTF-8; a Windows console is given them as Unicode. Each goes
// out in one write, so that lines of one run do not interleave.
void PrintError(const std::string& text) { platform::WriteText(platform::Stream::Error, "tavrel-cli: " + text + "\n"); }

int UsageError(const std::string& text)
{
    PrintError(text);
    platform::WriteText(platform::Stream::Error, "请用 tavrel-cli --help 查看用法。\n");
    return kExitUsage;
}

const char* EncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Gbk: break;
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Big5: return "Big5";
    case TextEncoding::Utf16Le: return "UTF-16LE";
    case TextEncoding::Utf16Be: return "UTF-16BE";
    }
    return "GBK";
}

// Why the last stdio call failed. errno is the C library's code, not the
// system's, on Windows; there the C library also keeps the system's own
// (_doserrno), which says more ("Invalid argument" for a closed pipe).
std::error_code LastStdioError()
{
#ifdef _WIN32
    if (_doserrno != 0)
        return std::error_code(static_cast<int>(_doserrno), std::system_category());
#endif
    return std::error_code(errno, std::generic_category());
}

std::string LastSystemReason() { return platform::ErrorText(LastStdioError()); }

// What was written to standard output with stdio reached it; else says so.
bool FlushStandardOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    PrintError("标准输出: 无法写入: " + LastSystemReason());
    return false;
}

// Text (the usage, the version, counts) on standard output; says so when it could not be written.
int PrintOnStandardOutput(const std::string& text)
{
    if (std::error_code error = platform::WriteText(platform::Stream::Output, text)) {
        PrintError("标准输出: 无法写入: " + platform::ErrorText(error));
        return kExitFailed;
    }
    return kExitOk;
}

// A --dry-run line: the path, the counts by class and their sum, tab-separated.
std::string CountsLine(const std::string& path, const WidthCounts& counts)
{
    std::string line = path;
    for (std::uint64_t count : counts.byClass)
        line += "\t" + std::to_string(count);
    return line + "\t" + std::to_string(counts.Total()) + "\n";
}

// Standard input counted; its one line on standard output.
int CountPipe(const Options& options, ConvertMode mode)
{
    const StreamOutcome outcome = CountStandardInput(mode, options.encoding, options.selection);
    if (outcome.status != LoadStatus::Ok) {
        PrintError("标准输入: " + outcome.reason);
        return kExitFailed;
    }
    if (options.verbose)
        PrintError(std::string("标准输入: ") + EncodingName(outcome.encoding));
    return PrintOnStandardOutput(CountsLine("-", outcome.counts));
}

platform::ConsoleEncoding ConsoleEncodingOf(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Gbk: break;
    case TextEncoding::Utf8: return platform::ConsoleEncoding::Utf8;
    case TextEncoding::Big5: return platform::ConsoleEncoding::Big5;
    case TextEncoding::Utf16Le: return platform::ConsoleEncoding::Utf16Le;
    case TextEncoding::Utf16Be: return platform::ConsoleEncoding::Utf16Be;
    }
    return platform::ConsoleEncoding::Gbk;
}

// Standard input to standard output; nothing is written unless all of it is text.
int ConvertPipe(const Options& options, ConvertMode mode)
{
    const EncodingChoice choice = options.encoding;
#ifdef _WIN32
    _doserrno = 0;  // so that a code left by an earlier call is not taken for a write's
#endif
    std::error_code writeError;
    // On a terminal the text is shown, from the encoding it was read in (a
    // Windows console would show GBK bytes as "?"); anywhere else it goes
    // byte for byte.
    const bool shown = platform::IsTerminal(platform::Stream::Output);
    std::unique_ptr<platform::ConsoleText> console;
    const StreamOutcome outcome = ConvertStandardInput(
        mode, choice,
        [&](std::string_view piece) {
            if (console) {
                writeError = console->Write(piece);
                return !writeError;
            }
            if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size())
                return true;
            writeError = LastStdioError();
            return false;
        },
        options.selection,
        [&](TextEncoding encoding) {
            if (shown)
                console =
                    std::make_unique<platform::ConsoleText>(platform::Stream::Output, ConsoleEncodingOf(encoding));
        });
    if (outcome.status != LoadStatus::Ok) {
        PrintError("标准输入: " + outcome.reason);
        return kExitFailed;
    }
    if (options.verbose)
        PrintError(std::string("标准输入: ") + EncodingName(outcome.encoding));
    if (outcome.written && console)
        writeError = console->Finish();
    if (!outcome.written || writeError) {
        PrintError("标准输出: 无法写入: " + platform::ErrorText(writeError));
        return kExitFailed;
    }
    return FlushStandardOutput() ? kExitOk : kExitFailed;
}

// The one-line progress display on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(std::size_t total) : m_total(total), m_shown(platform::IsTerminal(platform::Stream::Error)) {}

    void Update(std::size_t done)
    {
        if (!m_shown)
            return;
        const std::string count = std::to_string(done) + "/" + std::to_string(m_total);
        platform::WriteText(platform::Stream::Error, "\r正在执行... " + count);
        // Four hanzi, two columns each, then "... " and the count.
        m_columns = 8 + 4 + count.size();
        m_drawn = true;
    }
    void Clear()
    {
        if (!m_drawn)
            return;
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

int ConvertFiles(const Options& options, ConvertMode mode)
{
    // Known once the arguments are expanded and the folders walked; what
    // could not be taken is told first, and fails the run.
    const cli::RunInputs inputs = cli::GatherInputs(options);
    for (const std::string& problem : inputs.problems)
        PrintError(problem);
    const std::vector<std::string>& files = inputs.files;
    const bool anyProblem = !inputs.problems.empty();
    if (files.empty()) {
        if (options.dryRun && PrintOnStandardOutput(CountsLine("total", WidthCounts{})) != kExitOk)
            return kExitFailed;
        return anyProblem ? kExitFailed : kExitOk;
    }

    const CCore core{};
    auto queue = std::make_shared<CMessageQueue>();
    auto job = std::make_unique<ConvertJob>();
    job->target = queue;
    job->core = std::make_shared<const CCore>();
    if (!options.inPlace)
        job->outDir = core.parsePath(options.outDir);
    job->mode = mode;
    job->encoding = options.encoding;
    job->selection = options.selection;
    job->countOnly = options.dryRun;
    job->files = files;
    job->outputNames = inputs.outputNames;
    job->inPlace = options.inPlace;
    job->backupSuffix = options.backupSuffix;

    CConvertThread thread(std::move(job));
    if (!thread.CreateThread()) {
        PrintError("无法启动新线程");
        return kExitFailed;
    }

    // Why a file failed; a folder named without -r could have been meant whole.
    const auto failure = [&](std::size_t index) {
        std::string reason = thread.FileError(static_cast<int>(index));
        if (!reason.empty() && !options.recursive && platform::IsFolder(files[index]))
            reason += "；要转换整个目录，请加 -r";
        return reason;
    };

    ProgressLine progress(files.size());
    progress.Update(0);
    std::size_t done = 0;
    std::vector<bool> reported(files.size(), false);
    bool anyFailed = false;
    bool finished = false;
    WidthCounts total;        // of the files counted, in a dry run
    bool outputLost = false;  // a dry run's standard output could not be written
    while (!finished) {
        QueuedMessage message{};
        if (!queue->Wait(message, std::chrono::milliseconds(100))) {
            // A run that ended without its end message (it could not post
            // it) has posted all it will: take what is left, then stop.
            if (!thread.IsRunning() && !queue->Wait(message, std::chrono::milliseconds(0)))
                break;
            if (thread.IsRunning())
                continue;
        }
        if (message.message == WM_CONVERT_FINISHED)
            finished = true;
        if (message.message != WM_CONVERT_PROGRESS)
            continue;
        ++done;
        auto index = static_cast<std::size_t>(message.lParam);
        reported[index] = true;
        if (message.wParam != kFileConverted) {
            anyFailed = true;
            progress.Clear();
            PrintError(files[index] + ": " + failure(index));
        } else {
            if (options.verbose) {
                progress.Clear();
                PrintError(files[index] + ": " + EncodingName(thread.FileEncoding(static_cast<int>(index))));
            }
            if (options.dryRun && !outputLost) {
                const WidthCounts counts = thread.FileCounts(static_cast<int>(index));
                total += counts;
                progress.Clear();
                if (PrintOnStandardOutput(CountsLine(files[index], counts)) != kExitOk) {
                    // Nobody takes the counts: the rest need not be read.
                    outputLost = true;
                    thread.RequestStop();
                }
            }
        }
        progress.Update(done);
    }
    thread.Join();
    progress.Clear();
    // A file whose message was lost (it could not be queued) still says why it failed.
    for (std::size_t index = 0; index < reported.size(); ++index) {
        const std::string reason = reported[index] ? std::string() : failure(index);
        if (!reason.empty())
            PrintError(files[index] + ": " + reason);
    }
    if (options.dryRun && !outputLost && PrintOnStandardOutput(CountsLine("total", total)) != kExitOk)
        outputLost = true;
    // A file that ended without a message (the run could not post it) failed.
    return anyProblem || anyFailed || outputLost || done != files.size() ? kExitFailed : kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything opens a file: started with a standard stream closed (by
    // cron, a daemon, ">&-"), the next file opened would get its number and
    // the tool's own messages.
    platform::EnsureStandardDescriptors();
    // A signal ends the run without leaving a temporary file behind.
    platform::InstallSignalCleanup();
    // Converted text goes through standard output byte for byte.
    platform::UseBinaryStandardStreams();

    Options options;
    std::string error = cli::ReadCommandLine(platform::CommandLineArguments(argc, argv), options);
    if (!error.empty())
        return UsageError(error);
    if (options.help)
        return PrintOnStandardOutput(cli::UsageText());
    if (options.version)
        return PrintOnStandardOutput(std::string("tavrel-cli ") + TAVREL_VERSION + "\n");

    // The command line is whole; only the output folder is left to check, on disk.
    const ConvertMode mode = options.mode;
    if (options.files.empty())
        return options.dryRun ? CountPipe(options, mode) : ConvertPipe(options, mode);
    if (!options.inPlace && CCore().isPathExist(options.outDir) == 0) {
        // A folder that is there but named by a path longer than the system
        // takes cannot be used either; say so rather than that it is missing.
        platform::FileIdentity identity;
        const std::error_code why = platform::IdentityOf(options.outDir, identity);
        if (why == std::errc::filename_too_long)
            return UsageError("请指定有效的输出目录！路径过长: " + platform::ErrorText(why));
        return UsageError("请指定有效的输出目录！");
    }
    return ConvertFiles(options, mode);
}
