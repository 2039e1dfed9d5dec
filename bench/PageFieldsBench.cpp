// Scaling of the reads that run over a whole item page, API answer or
// description: each is measured on one input and on one ten times its size,
// and the run ends with the ratio of the two times, which stays near 10 for
// a read that is one forward pass. The inputs are those where a quadratic
// read shows most: thousands of blocks or items, and end markers that never
// come.
#include "export/Description.h"
#include "export/ItemPictures.h"
#include "export/ReplacementTable.h"
#include "sources/ApiClient.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

#include "RatioReport.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace velmora;

namespace {

// Blocks or items a unit of the argument.
constexpr int kItemsPerUnit = 2000;
// Text between the markers of one block or item.
constexpr qsizetype kFiller = 480;

QString Filler()
{
    return QString(kFiller, QLatin1Char('x'));
}

RulePage Rules(std::initializer_list<std::pair<int, const char *>> entries)
{
    RulePage rules;
    rules.found = true;
    rules.values.resize(ItemPageExtractor::kRuleSlots);
    for (const auto &[slot, value] : entries)
        rules.values[slot] = QString::fromUtf8(value);
    return rules;
}

// The extractor reads the page it is given; its web client sends nothing.
class Extraction
{
public:
    Extraction() : m_state(QString()), m_web(m_state.Web()), m_extractor(m_web, m_state) {}
    QString Run(const QString &page, PageField field, PictureLayout layout, const RulePage &rules)
    {
        return m_extractor.ExtractWithRules(page, field, rules, layout);
    }

private:
    ProgramState m_state;
    WebClient m_web;
    ItemPageExtractor m_extractor;
};

int Items(const benchmark::State &state)
{
    return int(state.range(0)) * kItemsPerUnit;
}

// Main pictures, each item with an address.
void BM_MainPictures(benchmark::State &state)
{
    QString page = QStringLiteral("<ul id=\"T\">");
    for (int i = 0; i < Items(state); ++i)
        page += QStringLiteral("<li><img src=\"http://p/%1.jpg_50x50.jpg\">").arg(i) + Filler() + QStringLiteral("</li>");
    page += QStringLiteral("</ul>");
    const RulePage rules = Rules({{10, "<ul id=\"T\""}, {22, "</ul>"}, {11, "<li"}, {12, "src=\""}, {13, "\""}});
    Extraction extraction;
    MeasureCold(state, page, [&](const QString &text) { return extraction.Run(text, PageField::MainPictures, PictureLayout::V5, rules); });
}

// Property picture blocks that never end, whose names and pictures are
// never closed: every search inside a block fails.
void BM_PropertyBlocksWithoutEnds(benchmark::State &state)
{
    QString page = QStringLiteral("<div id=\"K\">");
    for (int i = 0; i < Items(state); ++i)
        page += QStringLiteral("data-value=\"1:%1\"<a<span>url(").arg(i) + Filler();
    const RulePage rules = Rules({{14, "id=\"K\""}, {15, "<dl class=\"end"}, {19, "data-value=\""}, {38, "</li>"},
                                  {39, "skip-me"}, {24, "\""}, {25, "<a"}, {20, "<span>"}, {21, "</span>"},
                                  {16, "url("}, {18, ")"}});
    Extraction extraction;
    MeasureCold(state, page, [&](const QString &text) { return extraction.Run(text, PageField::PropertyPictures, PictureLayout::Plain, rules); });
}

// SKUs that are all left out: their closing tags never come.
void BM_SkuListWithoutClosingTags(benchmark::State &state)
{
    QString answer;
    for (int i = 0; i < Items(state) * 10; ++i)
        answer += QStringLiteral("<price>1<quantity>-5</quantity>");
    MeasureCold(state, answer, [](const QString &text) { return ApiClient::ReadSkuList(text, SkuListOptions{}); });
}

// A description of item links between paragraphs: about 0.4 and 4 MB, under
// the bound at which the replacements stop.
QString LinkedDescription(int links)
{
    QString text;
    for (int i = 0; i < links; ++i) {
        const QString n = QString::number(i);
        text += QStringLiteral("<p>some description text, padded out a little</p><a href=\"http://m/item.htm?id=")
            + n + QStringLiteral("\">link ") + n + QStringLiteral("</a>");
    }
    return text;
}

void BM_RemoveMarkedTags(benchmark::State &state)
{
    MeasureCold(state, LinkedDescription(Items(state)),
                [](const QString &text) { return RemoveMarkedTags(text, QStringLiteral("item.htm")); });
}

void BM_CleanDescription(benchmark::State &state)
{
    MeasureCold(state, LinkedDescription(Items(state)), [](const QString &text) { return CleanDescription(text); });
}

void BM_ApplyReplacements(benchmark::State &state)
{
    ReplacementTable table;
    table.find[0] = QStringLiteral("a");
    table.replace[0] = QStringLiteral("b");
    table.find[1] = QStringLiteral("<");
    table.replace[1] = QStringLiteral("&lt;");
    MeasureCold(state, LinkedDescription(Items(state)),
                [&table](const QString &text) { return ApplyReplacements(text, table); });
}

// Description pictures: many tags that are never closed, then many
// pictures past the bound of those stored.
QString DescriptionPictureInput(int tags, const QString &tag)
{
    return QStringLiteral("<img src=\"http://m.img/first.jpg\">") + tag.repeated(tags);
}

void SetDescriptionMarkers(ProgramState &state)
{
    state.SetParameter(Startup::PictureTagEnd, QStringLiteral(">"));
    state.SetParameter(Startup::PictureAddressStart, QStringLiteral("src=\""));
    state.SetParameter(Startup::PictureAddressEnd, QStringLiteral("\""));
    state.SetParameter(Startup::PictureReferenceStart, QStringLiteral("background=\""));
    state.SetParameter(Startup::PictureReferenceEnd, QStringLiteral("\""));
}

void BM_DescriptionPicturesUnclosed(benchmark::State &state)
{
    ProgramState markers{QString()};
    SetDescriptionMarkers(markers);
    MeasureCold(state, DescriptionPictureInput(Items(state) * 10, QStringLiteral("<img src=\"x")),
                [&markers](const QString &text) {
                    return DescriptionPictureList(text, QStringLiteral("m.img"), true, markers);
                });
}

void BM_DescriptionPicturesPastTheBound(benchmark::State &state)
{
    ProgramState markers{QString()};
    SetDescriptionMarkers(markers);
    QString description;
    for (int i = 0; i < Items(state) * 5; ++i)
        description += QStringLiteral("<img src=\"http://m.img/p%1.jpg\">").arg(i);
    MeasureCold(state, description, [&markers](const QString &text) {
        return BoundedDescriptionPictureList(text, QStringLiteral("m.img"), false, markers, 200).listed;
    });
}

BENCHMARK(BM_MainPictures)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyBlocksWithoutEnds)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkuListWithoutClosingTags)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveMarkedTags)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanDescription)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescriptionPicturesUnclosed)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DescriptionPicturesPastTheBound)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyReplacements)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool within = reporter.PrintRatios("read", "1", "10", "1x (ms)", "10x (ms)", 12.0);
    benchmark::Shutdown();
    return within ? 0 : 1;
}
