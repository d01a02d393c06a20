// The one-pass converters against the row-by-row reference, on random texts.
// Seeded, so a failure names the seed and the input to reproduce it.
#include "convert/convert_width.h"
#include "convert/simd.h"
#include "convert/width_table.h"
#include "convert/width_utf8.h"
#include "kernel_param.h"
#include "random_gbk.h"
#include "random_selection.h"
#include "random_utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace tavrel;

namespace {

using tavrel::detail::Kernel;
using tavrel_test::Hex;
using tavrel_test::RandomGbk;
using tavrel_test::RandomSelection;
using tavrel_test::RandomUtf8;

constexpr int kTexts = 70000;

// The random texts of one direction, mostly short. One in eight joins several
// into 128-512 bytes or a little more, so that the 32- and 64-byte blocks of
// the wide code paths, their look-ahead and what one block hands on to the
// next meet every kind of piece.
class DirectionTexts {
public:
    DirectionTexts(std::uint32_t seed, bool utf8) : m_gbk(seed), m_utf8(seed), m_isUtf8(utf8) {}

    std::string Next()
    {
        std::string text = One();
        if (Below(8) == 0)
            for (const std::size_t size = Below(385) + 128; text.size() < size;)
                text += One();
        return text;
    }

private:
    std::string One() { return m_isUtf8 ? m_utf8.Text() : m_gbk.Text(); }
    unsigned Below(unsigned n) { return m_isUtf8 ? m_utf8.Below(n) : m_gbk.Below(n); }

    RandomGbk m_gbk;
    RandomUtf8 m_utf8;
    bool m_isUtf8;
};

// The full-width form of a random text: what the half-width converters mostly see.
std::string FullWidthOf(const std::string& text, bool utf8)
{
    return utf8 ? ToFullWidthUtf8ByTable(text) : ToFullWidthByTable(text);
}

// A random text and what the reference makes of it.
struct Case {
    std::string text;
    WidthSelection selection;
    std::string expected;
    WidthCounts expectedCounts;  // with a selection only
};

// Applies `fill` to every case, on a few threads: the reference is by far the
// slowest part of these tests, and each case's result is its own.
template <class Fill>
void FillEachCase(std::vector<Case>& cases, const Fill& fill)
{
#ifdef _WIN32
    // One: the reference allocates at every row, and the heap there (Wine's
    // at least) takes a lock each time, so more threads only wait on it.
    const std::size_t threads = 1;
#else
    const std::size_t threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
#endif
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)  // a run of cases each, apart from the others'
        workers.emplace_back([&cases, &fill, t, threads] {
            const std::size_t end = cases.size() * (t + 1) / threads;
            for (std::size_t n = cases.size() * t / threads; n < end; ++n)
                fill(cases[n]);
        });
    for (std::thread& worker : workers)
        worker.join();
}

// For the same reason each direction's cases are made once and shared by the
// tests of every code path. Only the last direction's are kept (the tests of
// a direction run one after another).
template <class Direction>
const std::vector<Case>& CasesOf(const Direction& d)
{
    static std::string madeFor;
    static std::vector<Case> cases;
    if (madeFor != d.name) {
        cases = MakeCases(d);
        madeFor = d.name;
    }
    return cases;
}

template <class Direction>
class DifferentialTest : public testing::TestWithParam<std::tuple<Direction, Kernel>> {
protected:
    void SetUp() override { TAVREL_SKIP_MISSING_KERNEL(std::get<1>(this->GetParam())); }
};

template <class Direction>
std::string NameOf(const testing::TestParamInfo<std::tuple<Direction, Kernel>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + tavrel::detail::KernelName(std::get<1>(info.param));
}

// ---- the whole table

struct Direction {
    const char* name;
    std::uint32_t seed;
    std::string (*fast)(Kernel, std::string_view);
    std::string (*reference)(std::string);
    bool fullWidthInput;  // feed the full-width form of the random text
    bool utf8;
};

void PrintTo(const Direction& d, std::ostream* os) { *os << d.name; }

std::vector<Case> MakeCases(const Direction& d)
{
    DirectionTexts texts(d.seed, d.utf8);
    std::vector<Case> cases(kTexts);
    for (Case& c : cases)
        c.text = texts.Next();
    FillEachCase(cases, [&d](Case& c) {
        if (d.fullWidthInput)
            c.text = FullWidthOf(c.text, d.utf8);
        c.expected = d.reference(c.text);
    });
    return cases;
}

using Differential = DifferentialTest<Direction>;

TEST_P(Differential, OnePassEqualsTheTable)
{
    const auto& [d, kernel] = GetParam();
    const std::vector<Case>& cases = CasesOf(d);
    int failures = 0;
    for (std::size_t n = 0; n < cases.size() && failures < 5; ++n) {
        const Case& c = cases[n];
        const std::string actual = d.fast(kernel, c.text);
        if (actual != c.expected) {
            ++failures;
            ADD_FAILURE() << "seed " << d.seed << ", text " << n << ", kernel " << tavrel::detail::KernelName(kernel)
                          << "\n  input    " << Hex(c.text) << "\n  expected " << Hex(c.expected) << "\n  actual   "
                          << Hex(actual);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Converters, Differential,
    testing::Combine(testing::Values(Direction{"ToFullWidth", 20240611, tavrel::detail::ToFullWidthWith,
                                               ToFullWidthByTable, false, false},
                                     Direction{"ToHalfWidth", 20240612, tavrel::detail::ToHalfWidthWith,
                                               ToHalfWidthByTable, false, false},
                                     Direction{"ToHalfWidthOfFullWidth", 20240613, tavrel::detail::ToHalfWidthWith,
                                               ToHalfWidthByTable, true, false},
                                     Direction{"ToFullWidthUtf8", 20240614, tavrel::detail::ToFullWidthUtf8With,
                                               ToFullWidthUtf8ByTable, false, true},
                                     Direction{"ToHalfWidthUtf8", 20240615, tavrel::detail::ToHalfWidthUtf8With,
                                               ToHalfWidthUtf8ByTable, false, true},
                                     Direction{"ToHalfWidthUtf8OfFullWidth", 20240616,
                                               tavrel::detail::ToHalfWidthUtf8With, ToHalfWidthUtf8ByTable, true,
                                               true}),
                     tavrel_test::AllKernels()),
    NameOf<Direction>);

// ---- the same with a selection of rows, and the counts of what changes

struct SelectedDirection {
    const char* name;
    std::uint32_t seed;
    std::string (*fast)(Kernel, std::string_view, const WidthSelection&);
    std::string (*reference)(std::string, const WidthSelection&);
    bool fullWidthInput;
    bool utf8;
    ConvertMode mode;
};

void PrintTo(const SelectedDirection& d, std::ostream* os) { *os << d.name; }

std::string Describe(const WidthSelection& selection)
{
    char words[40];
    std::snprintf(words, sizeof words, "%016llx %016llx", static_cast<unsigned long long>(selection.Bits()[1]),
                  static_cast<unsigned long long>(selection.Bits()[0]));
    return words;
}

std::string Describe(const WidthCounts& counts)
{
    std::ostringstream os;
    for (int c = 0; c < kCharClassCount; ++c)
        os << CharClassName(static_cast<CharClass>(c)) << ' ' << counts.byClass[c] << ' ';
    return os.str();
}

std::vector<Case> MakeCases(const SelectedDirection& d)
{
    const TextEncoding encoding = d.utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
    DirectionTexts texts(d.seed, d.utf8);
    RandomGbk randomRows(d.seed + 1);
    std::vector<Case> cases(kTexts);
    for (Case& c : cases) {
        c.text = texts.Next();
        c.selection = RandomSelection(randomRows);
    }
    FillEachCase(cases, [&d, encoding](Case& c) {
        if (d.fullWidthInput)
            c.text = FullWidthOf(c.text, d.utf8);
        c.expected = d.reference(c.text, c.selection);
        c.expectedCounts = CountWidthChangesByTable(c.text, d.mode, encoding, c.selection);
    });
    return cases;
}

using DifferentialSelection = DifferentialTest<SelectedDirection>;

TEST_P(DifferentialSelection, OnePassEqualsTheTableAndCountsAgree)
{
    const auto& [d, kernel] = GetParam();
    const std::vector<Case>& cases = CasesOf(d);
    int failures = 0;
    for (std::size_t n = 0; n < cases.size() && failures < 5; ++n) {
        const Case& c = cases[n];
        const std::string actual = d.fast(kernel, c.text, c.selection);
        const WidthCounts counts = tavrel::detail::CountWidthChangesWith(kernel, c.text, d.mode, d.utf8, c.selection);
        if (actual != c.expected || !(counts == c.expectedCounts)) {
            ++failures;
            ADD_FAILURE() << "seed " << d.seed << ", text " << n << ", kernel " << tavrel::detail::KernelName(kernel)
                          << ", rows " << Describe(c.selection) << "\n  input    " << Hex(c.text) << "\n  expected "
                          << Hex(c.expected) << "\n  actual   " << Hex(actual) << "\n  expected counts "
                          << Describe(c.expectedCounts) << "\n  actual counts   " << Describe(counts);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Converters, DifferentialSelection,
    testing::Combine(
        testing::Values(SelectedDirection{"ToFullWidth", 20250311, tavrel::detail::ToFullWidthWith, ToFullWidthByTable,
                                          false, false, ConvertMode::HalfToFull},
                        SelectedDirection{"ToHalfWidth", 20250312, tavrel::detail::ToHalfWidthWith, ToHalfWidthByTable,
                                          false, false, ConvertMode::FullToHalf},
                        SelectedDirection{"ToHalfWidthOfFullWidth", 20250313, tavrel::detail::ToHalfWidthWith,
                                          ToHalfWidthByTable, true, false, ConvertMode::FullToHalf},
                        SelectedDirection{"ToFullWidthUtf8", 20250314, tavrel::detail::ToFullWidthUtf8With,
                                          ToFullWidthUtf8ByTable, false, true, ConvertMode::HalfToFull},
                        SelectedDirection{"ToHalfWidthUtf8", 20250315, tavrel::detail::ToHalfWidthUtf8With,
                                          ToHalfWidthUtf8ByTable, false, true, ConvertMode::FullToHalf},
                        SelectedDirection{"ToHalfWidthUtf8OfFullWidth", 20250316, tavrel::detail::ToHalfWidthUtf8With,
                                          ToHalfWidthUtf8ByTable, true, true, ConvertMode::FullToHalf}),
        tavrel_test::AllKernels()),
    NameOf<SelectedDirection>);

// ---- long texts counted

// The vector counts add up in narrow lanes and widen them now and then:
// long texts, and long stretches where every block changes the same way.
struct CountCase {
    std::string input;
    ConvertMode mode;
    bool utf8;
    WidthSelection selection;
    WidthCounts expected;
};

std::vector<CountCase> MakeLongCountCases()
{
    RandomGbk randomGbk(20250317);
    RandomUtf8 randomUtf8(20250317);
    RandomGbk randomRows(20250318);
    std::vector<CountCase> cases;
    for (bool utf8 : {false, true}) {
        const TextEncoding encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
        std::string mixed;
        while (mixed.size() < 40000)
            mixed += utf8 ? randomUtf8.Text() : randomGbk.Text();
        const std::string half[] = {mixed, std::string(5000, 'a') + std::string(5000, '7') + std::string(5000, ' ') +
                                               std::string(5000, ',') + mixed.substr(0, 333)};
        for (const std::string& text : half) {
            const std::string full = utf8 ? ToFullWidthUtf8ByTable(text) : ToFullWidthByTable(text);
            const WidthSelection selections[] = {
                WidthSelection(), WidthSelection::OfClasses(ClassBit(CharClass::Letters) | ClassBit(CharClass::Digits)),
                RandomSelection(randomRows), RandomSelection(randomRows)};
            for (const WidthSelection& selection : selections)
                for (const auto& [mode, input] :
                     {std::pair<ConvertMode, const std::string&>{ConvertMode::HalfToFull, text},
                      std::pair<ConvertMode, const std::string&>{ConvertMode::FullToHalf, full}})
                    cases.push_back(
                        {input, mode, utf8, selection, CountWidthChangesByTable(input, mode, encoding, selection)});
        }
    }
    return cases;
}

class DifferentialCounts : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override { TAVREL_SKIP_MISSING_KERNEL(GetParam()); }
};

TEST_P(DifferentialCounts, LongTextsCountLikeTheTable)
{
    static const std::vector<CountCase> cases = MakeLongCountCases();
    const Kernel kernel = GetParam();
    for (const CountCase& c : cases)
        EXPECT_EQ(Describe(tavrel::detail::CountWidthChangesWith(kernel, c.input, c.mode, c.utf8, c.selection)),
                  Describe(c.expected))
            << (c.utf8 ? "UTF-8" : "GBK") << ", mode " << static_cast<int>(c.mode) << ", rows " << Describe(c.selection)
            << ", " << c.input.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Kernels, DifferentialCounts, tavrel_test::AllKernels(),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             return std::string(tavrel::detail::KernelName(info.param));
                         });

// ASCII text survives the round trip: runs of spaces come back as they were.
TEST(RoundTrip, AsciiTextComesBack)
{
    RandomGbk random(7);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        for (std::size_t size = random.Below(200); text.size() < size;)
            text += random.Below(4) == 0 ? ' ' : static_cast<char>(random.Between(0x21, 0x7E));
        ASSERT_EQ(ToHalfWidth(ToFullWidth(text)), text) << Hex(text);
        ASSERT_EQ(ToHalfWidthUtf8(ToFullWidthUtf8(text)), text) << Hex(text);
    }
}

}  // namespace
