// Scaling of the crawl's page scans: a shop list page of 5 MB with 10,000
// items and one ten times that size, read the way the crawl reads a page
// (script quotes and entities undone, the layout chosen, every candidate's
// number and title cut and cleaned), and the same for a search result page.
// The "hostile" runs use rules whose markers never end (a number and a
// title without their end markers), which must not turn the pass quadratic.
// The run ends with the ratio of the two sizes' times, which stays near 10
// for a scan that is one forward pass. List pages are decoded into one
// buffer kept from page to page, as the crawl does: fresh buffers of 100 MB
// each cost more in page faults on some machines than the scan itself.
#include "collect/CrawlRules.h"
#include "collect/CrawlScan.h"
#include "collect/SearchRules.h"

#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace velmora;

namespace {

constexpr int kItemsPerUnit = 10000; // 5 MB of page

template <typename SlotName>
RulePage Rules(int slotCount, std::initializer_list<std::pair<SlotName, const char *>> values)
{
    RulePage page;
    page.found = true;
    page.values.resize(slotCount);
    for (const auto &[slot, value] : values)
        page.values[int(slot)] = QString::fromUtf8(value);
    return page;
}

RulePage ListRules(bool hostile)
{
    return Rules<CrawlSlot>(CrawlRules::kSlots,
                            {{CrawlSlot::Layout1AreaStart, "<div class=\"shop-hesper-bd grid\">"},
                             {CrawlSlot::Layout1AreaEnd, "<!--hesper-end-->"},
                             {CrawlSlot::Layout1ItemMarker, "<dl class=\"item"},
                             {CrawlSlot::ItemNumberStart, "item.htm?id="},
                             {CrawlSlot::ItemNumberEnd, hostile ? "@never@" : "\""},
                             {CrawlSlot::ItemNumberCut, "&"},
                             {CrawlSlot::TitleAnchor, "class=\"item-name\""},
                             {CrawlSlot::TitleStart, "\">"},
                             {CrawlSlot::TitleEnd, hostile ? "<!--hesper-end-->" : "</a>"},
                             {CrawlSlot::TitleRemovedFirst, "<span class=\"red\">"},
                             {CrawlSlot::TitleRemovedSecond, "</span>"}});
}

// A list page as an asynchronous list answers it: quotes written \" and
// entities in the links, about 520 characters an item.
QString ListPage(int items)
{
    QString page = QStringLiteral("<div class=\\\"shop-hesper-bd grid\\\">\n");
    page.reserve(qsizetype(items) * 540);
    for (int i = 0; i < items; ++i) {
        const QString id = QString::number(880000000001LL + i);
        page += QStringLiteral("<dl class=\\\"item\\\" data-id=\\\"%1\\\"><dt class=\\\"photo\\\"><a href=\\\"http://"
                               "item.example/item.htm?id=%1&amp;rn=6c1f03aa\\\" target=\\\"_blank\\\"><img src=\\\""
                               "http://img.example/bao/uploaded/i1/T1abcdefghij_240x240.jpg\\\"></a></dt>"
                               "<dd class=\\\"detail\\\"><a class=\\\"item-name\\\" href=\\\"http://item.example/"
                               "item.htm?id=%1&amp;rn=6c1f03aa\\\" target=\\\"_blank\\\">大卖场宝贝第%2号 "
                               "<span class=\\\"red\\\">新款</span>纯棉T恤 &amp; 短袖</a><div class=\\\"attribute\\\">"
                               "<span class=\\\"c-price\\\">39.00</span><span class=\\\"sale-num\\\">12</span>"
                               "</div></dd></dl>\n")
                    .arg(id)
                    .arg(i + 1);
    }
    page += QStringLiteral("</div><!--hesper-end--><div class=\\\"pagination\\\"><span class=\\\"page-info\\\">1/53"
                           "</span></div>");
    return page;
}

QString SearchPage(int items)
{
    QString page;
    page.reserve(qsizetype(items) * 520);
    for (int i = 0; i < items; ++i) {
        page += QStringLiteral("<div class=\"item\" data-nid=\"%1\"><h3 class=\"item-title\">搜索店宝贝第%2号 "
                               "<span class=\"H\">保温杯</span> 不锈钢 500ml</h3><a class=\"item-link\" href=\""
                               "http://item.example/item.htm?id=%1\" target=\"_blank\">查看宝贝</a><div class=\""
                               "price\">29.00</div><div class=\"meta\">月销 12 笔 · 包邮 · 浙江 杭州 · "
                               "---------------------------------------------------------------------------"
                               "---------------------------------------------------------------------------"
                               "----------------------------------------------------------------</div></div>\n")
                    .arg(QString::number(890000000001LL + i))
                    .arg(i + 1);
    }
    return page;
}

// As the crawl reads its pages: each decoded into the buffer that the
// previous page's scan left free.
qsizetype ScanListPage(const QString &raw, const RulePage &rules)
{
    static QString page;
    PrepareListPage(raw, page);
    ListAreaScanner scanner(ChooseListArea(page, rules), rules);
    qsizetype found = 0;
    while (scanner.Next()) {
        if (scanner.Number().isEmpty())
            continue;
        found += CleanScannedTitle(scanner.ReadTitle(), rules.Slot(CrawlSlot::TitleRemovedFirst),
                                   rules.Slot(CrawlSlot::TitleRemovedSecond))
                     .size();
    }
    return found;
}

qsizetype ScanSearchPage(const QString &page, const RulePage &rules)
{
    SearchPageScanner scanner(page, rules);
    qsizetype found = 0;
    while (scanner.Next())
        found += CleanScannedTitle(scanner.Title(), rules.Slot(SearchSlot::TitleRemovedFirst),
                                   rules.Slot(SearchSlot::TitleRemovedSecond))
                     .size()
               + scanner.Number().size();
    return found;
}

void BM_ListPage(benchmark::State &state)
{
    const RulePage rules = ListRules(false);
    MeasureCold(state, ListPage(int(state.range(0)) * kItemsPerUnit),
                [&rules](const QString &page) { return ScanListPage(page, rules); });
}

void BM_ListPageHostile(benchmark::State &state)
{
    const RulePage rules = ListRules(true);
    MeasureCold(state, ListPage(int(state.range(0)) * kItemsPerUnit),
                [&rules](const QString &page) { return ScanListPage(page, rules); });
}

void BM_SearchPage(benchmark::State &state)
{
    const QString page = SearchPage(int(state.range(0)) * kItemsPerUnit);
    const RulePage rules = Rules<SearchSlot>(SearchRules::kSlots, {{SearchSlot::ItemMarker, "<h3 class=\"item-title\">"},
                                                                   {SearchSlot::TitleEnd, "</h3>"},
                                                                   {SearchSlot::NumberStart, "item.htm?id="},
                                                                   {SearchSlot::NumberEnd, "\""},
                                                                   {SearchSlot::TitleRemovedFirst, "<span class=\"H\">"},
                                                                   {SearchSlot::TitleRemovedSecond, "</span>"}});
    MeasureCold(state, page, [&rules](const QString &text) { return ScanSearchPage(text, rules); });
}

BENCHMARK(BM_ListPage)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageHostile)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPage)->Arg(1)->Arg(10)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool within = reporter.PrintRatios("scan", "1", "10", "10k items (ms)", "100k items (ms)", 12.0);
    benchmark::Shutdown();
    return within ? 0 : 1;
}
