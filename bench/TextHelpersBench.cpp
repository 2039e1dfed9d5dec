// Scaling of the text helpers that run over whole pages: each is measured at
// 1 MB and 10 MB of text, and the run ends with the ratio of the two times,
// which stays near 10 for an operation that is linear in its input.
#include "core/TextHelpers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace velmora;

namespace {

constexpr qsizetype kMB = 1 << 20;

// Page-like filler, 100 characters a line.
QString Filler(qsizetype size)
{
    static const QString line = QStringLiteral(
        "<li class=\"tb-item\"><a href=\"//item.example/item.htm?id=520001\">纯棉T恤 男款 夏季</a></li>\n");
    QString text;
    text.reserve(size + line.size());
    while (text.size() < size)
        text += line;
    text.truncate(size);
    return text;
}

// A marked field at the very end, so the search crosses the whole page.
QString ExtractInput(qsizetype size)
{
    return Filler(size) + QStringLiteral("<div id=\"J_Title\"><h3 class=\"tb-main-title\">标题</h3>");
}

// One entity every 100 characters.
QString EntitiesInput(qsizetype size)
{
    static const QString chunk = QStringLiteral(
        "&quot;纯棉&quot; T恤 &amp;lt;夏季&amp;gt; 3&times;4 &nbsp; &ldquo;款&rdquo;\\/a&middot;b------------------------------");
    QString text;
    text.reserve(size + chunk.size());
    while (text.size() < size)
        text += chunk;
    text.truncate(size);
    return text;
}

// 100,000 decimal references per MB, one every ten or eleven characters.
QString NumericRefsInput(qsizetype size)
{
    static const QString chunk = QStringLiteral("&#20013;ab");
    QString text;
    text.reserve(size + chunk.size());
    while (text.size() < size)
        text += chunk;
    return text;
}

QString SpanInput(qsizetype size)
{
    QString text = QStringLiteral("尺码(") + Filler(size) + QStringLiteral(")x(y)z");
    return text;
}

void BM_ExtractMarked(benchmark::State &state)
{
    const QString text = ExtractInput(state.range(0) * kMB);
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractMarked(text, QStringLiteral("id=\"J_Title\""),
                                               QStringLiteral("<h3 class=\"tb-main-title\">"),
                                               QStringLiteral("</h3>")));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_DecodeEntities(benchmark::State &state)
{
    const QString text = EntitiesInput(state.range(0) * kMB);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeEntities(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_DecodeNumericRefs(benchmark::State &state)
{
    const QString text = NumericRefsInput(state.range(0) * kMB);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeNumericRefs(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_RemoveSpan(benchmark::State &state)
{
    const QString text = SpanInput(state.range(0) * kMB);
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoveSpan(text, QStringLiteral("("), QStringLiteral(")")));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

BENCHMARK(BM_ExtractMarked)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEntities)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNumericRefs)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveSpan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps the mean time of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.rfind('/');
            times[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s %12s %8s\n", "operation", "1 MB (ms)", "10 MB (ms)", "ratio");
    bool within = true;
    for (const auto &[name, sizes] : reporter.times) {
        const auto one = sizes.find("1");
        const auto ten = sizes.find("10");
        if (one == sizes.end() || ten == sizes.end() || one->second <= 0)
            continue;
        const double ratio = ten->second / one->second;
        within = within && ratio <= 12.0;
        std::printf("%-22s %12.3f %12.3f %8.2f%s\n", name.c_str() + 3, one->second, ten->second, ratio,
                    ratio <= 12.0 ? "" : "  (over 12)");
    }
    benchmark::Shutdown();
    return within ? 0 : 1;
}
