// PNG images compiled into the program (generated from ui/res at configure time).
#pragma once

#include <array>
#include <cstddef>

struct EmbeddedPng {
    const unsigned char* data;
    std::size_t size;
};

extern const std::array<EmbeddedPng, 3> kAppIconImages;
