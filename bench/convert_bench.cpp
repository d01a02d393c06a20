// Throughput of the converters on a 16 MiB text, against the row-by-row
// reference and against a plain copy of the same text (the most a converter
// producing a new text could do).
#include "convert/width_table.h"
#include "convert/width_utf8.h"
#include "corpus.h"

#include <benchmark/benchmark.h>

namespace {

const std::string& MixedText()
{
    static const std::string text = tavrel_bench::MixedGbkText();
    return text;
}

// The mixed text turned full-width: what ToHalfWidth is usually given.
const std::string& FullWidthText()
{
    static const std::string text = ToFullWidth(MixedText());
    return text;
}

const std::string& MixedUtf8Text()
{
    static const std::string text = tavrel_bench::ToUtf8(MixedText());
    return text;
}

const std::string& FullWidthUtf8Text()
{
    static const std::string text = ToFullWidthUtf8(MixedUtf8Text());
    return text;
}

void RunConverter(benchmark::State& state, std::string (*convert)(std::string), const std::string& input)
{
    std::size_t outSize = 0, outCapacity = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = input;  // the converter takes its argument by value
        state.ResumeTiming();
        std::string out = convert(std::move(copy));
        benchmark::DoNotOptimize(out.data());
        outSize = out.size();
        outCapacity = out.capacity();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["out/in"] = static_cast<double>(outSize) / static_cast<double>(input.size());
    // Input plus output allocation, the most held at once during a call.
    state.counters["peak/in"] = static_cast<double>(input.size() + outCapacity) / static_cast<double>(input.size());
}

void BM_ToFullWidth(benchmark::State& state) { RunConverter(state, ToFullWidth, MixedText()); }
void BM_ToHalfWidth(benchmark::State& state) { RunConverter(state, ToHalfWidth, FullWidthText()); }
void BM_ToFullWidthByTable(benchmark::State& state) { RunConverter(state, ToFullWidthByTable, MixedText()); }
void BM_ToHalfWidthByTable(benchmark::State& state) { RunConverter(state, ToHalfWidthByTable, FullWidthText()); }

void BM_ToFullWidthUtf8(benchmark::State& state) { RunConverter(state, ToFullWidthUtf8, MixedUtf8Text()); }
void BM_ToHalfWidthUtf8(benchmark::State& state) { RunConverter(state, ToHalfWidthUtf8, FullWidthUtf8Text()); }
void BM_ToFullWidthUtf8ByTable(benchmark::State& state)
{
    RunConverter(state, ToFullWidthUtf8ByTable, MixedUtf8Text());
}
void BM_ToHalfWidthUtf8ByTable(benchmark::State& state)
{
    RunConverter(state, ToHalfWidthUtf8ByTable, FullWidthUtf8Text());
}

void BM_Memcpy(benchmark::State& state)
{
    const std::string& input = MixedText();
    for (auto _ : state) {
        std::string copy(input.data(), input.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace

BENCHMARK(BM_ToFullWidth)->Name("ToFullWidth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidth)->Name("ToHalfWidth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthByTable)->Name("ToFullWidthByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthByTable)->Name("ToHalfWidthByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf8)->Name("ToFullWidthUtf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf8)->Name("ToHalfWidthUtf8")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFullWidthUtf8ByTable)->Name("ToFullWidthUtf8ByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToHalfWidthUtf8ByTable)->Name("ToHalfWidthUtf8ByTable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Name("Memcpy")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
