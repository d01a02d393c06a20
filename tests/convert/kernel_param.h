// The engine's code paths as test parameters. A path this machine cannot run
// is skipped with its reason, so that a run shows what it did not test and
// never tests another path in its place.
#pragma once

#include "convert/simd.h"

#include <gtest/gtest.h>

#include <string>

// In SetUp or a test body: ends the test as skipped when `kernel` is missing.
#define TAVREL_SKIP_MISSING_KERNEL(kernel)                                   \
    do {                                                                     \
        const ::tavrel::detail::Kernel missing_ = (kernel);                  \
        if (!::tavrel::detail::KernelAvailable(missing_))                    \
            GTEST_SKIP() << ::tavrel::detail::KernelName(missing_) << ": "   \
                         << ::tavrel::detail::KernelMissingReason(missing_); \
    } while (false)

namespace tavrel::detail {

// gtest prints a parameter with this: "avx2" rather than a number.
inline void PrintTo(Kernel kernel, std::ostream* os) { *os << KernelName(kernel); }

}  // namespace tavrel::detail

namespace tavrel_test {

// Every code path, built in or not: the missing ones skip.
inline auto AllKernels() { return testing::ValuesIn(tavrel::detail::kKernels); }

}  // namespace tavrel_test
