// The operating system behind one small interface: reading files, writing
// them atomically, file identity, permissions, signals, the console and the
// processor count. Everything above this folder is portable code.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Paths are std::string throughout: the file system's own bytes on POSIX
// systems, UTF-8 on Windows (UTF-16 only at the system calls, so that any
// name works whatever the ANSI code page is).
namespace platform {

// The one rule for the parts of a path, which every layer above splits and
// joins. On Windows paths are UTF-8, where no byte of a multibyte character
// is below 0x80, so each byte can be tested on its own.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';  // the one put between folders
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kPathSeparator = '/';
constexpr bool IsPathSeparator(char c) { return c == '/'; }
#endif

// Where the last part of `path`, its file name, begins: just after its last
// separator, or on Windows after a drive's ':' ("C:notes.txt" is notes.txt
// in drive C's working folder). 0 when there is neither; the size of `path`
// when it ends in one, so that a bare name appended to it names a file there.
constexpr std::size_t FileNameStart(std::string_view path)
{
    std::size_t start = path.size();
#ifdef _WIN32
    while (start > 0 && !IsPathSeparator(path[start - 1]) && path[start - 1] != ':')
        --start;
#else
    while (start > 0 && !IsPathSeparator(path[start - 1]))
        --start;
#endif
    return start;
}

// A file descriptor, or a Windows HANDLE, kept as an integer; -1 is none.
using NativeHandle = std::intptr_t;
constexpr NativeHandle kNoHandle = -1;

// Our own failures, beside the system's (std::system_category) ones.
enum class Errc {
    NotRegularFile = 1,  // a folder, FIFO, device or socket where a file was wanted
    ProducerFailed,      // the text to write could not be made; the writer's caller knows why
    FileChanged,         // a file read twice was not the same file, or not the same text, the second time
};
const std::error_category& Category();
std::error_code MakeError(Errc code);

// The system's reason for a failure, as `cp` and `mv` print it.
std::string ErrorText(const std::error_code& error);

// The same file, whatever the name it is reached by.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

enum class FileKind { Regular, Folder, Fifo, Device, Socket, Link, Other };

// The identity of what `path` names, links followed.
std::error_code IdentityOf(const std::string& path, FileIdentity& identity);

// The size in bytes of the regular file `path` names, links followed;
// Errc::NotRegularFile for anything else, whose size says nothing.
std::error_code SizeOf(const std::string& path, std::uint64_t& size);

// Whether `path` names a folder, links followed.
bool IsFolder(const std::string& path);

// The permission bits (below the file type) of what `path` names, links followed.
std::error_code PermissionsOf(const std::string& path, unsigned& permissions);

// Why `path` cannot be used as a folder, links followed: the system's reason
// (no such file, a path too long for the system to open, no permission to
// search it), or "Not a directory" for anything else; empty for a folder.
std::error_code CheckFolder(const std::string& path);

// One name in a folder. `kind` is what the name leads to, links followed
// (Other for a link whose target is gone); `link` says the name itself is a
// symbolic link, or on Windows a junction, so that a walk need not follow it.
struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::Other;
    bool link = false;
};

// The names in `folder`, "." and ".." left out, in the order the system
// gives them. A name that vanishes while it is looked at is left out too.
std::error_code ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// `path` made absolute against the working folder, without resolving links
// or ".." (on Windows "." and ".." are removed, as the system itself does
// with every path it is given).
std::error_code AbsolutePath(const std::string& path, std::string& absolute);

// A regular file open for reading. Its size is the one it had when it was
// opened: a file that grows while it is read is read as it was then.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`, links followed. Anything but a regular file is refused
    // with Errc::NotRegularFile at once, without blocking (a FIFO with no
    // writer) and without reading; Kind() then says what it was.
    std::error_code Open(const std::string& path);

    FileKind Kind() const { return m_kind; }
    std::uint64_t Size() const { return m_size; }
    // The rwx bits; on Windows 0666, or 0444 for a read-only file (access
    // there is the file's ACL, which has no bits).
    unsigned Permissions() const { return m_permissions; }
    FileIdentity Identity() const { return m_identity; }
    // When it was last modified, as it was opened, in the system's own
    // units (nanoseconds on POSIX, 100 ns on Windows).
    std::int64_t Modified() const { return m_modified; }

    // Looks at the file again, after the last read of it: Errc::FileChanged
    // unless it still has the size and modification time it was opened with
    // and `path` (when not empty) still names it. A file read twice relies
    // on this to know that the second read saw what the first did.
    std::error_code CheckUnchanged(const std::string& path) const;

    // Makes this standard input, when that is a regular file (a redirect),
    // from where it stands to its end; Errc::NotRegularFile when it is not.
    // Standard input's own offset stays where it stands while this is open;
    // once closed, it is left just after the last byte read, as reading it
    // as a stream would leave it, so that whoever reads it next goes on from
    // there (`{ tavrel-cli ...; cat; } < file`).
    std::error_code OpenStandardInput();

    // Makes this an empty spool instead: an unnamed file in $TMPDIR (else
    // /tmp) that only this process can reach, filled with Append and then
    // read like any file. It is gone once closed, whatever ends the process.
    // On Windows it is a named file in the temporary folder, shared with no
    // one and deleted by the system when it is closed.
    std::error_code CreateSpool();
    std::error_code Append(const char* data, std::size_t size);

    // Reads up to `size` bytes at `offset` into `data`; `got` is 0 at the end.
    // Safe to call from several threads at once.
    std::error_code ReadAt(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const;
    // The same, past the size the file was opened with: for a file whose
    // size says nothing of what it holds (the system's own, such as
    // /proc/cpuinfo, say 0), read until `got` is 0.
    std::error_code ReadPastSize(std::uint64_t offset, char* data, std::size_t size, std::size_t& got) const;

    void Close();

private:
    NativeHandle m_fd = kNoHandle;
    FileKind m_kind = FileKind::Other;
    std::uint64_t m_base = 0;  // where the file starts for ReadAt (standard input read from its offset)
    std::uint64_t m_size = 0;
    unsigned m_permissions = 0;
    FileIdentity m_identity;
    std::int64_t m_modified = 0;
    bool m_standardInput = false;
    mutable std::atomic<std::uint64_t> m_readEnd{0};  // just after the furthest byte ReadAt gave
};

// Standard input, read as a stream to its end.
class StandardInput {
public:
    // The number of bytes left when standard input is a regular file, else 0.
    static std::uint64_t SizeHint();
    // Reads up to `size` bytes; `got` is 0 at the end.
    static std::error_code Read(char* data, std::size_t size, std::size_t& got);
};

// Takes the next piece of a text being written; false when it could not.
using TextSink = std::function<bool(std::string_view piece)>;
// Hands the whole text to the sink, in order; false to give up.
using TextProducer = std::function<bool(const TextSink& sink)>;

// How a file being written is kept from view until it is complete.
enum class TempNaming {
    Unnamed,  // an unnamed file, linked in only when complete; named where the system has none (Windows)
    Named,    // a hidden temporary name from the start (what the fallback does)
};

// What lies at a name in a folder, links not followed.
struct EntryStatus {
    bool exists = false;
    FileKind kind = FileKind::Other;
    FileIdentity identity;
    unsigned permissions = 0;  // the mode bits below the file type
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
    std::uint64_t links = 1;  // how many names the file has
};

// A folder kept open, so that names in it are reached relative to it however
// deep it lies, and stay in it if it is renamed while in use.
class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    std::error_code Open(const std::string& path);
    bool IsOpen() const { return m_fd != kNoHandle; }
    FileIdentity Identity() const { return m_identity; }

    std::error_code LookUp(const std::string& name, EntryStatus& status) const;

    // Writes the file `name` in this folder atomically: the text goes to a
    // file nobody sees, which replaces `name` only once it is complete, so a
    // failure, a signal or a crash leaves `name` as it was. A replaced regular
    // file keeps its mode and owner; a new file, or one that replaces a
    // symbolic link (never written through), gets `newFileMode` less the
    // umask. A folder or any other kind of file at `name` is not replaced.
    // On Windows a replaced file keeps its hidden and system attributes, a
    // new one gets the folder's inherited ACL (`newFileMode` is not used), and
    // a read-only file, or one open in a program that does not share
    // deletion, is not replaced (the system's reason is returned).
    // `written`, when given, gets the identity of the new file. `before`,
    // when given, is what LookUp found at `name` just now, so that it need
    // not be looked up again.
    std::error_code WriteFile(const std::string& name, const TextProducer& produce, unsigned newFileMode,
                              TempNaming naming = TempNaming::Unnamed, FileIdentity* written = nullptr,
                              const EntryStatus* before = nullptr) const;

    // Why WriteFile refuses, before it writes anything, to replace `old`
    // (what LookUp found at the name); empty when it would go on.
    static std::error_code ReplaceRefusal(const EntryStatus& old);

    // Opens the folder `name` in this folder as `subfolder`, making it first
    // where nothing has that name, with `newFolderMode` less the umask, and
    // always writable by its owner, so that the run can fill it (on Windows
    // with the parent's inherited ACL). A link to a folder is followed, as
    // `cp -r` follows one in its target; a file of that name is refused
    // ("Not a directory"). `name` is one component.
    std::error_code OpenSubfolder(const std::string& name, unsigned newFolderMode, OutputFolder& subfolder) const;

    // Keeps the regular file `name` of this folder under `backupName` too,
    // replacing whatever file has that name, so that once `name` is replaced
    // its old text is still there: a hard link where the file system makes
    // one (no bytes copied), else a copy written as WriteFile writes. Either
    // way `backupName` holds the whole old text or what it held before,
    // never part of a file. Errc::FileChanged when `name` is no longer the
    // file `expected` (replaced since it was read). `backupNow`, when given,
    // is what LookUp found at `backupName` just now; `linked`, when given,
    // is set when the backup is a second name of the file (which then needs
    // no sync before it is replaced).
    std::error_code KeepBackup(const std::string& name, const std::string& backupName, const FileIdentity& expected,
                               const EntryStatus* backupNow = nullptr, bool* linked = nullptr) const;

private:
    NativeHandle m_fd = kNoHandle;
    FileIdentity m_identity;
#ifdef _WIN32
    std::wstring m_path;  // the folder, in the \\?\ form; Windows opens names by path
#endif
};

// The name a temporary file can have while it is renamed into place (or,
// where the system has no unnamed files, while it is written): a prefix and a
// suffix around 16 hexadecimal digits.
constexpr const char* kTempPrefix = ".tavrel-";
constexpr const char* kTempSuffix = ".tmp";

// On SIGINT, SIGTERM and SIGHUP, removes the temporary file of any file being
// written, then ends the process by the same signal, so that its parent sees
// it. Ignores SIGXFSZ, so that a file size limit fails one write (EFBIG) as a
// full disk does instead of ending the process. On Windows the same for
// Ctrl+C, Ctrl+Break and closing the console (logging off, shutting down),
// ending with STATUS_CONTROL_C_EXIT as Ctrl+C does by default.
void InstallSignalCleanup();

// Makes sure standard input, output and error are open, on the null device
// where one is not (a program started by cron or a daemon with them closed),
// so that no file opened later takes their place and gets the messages meant
// for standard error. Call it first, before anything else opens a file. On
// Windows a missing standard handle is set to NUL.
void EnsureStandardDescriptors();

enum class Stream { Input, Output, Error };
bool IsTerminal(Stream stream);

// The paths a file argument stands for. On Windows, whose shells hand `*`
// and `?` to the program as typed, an argument with either in its last
// component gives the names there that match it (in any case; hidden and
// system files left out), each after the argument's folder part, in byte
// order, and ERROR_FILE_NOT_FOUND when nothing matches; a wildcard before
// the last component is not expanded. Every other argument, and every
// argument elsewhere (where the shell has expanded them), gives itself.
std::error_code ExpandWildcards(const std::string& argument, std::vector<std::string>& paths);

// The program's arguments. On Windows they are read from the wide command
// line and handed on as UTF-8, whatever the ANSI code page; elsewhere they
// are `argv` as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Standard input and output carry bytes as they are: on Windows no CR LF is
// added or taken away.
void UseBinaryStandardStreams();

// Writes the UTF-8 `text` to standard output or standard error, unbuffered.
// A Windows console is given it as Unicode, so that Chinese is readable
// whatever its code page; anywhere else the bytes go as they are.
std::error_code WriteText(Stream stream, std::string_view text);

// The encodings a converted text is shown on a console in.
enum class ConsoleEncoding { Gbk, Big5, Utf8, Utf16Le, Utf16Be };

// How many bytes at the start of `bytes`, a text in `encoding` that starts
// at a character, are whole characters; the rest (at most three bytes)
// begins one that the next piece ends. A GBK or Big5 lead byte (0x81-0xFE)
// takes the next byte when that can be its trail byte; UTF-16 is counted in
// units, a high surrogate kept with the unit after it.
std::size_t WholeCharacters(std::string_view bytes, ConsoleEncoding encoding);

// A text in `encoding`, handed over in pieces cut anywhere, shown on the
// console `stream` is. On Windows it is decoded from its own encoding (code
// page 936, 950 or 65001, or UTF-16 as it is) and given to WriteConsoleW in
// pieces that never split a surrogate pair, so that it reads right whatever
// the console's code page; bytes that do not decode show as U+FFFD, as
// WriteText shows them, and a byte-order mark that starts the text is not
// shown. A stream that is no console, and any stream elsewhere, gets the
// bytes as they are.
class ConsoleText {
public:
    ConsoleText(Stream stream, ConsoleEncoding encoding);
#ifdef _WIN32
    // Writes UTF-16 units to a console.
    using UnitsWrite = std::function<std::error_code(const wchar_t* units, std::size_t count)>;
    // The units go to `write`, a piece at a time, instead: what a console
    // would be given.
    ConsoleText(ConsoleEncoding encoding, UnitsWrite write);
#endif

    std::error_code Write(std::string_view piece);
    // The text has ended: what is left of a cut character shows as U+FFFD.
    std::error_code Finish();

private:
    Stream m_stream;
#ifdef _WIN32
    ConsoleEncoding m_encoding;
    std::string m_held;      // the start of a character the next piece ends
    bool m_started = false;  // past the place a byte-order mark can be
    UnitsWrite m_write;      // empty: bytes to the stream, which is no console
#endif
};

// The messages of the system's libraries (GTK's buttons and dialogs, the
// system's error texts) in `language`, such as "zh_CN", whatever the user's
// locale: the messages (LC_MESSAGES, LANGUAGE) in that language, and a UTF-8
// character type (C.UTF-8) in which every library can read and print them.
// Paths are not read through the character type (they stay bytes). Call it
// before any thread starts and before any other library is set up. Returns
// false when the messages were left as they are: where the system has no
// UTF-8 locale, and on Windows, where the system's boxes follow its display
// language.
bool UseMessagesLanguage(const char* language);

// The processors this process may run on, at least 1.
std::size_t ProcessorCount();

// Performance note: a large buffer written once from end to end costs, with
// 4 KiB pages, about as much in page faults and TLB misses as converting it.
// Where the system gives huge pages on request, this asks for them under
// `data`; elsewhere, and for small buffers, it does nothing. Call it before
// the buffer is first touched.
void AdviseHugePages(void* data, std::size_t size);

// The value of an environment variable; false when it is not set.
bool EnvironmentValue(const char* name, std::string& value);

}  // namespace platform
