// Encoding detection on one code path as a test parameter, the path skipped
// with its reason where the machine or the build lacks it.
#pragma once

#include "convert/simd.h"
#include "convert/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel_param.h"

namespace tavrel_test {

class DetectKernelTest : public testing::TestWithParam<tavrel::detail::Kernel> {
protected:
    void SetUp() override { TAVREL_SKIP_MISSING_KERNEL(GetParam()); }

    tavrel::TextEncoding Detect(const std::string& bytes) const
    {
        return tavrel::detail::DetectTextEncodingWith(GetParam(), bytes);
    }
};

}  // namespace tavrel_test
