#pragma once

// What the scaling benchmarks share: a console reporter that keeps the
// median time of each benchmark by argument, the table of the two sizes'
// times with their ratio, checked against a limit, and the eviction of the
// processor's caches between iterations.
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Evicts the processor's caches by writing a buffer larger than any of
// them. Pages reach the reads fresh from the network, and the smaller of two
// inputs would otherwise stay cached between iterations while the larger one
// cannot.
inline void FlushCaches()
{
    static std::vector<char> buffer(256 << 20);
    static char value = 0;
    ++value;
    for (size_t i = 0; i < buffer.size(); i += 64)
        buffer[i] = value;
    benchmark::ClobberMemory();
}

// Times read(input) in every iteration, each started with cold caches (the
// eviction is not timed), as a read of a page fresh from the network runs.
// The input's size shows beside the times.
template <typename Read>
void MeasureCold(benchmark::State &state, const QString &input, Read read)
{
    for (auto _ : state) {
        state.PauseTiming();
        FlushCaches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read(input));
    }
    state.SetBytesProcessed(state.iterations() * input.size() * 2);
    state.counters["MB"] = double(input.size()) * 2 / (1 << 20);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // cpuTime: processor time instead of wall time (for runs so short that
    // other work on the machine stretches their wall time most).
    explicit RatioReporter(bool cpuTime = false) : m_cpuTime(cpuTime) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                times[run.run_name.function_name][run.run_name.args] =
                    m_cpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        }
    }

    // One line per benchmark with its time at the small and the large
    // argument and their ratio; false when a ratio is above the limit.
    bool PrintRatios(const char *what, const char *small, const char *large, const char *smallTitle,
                     const char *largeTitle, double limit) const
    {
        std::printf("\n%-22s %16s %16s %8s\n", what, smallTitle, largeTitle, "ratio");
        bool within = true;
        for (const auto &[name, sizes] : times) {
            const auto one = sizes.find(small);
            const auto other = sizes.find(large);
            if (one == sizes.end() || other == sizes.end() || one->second <= 0)
                continue;
            const double ratio = other->second / one->second;
            within = within && ratio <= limit;
            std::printf("%-22s %16.3f %16.3f %8.2f%s\n", name.c_str() + 3, one->second, other->second, ratio,
                        ratio <= limit ? "" : "  (over the limit)");
        }
        return within;
    }

    std::map<std::string, std::map<std::string, double>> times;

private:
    bool m_cpuTime;
};
