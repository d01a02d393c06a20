#include "batch/convert_thread.h"

#include <cstring>
#include <system_error>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#else
#include <fstream>
#include <iterator>
#endif

namespace {

const char kCannotOpen[] = "无法打开文件";
const char kNotText[] = "不是文本文件";
const char kCannotWrite[] = "无法写入文件";

// Reads the whole file in one piece. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
#if defined(__unix__) || defined(__APPLE__)
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // The size is a hint only: a file may grow or shrink while it is read.
    std::size_t capacity = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 65536;
    bytes.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t got = ::read(fd, &bytes[used], bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(used);
    return true;
#else
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
#endif
}

}  // namespace

CConvertThread::CConvertThread(std::unique_ptr<ConvertJob> job) : m_pJob(std::move(job)) {
    if (m_pJob) m_pJob->thread = this;
}

CConvertThread::~CConvertThread() {
    RequestStop();
    Join();
}

bool CConvertThread::CreateThread() {
    if (!m_pJob || m_thread.joinable()) return false;
    ConvertJob* job = m_pJob.get();
    // Sized here, before the worker exists, so that FileError never races it.
    m_errors.assign(job->files.size(), std::string());
    m_bRunning = true;
    try {
        m_thread = std::thread(WorkerThreadProc, job);
    } catch (const std::system_error&) {
        m_bRunning = false;
        return false;
    }
    // The thread procedure owns the job from now on.
    (void)m_pJob.release();
    return true;
}

void CConvertThread::RequestStop() { m_bStop = true; }

void CConvertThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CConvertThread::IsRunning() const { return m_bRunning; }

std::string CConvertThread::FileError(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_errors.size()) return {};
    return m_errors[static_cast<std::size_t>(index)];
}

int CConvertThread::RunJob(ConvertJob* job) {
    m_pNotify = job->target;
    m_pCore = job->core ? job->core : std::make_shared<const CCore>();
    m_pSoft = job->soft;
    m_files = job->files;
    m_nMode = job->mode;
    m_strOutDir = job->outDir;
    if (m_errors.size() != m_files.size()) m_errors.assign(m_files.size(), std::string());

    for (std::size_t index = 0; index < m_files.size(); ++index) {
        if (m_bStop) break;
        ConvertOneFile(static_cast<int>(index));
    }

    // Cleared first, so that whoever takes the end message sees the run over.
    m_bRunning = false;
    if (m_pNotify) m_pNotify->Post(WM_CONVERT_FINISHED, 0, 0);
    return 1;
}

bool CConvertThread::ConvertOneFile(int index) {
    const std::size_t slot = static_cast<std::size_t>(index);
    const std::string& path = m_files[slot];
    bool written = false;

    LoadedText loaded = LoadTextFile(path);
    if (loaded.status == LoadStatus::CannotOpen) {
        m_errors[slot] = kCannotOpen;
    } else if (loaded.status == LoadStatus::NotText) {
        m_errors[slot] = kNotText;
    } else {
        std::string text = std::move(loaded.text);
        if (m_nMode == ModeFullToHalf) {
            text = ToHalfWidth(std::move(text));
        } else if (m_nMode == ModeHalfToFull) {
            text = ToFullWidth(std::move(text));
        }
        std::string outPath = m_strOutDir + m_pCore->getFileName(path);
        written = m_pCore->outTxtFile(text, outPath);
        if (!written) m_errors[slot] = kCannotWrite;
    }

    if (m_pNotify) {
        m_pNotify->Post(WM_CONVERT_PROGRESS, written ? kFileConverted : kFileFailed,
                        static_cast<std::intptr_t>(index));
    }
    return written;
}

LoadedText CConvertThread::LoadTextFile(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return LoadedText{LoadStatus::CannotOpen, {}};
    return NormaliseOwnedText(std::move(bytes));
}

LoadedText CConvertThread::NormaliseText(std::string_view bytes) {
    return NormaliseOwnedText(std::string(bytes));
}

LoadedText CConvertThread::NormaliseOwnedText(std::string bytes) {
    // What the C runtime's text mode and line-by-line reading make of a file:
    // the first 0x1A ends it, and each line, the last one too, is given back
    // with CR LF after it. A CR LF pair counts as one line end; any other CR
    // stays where it is.
    const char* data = bytes.data();
    const char* eof = static_cast<const char*>(std::memchr(data, 0x1A, bytes.size()));
    const std::size_t size = eof ? static_cast<std::size_t>(eof - data) : bytes.size();
    if (std::memchr(data, '\0', size) != nullptr) return LoadedText{LoadStatus::NotText, {}};

    // Performance note: counting the bare LFs first sizes the result exactly, and
    // a file that already has CR LF everywhere is given back without a copy.
    std::size_t bareLineFeeds = 0;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - data)))); ++p) {
        if (p == data || p[-1] != '\r') ++bareLineFeeds;
    }
    const bool unterminated = size > 0 && data[size - 1] != '\n';

    if (bareLineFeeds == 0 && !unterminated) {
        bytes.resize(size);
        return LoadedText{LoadStatus::Ok, std::move(bytes)};
    }

    std::string text;
    text.reserve(size + bareLineFeeds + (unterminated ? 2 : 0));
    const char* line = data;
    const char* end = data + size;
    while (line < end) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (!lf) {
            text.append(line, end);
            text += "\r\n";
            break;
        }
        if (lf > line && lf[-1] == '\r') {
            text.append(line, lf + 1);
        } else {
            text.append(line, lf);
            text += "\r\n";
        }
        line = lf + 1;
    }
    return LoadedText{LoadStatus::Ok, std::move(text)};
}

unsigned WorkerThreadProc(void* param) {
    std::unique_ptr<ConvertJob> job(static_cast<ConvertJob*>(param));
    job->thread->RunJob(job.get());
    return 0;
}
