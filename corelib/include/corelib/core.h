// File and path services shared by the dialog and the worker.
#pragma once

#include <string>
#include <system_error>

#include "platform/platform.h"

namespace tavrel {

// Holds no data: one object can serve several threads at once.
class CCore {
public:
    virtual ~CCore() = default;

    // Decimal text of n.
    std::string getStrInt(int n) const;

    // Nonzero when `path` names an existing folder.
    int isPathExist(const std::string& path) const;

    // The absolute form of the folder `path`, ending in the path separator, so
    // that appending a bare file name names a file in that folder. Where the
    // absolute form cannot be used (longer than the system's path limit, below
    // a deep working folder), `path` itself with the separator.
    std::string parsePath(const std::string& path) const;

    // Last component of `path` (name with extension).
    std::string getFileName(const std::string& path) const;

    // Takes the next piece of a text being written; false when it could not.
    using TextSink = platform::TextSink;
    // Hands the whole text to the sink it is given, in order, and returns
    // false to give up (the target then stays as it was). It may be called
    // more than once.
    using TextProducer = platform::TextProducer;

    // Replaces the file at `path` by exactly the bytes of `text`, or leaves it
    // as it was (see outTxtFileIn). Returns whether it was written.
    [[nodiscard]] bool outTxtFile(const std::string& text, const std::string& path) const;

    // The same for a text made piece by piece.
    [[nodiscard]] bool outTxtFile(const TextProducer& produce, const std::string& path) const;

    // Writes the file `name` in `folder` from `produce`: the text goes to a
    // file nobody sees, which replaces `name` only once it is complete. A
    // replaced file keeps its mode; a new one, or one that replaces a symbolic
    // link (never written through), gets `newFileMode` less the umask.
    // Returns why it was not written, or no error.
    // `before` is what the caller found at `name` just now, if it looked.
    [[nodiscard]] std::error_code outTxtFileIn(const platform::OutputFolder& folder, const std::string& name,
                                               const TextProducer& produce, unsigned newFileMode = 0666,
                                               platform::FileIdentity* written = nullptr,
                                               const platform::EntryStatus* before = nullptr) const;
};

}  // namespace tavrel
