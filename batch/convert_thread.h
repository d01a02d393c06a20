// The worker thread of a conversion run.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/convert_job.h"
#include "batch/output_claims.h"
#include "convert/convert_width.h"
#include "convert/text_encoding.h"
#include "platform/platform.h"

enum class LoadStatus {
    Ok,
    CannotOpen,      // missing, unreadable
    CannotRead,      // opened, but a read failed
    NotRegularFile,  // a folder, FIFO, device or socket
    NotText,         // holds a NUL byte: converting it would lose data
    Utf16Or32Text,   // starts with a UTF-16 or UTF-32 byte-order mark
    OutOfMemory,     // too large to be held
};

struct LoadedText {
    LoadStatus status = LoadStatus::Ok;
    std::string text;  // CR LF after every line; empty unless status is Ok
    TextEncoding encoding = TextEncoding::Gbk;  // as DetectTextEncoding finds it
    std::string reason;  // why it was not loaded, as LoadFailureReason gives it
};

// Why a text could not be loaded, in the user's language (UTF-8); empty for
// Ok. `error` is the system's reason where there is one; `kind` says what a
// file that is not a regular file is.
std::string LoadFailureReason(LoadStatus status, const std::error_code& error = {},
                              platform::FileKind kind = platform::FileKind::Other);

// The encoding a run converts a text in: the one chosen for the run, or the
// text's own for EncodingChoice::Auto.
TextEncoding ResolveEncoding(EncodingChoice choice, TextEncoding detected);

// ConvertWidth of `text` loaded as LoadTextFile loads it (text-mode line
// ends; `text` holds no NUL and stops before any 0x1A), in up to `parts`
// consecutive parts, converted by up to `helpers` threads of their own and
// the calling thread, each handed to `sink` in order as soon as it is ready.
// A part ends just after a line feed, so together the pieces are exactly the
// whole text loaded and converted. False when the sink refused a piece, or a
// part could not be converted (`failure`, when given, then holds why); no
// helper outlives the call, and none lets an exception out.
bool ConvertTextInParts(std::string_view text, int mode, TextEncoding encoding, std::size_t parts,
                        std::size_t helpers, const CCore::TextSink& sink, std::exception_ptr* failure = nullptr);

// Runs WorkerThreadProc on a std::thread of its own. Whoever starts it joins it
// (Join, or the destructor, which first asks the run to stop).
class CConvertThread {
public:
    // Takes the job and stores `this` in its `thread` field.
    explicit CConvertThread(std::unique_ptr<ConvertJob> job);
    ~CConvertThread();
    CConvertThread(const CConvertThread&) = delete;
    CConvertThread& operator=(const CConvertThread&) = delete;

    // Starts the run. False when no thread could be started; the job then stays
    // with this object and nothing is posted.
    [[nodiscard]] bool CreateThread();

    // Asks the run to stop once the file being written is complete; the end
    // message is still posted. Safe from any thread.
    void RequestStop();

    // Waits for the run to end (no-op when it was never started or already
    // joined, and on the worker's own thread, which cannot wait for itself).
    void Join();

    // True from a successful CreateThread until the run is over; already false
    // when its WM_CONVERT_FINISHED is taken from the queue.
    bool IsRunning() const;

    // Why file `index` failed, in the user's language (UTF-8); empty for a file
    // that was converted. Valid once its WM_CONVERT_PROGRESS has been received.
    std::string FileError(int index) const;

    // The encoding file `index` was converted in; valid once its
    // WM_CONVERT_PROGRESS has been received, for a file that was read.
    TextEncoding FileEncoding(int index) const;

    // The run: converts every file in order, then posts WM_CONVERT_FINISHED.
    int RunJob(ConvertJob* job);

    // Loads, converts and writes file `index`, posts its WM_CONVERT_PROGRESS
    // and returns whether it was written.
    bool ConvertOneFile(int index);

    // Reads a file as text: CR LF read as LF, a CR alone kept, the first 0x1A
    // byte ends the text, and every line, the last one too, ends in CR LF.
    // Also tells the text's encoding; a byte-order mark stays in the text.
    static LoadedText LoadTextFile(const std::string& path);

    // LoadTextFile of standard input, read as a stream to its end.
    static LoadedText LoadStandardInput();

    // The same normalisation on bytes already in memory.
    static LoadedText NormaliseText(std::string_view bytes);
    // The same, reusing the buffer (no copy when the text needs no change).
    static LoadedText NormaliseOwnedText(std::string bytes);

private:
    struct PreparedFile;

    // Every file in order, the next one read and converted while one is written.
    void ConvertFiles();
    // PrepareFile that lets no exception out: a file that cannot be held fails.
    PreparedFile PrepareFileSafely(std::size_t slot) const;
    PreparedFile PrepareFile(std::size_t slot) const;
    bool WriteAndReport(std::size_t slot, PreparedFile& file);
    // Writes a file that was read and checked; why it was not written, or empty.
    std::string WriteFile(std::size_t slot, PreparedFile& file);

    std::unique_ptr<ConvertJob> m_pJob;  // until the thread procedure takes it
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};

    // Copied from the job when the run starts.
    std::shared_ptr<CMessageTarget> m_pNotify;
    std::shared_ptr<const CCore> m_pCore;
    std::shared_ptr<const tagSoft> m_pSoft;
    std::vector<std::string> m_files;
    int m_nMode = ModeFullToHalf;
    EncodingChoice m_encoding = EncodingChoice::Auto;
    std::string m_strOutDir;
    std::vector<std::string> m_errors;  // one slot per file, written before its message
    std::vector<TextEncoding> m_encodings;  // the same
    platform::OutputFolder m_outFolder;  // m_strOutDir, kept open for the run
    std::error_code m_outFolderError;    // why it could not be opened
    OutputClaims m_claims;               // the outputs of the files written so far
};

// The thread procedure: runs the job on its thread object, then deletes it.
unsigned WorkerThreadProc(void* param);
