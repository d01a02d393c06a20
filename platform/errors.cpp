// Our own failures, the same on every system.
#include "platform/platform.h"

namespace platform {

namespace {

class PlatformCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "tavrel"; }
    std::string message(int code) const override
    {
        switch (static_cast<Errc>(code)) {
        case Errc::NotRegularFile: return "Not a regular file";
        case Errc::ProducerFailed: return "The text could not be made";
        case Errc::FileChanged: return "The file changed while it was read";
        }
        // Reached for a number that is no Errc value, such as 0, since an error_code can carry any
        // int.
        return "Unknown error";
    }
};

}  // namespace

const std::error_category& Category()
{
    // One object for the whole process: error codes compare equal only when their categories are
    // the same object, as KeepBackup's test for ProducerFailed needs.
    static const PlatformCategory category;
    return category;
}

std::error_code MakeError(Errc code) { return std::error_code(static_cast<int>(code), Category()); }

}  // namespace platform
