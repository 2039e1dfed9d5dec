// Scaling of the text helpers that run over whole pages: each is measured at
// 1 MB and 10 MB of text, and the run ends with the ratio of the two times,
// which stays near 10 for an operation that is linear in its input.
//
// Pages reach these operations fresh from the network, not hot in the
// processor's cache, and a 1 MB text would otherwise stay cached between
// iterations while a 10 MB one cannot. So every iteration starts with the
// caches emptied, for both sizes alike.
#include "core/TextHelpers.h"

#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The span is short and sits at the start, so the search for the last end
// marker crosses the whole text and the tail is copied whole.
QString SpanInput(qsizetype size)
{
    return QStringLiteral("尺码(均码)") + Filler(size);
}

void BM_ExtractMarked(benchmark::State &state)
{
    MeasureCold(state, ExtractInput(state.range(0) * kMB), [](const QString &text) {
        return ExtractMarked(text, QStringLiteral("id=\"J_Title\""),
                                 QStringLiteral("<h3 class=\"tb-main-title\">"), QStringLiteral("</h3>"));
    });
}

void BM_DecodeEntities(benchmark::State &state)
{
    MeasureCold(state, EntitiesInput(state.range(0) * kMB), [](const QString &text) { return DecodeEntities(text); });
}

void BM_DecodeNumericRefs(benchmark::State &state)
{
    MeasureCold(state, NumericRefsInput(state.range(0) * kMB),
                [](const QString &text) { return DecodeNumericRefs(text); });
}

void BM_RemoveSpan(benchmark::State &state)
{
    MeasureCold(state, SpanInput(state.range(0) * kMB), [](const QString &text) {
        return RemoveSpan(text, QStringLiteral("("), QStringLiteral(")"));
    });
}

BENCHMARK(BM_ExtractMarked)->Arg(1)->Arg(10)->Iterations(60)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEntities)->Arg(1)->Arg(10)->Iterations(60)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNumericRefs)->Arg(1)->Arg(10)->Iterations(60)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveSpan)->Arg(1)->Arg(10)->Iterations(60)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool within = reporter.PrintRatios("operation", "1", "10", "1 MB (ms)", "10 MB (ms)", 12.0);
    benchmark::Shutdown();
    return within ? 0 : 1;
}
