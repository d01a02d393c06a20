// File and path services shared by the dialog and the worker.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Holds no data: one object can serve several threads at once.
class CCore {
public:
    virtual ~CCore() = default;

    // Decimal text of n.
    std::string getStrInt(int n) const;

    // Nonzero when `path` names an existing folder.
    int isPathExist(const std::string& path) const;

    // The absolute form of the folder `path`, ending in the path separator, so
    // that appending a bare file name names a file in that folder.
    std::string parsePath(const std::string& path) const;

    // Last component of `path` (name with extension).
    std::string getFileName(const std::string& path) const;

    // Replaces the file at `path` by exactly the bytes of `text`, or leaves it
    // as it was: the text goes to a temporary file in the same folder, which is
    // renamed over the target once it is complete. Returns whether it was written.
    [[nodiscard]] bool outTxtFile(const std::string& text, const std::string& path) const;

    // Takes the next piece of a text being written; false when it could not.
    using TextSink = std::function<bool(std::string_view piece)>;

    // The same for a text made piece by piece: `produce` hands the whole text
    // to the sink it is given, in order, and returns false to give up (the
    // target then stays as it was). It may be called more than once.
    [[nodiscard]] bool outTxtFile(const std::function<bool(const TextSink&)>& produce,
                                  const std::string& path) const;
};
