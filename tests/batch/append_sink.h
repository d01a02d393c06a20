// The sink the tests hand the converters: it joins the pieces as they come.
#pragma once

#include <string>
#include <string_view>

namespace tavrel_test {

// A text sink that appends each piece to `out` and never stops the run.
inline auto AppendTo(std::string& out)
{
    return [&out](std::string_view piece) {
        out += piece;
        return true;
    };
}

}  // namespace tavrel_test
