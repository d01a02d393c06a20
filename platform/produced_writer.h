// Writing a produced text through a system's "write it all" call, shared by
// the POSIX and the Win32 halves.
#pragma once

#include <string_view>
#include <system_error>

#include "platform/platform.h"

namespace platform {

// Hands each piece the producer makes to `writeAll(data, size)`, which
// returns the system's error. The first error stops the producer and is the
// result; a producer that gives up, or throws, is Errc::ProducerFailed.
template <typename WriteAll>
std::error_code WriteProducedWith(const TextProducer& produce, WriteAll writeAll)
{
    std::error_code error;
    bool produced = false;
    try {
        produced = produce([&](std::string_view piece) {
            error = writeAll(piece.data(), piece.size());
            return !error;
        });
    } catch (...) {
        // A producer should say why it failed itself; what it throws is not
        // let past the file it was writing, which is then removed.
        produced = false;
    }
    if (error)
        return error;
    return produced ? std::error_code() : MakeError(Errc::ProducerFailed);
}

}  // namespace platform
