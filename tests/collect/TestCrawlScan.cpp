#include "collect/CrawlRules.h"
#include "collect/CrawlScan.h"
#include "collect/SearchRules.h"
#include "core/TextHelpers.h"


#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace velmora;

namespace {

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

// Layout markers close to what the published rule page says.
RulePage ListRules()
{
    return Rules<CrawlSlot>(CrawlRules::kSlots,
                            {{CrawlSlot::Layout1AreaStart, "<grid>"}, {CrawlSlot::Layout1AreaEnd, "</grid>"},
                             {CrawlSlot::Layout1ItemMarker, "<dl"}, {CrawlSlot::Layout2AreaStart, "<ul>"},
                             {CrawlSlot::Layout2AreaEnd, "</ul>"}, {CrawlSlot::Layout2ItemMarker, "<li"},
                             {CrawlSlot::Layout3AreaStart, "<items>"}, {CrawlSlot::Layout3AreaEnd, "</items>"},
                             {CrawlSlot::Layout3ItemMarker, "<box"}, {CrawlSlot::ItemNumberStart, "id="},
                             {CrawlSlot::ItemNumberEnd, "\""}, {CrawlSlot::ItemNumberCut, "&"},
                             {CrawlSlot::TitleAnchor, "name"}, {CrawlSlot::TitleStart, ">"},
                             {CrawlSlot::TitleEnd, "</a>"}, {CrawlSlot::Layout3TitleAnchor, "title"},
                             {CrawlSlot::Layout3TitleStart, ">"}, {CrawlSlot::Layout3TitleEnd, "</b>"},
                             {CrawlSlot::TitleRemovedFirst, "<em>"}, {CrawlSlot::TitleRemovedSecond, "</em>"}});
}

// Every candidate of a page as "number|title" (titles read for each one).
QStringList ScanList(const QString &page, const RulePage &rules)
{
    ListAreaScanner scanner(ChooseListArea(page, rules), rules);
    QStringList found;
    while (scanner.Next()) {
        const QString number = scanner.Number();
        found << number + QLatin1Char('|') + scanner.ReadTitle();
    }
    return found;
}

} // namespace

TEST(CrawlScan, ListLayoutsAndCandidates)
{
    const RulePage rules = ListRules();
    const struct {
        const char *page;
        ListLayout layout;
        QStringList found;
    } cases[] = {
        {"<grid><dl id=11\"><a name=\"x\">Dress</a></dl><dl id=22&rn=ab\"><a name>Coat</a></grid>", ListLayout::Grid,
         {"11|Dress", "22|Coat"}},
        // Layout 2 only when layout 1's area is blank; its titles use the same markers.
        {"<grid> </grid><ul><li id=33\" name>Shoe</a></ul>", ListLayout::List, {"33|Shoe"}},
        // Layout 3 has its own title markers.
        {"<items><box id=44\"><i title>Cup</b></box></items><ul></ul>", ListLayout::Items, {"44|Cup"}},
        // A number without its end marker, or no number even after the cut,
        // is no candidate; a title whose marker is missing is empty.
        {"<grid><dl id=x1\"><dl id=12\" no title</grid>", ListLayout::Grid, {"|", "12|"}},
        {"<grid><dl id=55</grid>", ListLayout::Grid, {"|"}},
        // The cut only helps a number that is not one already; " 66 " reads as 66.
        {"<grid><dl id= 66 \"name>T</a></grid>", ListLayout::Grid, {"66|T"}},
        // No area at all: layout 3 with an empty area, nothing found.
        {"<html>nothing here</html>", ListLayout::Items, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        const QString page = QString::fromUtf8(c.page);
        EXPECT_EQ(ChooseListArea(page, rules).layout, c.layout);
        EXPECT_EQ(ScanList(page, rules), c.found);
    }
}

TEST(CrawlScan, ItemNumbersAreRunsOfDigitsAboveZero)
{
    const struct {
        const char *text;
        const char *number; // empty: no item number
    } cases[] = {
        {"7", "7"},       {"007", "7"},   {" 12 ", "12"}, {"10", "10"},  {"0", ""},     {"000", ""},
        {"-0", ""},       {"-5", ""},     {"+7", ""},     {"1.5", ""},   {"7.", ""},    {".5", ""},
        {"", ""},         {"  ", ""},     {"1 2", ""},    {"\t5", ""},  {"１２", ""},   {"1e5", ""},
        {"0x1F", ""},     {"12345678901234567890", "12345678901234567890"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CanonicalItemNumber(QString::fromUtf8(c.text)), QString::fromUtf8(c.number)) << c.text;
    // Longer than any item number: none, however many digits.
    EXPECT_EQ(CanonicalItemNumber(QString(kMaxItemNumber + 1, QLatin1Char('1'))), QString());

    // On a list page: signs, points and zero name no item, and the cut helps
    // only where the text before it is an item number.
    const RulePage rules = ListRules();
    EXPECT_EQ(ScanList(QStringLiteral("<grid><dl id=-5\"<dl id=+7\"<dl id=1.5\"<dl id=7.\"<dl id=0\"<dl id=-0\""
                                      "<dl id=007\"<dl id=0&rn=1\"<dl id=08&x\"</grid>"),
                       rules),
              QStringList({QStringLiteral("|"), QStringLiteral("|"), QStringLiteral("|"), QStringLiteral("|"),
                           QStringLiteral("|"), QStringLiteral("|"), QStringLiteral("7|"), QStringLiteral("|"),
                           QStringLiteral("8|")}));
}

TEST(CrawlScan, TitleMarkersMoveTheScanOn)
{
    const RulePage rules = ListRules();
    const QString page = QStringLiteral("<grid><dl id=1\" x name>A<dl id=2\" name>B</a></grid>");
    // Reading a title moves the scan past its anchor and start, but not past
    // its end: the second item marker inside the first title still counts.
    EXPECT_EQ(ScanList(page, rules), QStringList({QStringLiteral("1|A<dl id=2\" name>B"), QStringLiteral("2|B")}));
    // A title anchor read past the next item swallows that item.
    EXPECT_EQ(ScanList(QStringLiteral("<grid><dl id=1\"<dl id=2\" name>B</a></grid>"), rules),
              QStringList{QStringLiteral("1|B")});
    // Without reading titles (overflow candidates) the same area gives both.
    ListAreaScanner scanner(ChooseListArea(QStringLiteral("<grid><dl id=1\"<dl id=2\" name>B</a></grid>"), rules),
                            rules);
    QStringList numbers;
    while (scanner.Next())
        numbers << scanner.Number();
    EXPECT_EQ(numbers, QStringList({QStringLiteral("1"), QStringLiteral("2")}));
}

TEST(CrawlScan, EmptyMarkersEndTheScan)
{
    const QString page = QStringLiteral("<grid>abc id=1\"</grid>");
    // Every slot empty: the empty layout 3 area of a page is the whole page
    // between two empty markers, which TextBetween gives as empty.
    const RulePage empty = Rules<CrawlSlot>(CrawlRules::kSlots, {});
    EXPECT_TRUE(ScanList(page, empty).isEmpty());
    // An empty item marker and empty number markers consume nothing; the
    // scan still ends, after at most one pass per character.
    const RulePage consumeNothing = Rules<CrawlSlot>(
        CrawlRules::kSlots, {{CrawlSlot::Layout1AreaStart, "<grid>"}, {CrawlSlot::Layout1AreaEnd, "</grid>"}});
    const QStringList found = ScanList(page, consumeNothing);
    EXPECT_LE(found.size(), page.size());
    EXPECT_GE(found.size(), 1);
    // A number marker without an end: every candidate is dropped, and the
    // scan ends.
    const RulePage noEnd = Rules<CrawlSlot>(CrawlRules::kSlots, {{CrawlSlot::Layout1AreaStart, "<grid>"},
                                                                 {CrawlSlot::Layout1AreaEnd, "</grid>"},
                                                                 {CrawlSlot::ItemNumberStart, "id="},
                                                                 {CrawlSlot::ItemNumberEnd, "@"}});
    for (const QString &candidate : ScanList(page, noEnd))
        EXPECT_EQ(candidate, QStringLiteral("|"));
}

TEST(CrawlScan, SearchResults)
{
    const RulePage rules = Rules<SearchSlot>(SearchRules::kSlots, {{SearchSlot::ItemMarker, "<h3>"},
                                                                   {SearchSlot::TitleEnd, "</h3>"},
                                                                   {SearchSlot::NumberStart, "id="},
                                                                   {SearchSlot::NumberEnd, "\""}});
    const struct {
        const char *page;
        QStringList found; // "number|title"
    } cases[] = {
        {"<h3>Cup</h3><a href=\"/item.htm?id=7\"> <h3>Pot</h3><a id=8\">", {"7|Cup", "8|Pot"}},
        // Without the number marker the candidate keeps the number before it.
        {"<h3>Cup</h3>id=7\" <h3>Lid</h3>", {"7|Cup", "7|Lid"}},
        // A missing title end gives an empty title; a missing number end an empty number.
        {"<h3>Cup id=9 ", {"|"}},
        {"no results", {}},
    };
    for (const auto &c : cases) {
        SearchPageScanner scanner(QString::fromUtf8(c.page), rules);
        QStringList found;
        while (scanner.Next())
            found << scanner.Number() + QLatin1Char('|') + scanner.Title();
        EXPECT_EQ(found, c.found) << c.page;
    }
    // An empty item marker consumes nothing by itself: the scan still ends.
    SearchPageScanner empty(QStringLiteral("abc"), Rules<SearchSlot>(SearchRules::kSlots, {}));
    int passes = 0;
    while (empty.Next())
        ++passes;
    EXPECT_EQ(passes, 3);
}

TEST(CrawlScan, TitlesAndPreparedPages)
{
    EXPECT_EQ(CleanScannedTitle(QStringLiteral("<em>新款</em>  连衣裙 &amp; 外套"), QStringLiteral("<em>"),
                                QStringLiteral("</em>")),
              QStringLiteral("新款连衣裙 & 外套"));
    // Three spaces keep one; empty removal texts remove nothing.
    EXPECT_EQ(CleanScannedTitle(QStringLiteral("a   b"), QString(), QString()), QStringLiteral("a b"));
    EXPECT_EQ(PrepareListPage(QStringLiteral("<div class=\\\"x\\\">a&amp;b</div>")),
              QStringLiteral("<div class=\"x\">a&b</div>"));
}

// The page reads as if every \" were first turned into a quote and the
// entities decoded afterwards, whatever the buffer held before.
TEST(CrawlScan, PreparedPageReadsLikeUnescapingThenDecoding)
{
    const QString cases[] = {
        QStringLiteral("\\\\\"x\\\""),     // \\" : the second backslash escapes the quote
        QStringLiteral("\\&quot;"),         // an entity quote after a backslash stays escaped-looking
        QStringLiteral("&amp\\\";lt;"),      // no entity across a removed backslash
        QStringLiteral("a\\/b\\\\/c"),       // \/ is a slash either way
        QStringLiteral("&amp;quot;\\\"&lt;"),
        QStringLiteral("\\"),
        QStringLiteral("tail\\\""),
        QString(),
    };
    QString buffer = QString(1000, u'z'); // a longer page before
    for (const QString &raw : cases) {
        const QString expected = DecodeEntities(QString(raw).replace(QStringLiteral("\\\""), QStringLiteral("\"")));
        EXPECT_EQ(PrepareListPage(raw), expected) << raw.toStdString();
        PrepareListPage(raw, buffer);
        EXPECT_EQ(buffer, expected) << raw.toStdString();
    }
}

TEST(MarkerCursor, AnswersLikeFindMarker)
{
    const QString text = QStringLiteral("ab ab  ab");
    for (const QString &marker : {QStringLiteral("ab"), QStringLiteral(" "), QString(), QStringLiteral("x")}) {
        MarkerCursor cursor(text, marker);
        for (qsizetype from = 0; from <= text.size() + 1; ++from)
            EXPECT_EQ(cursor.Find(from), FindMarker(text, marker, from)) << marker.toStdString() << from;
    }
}
