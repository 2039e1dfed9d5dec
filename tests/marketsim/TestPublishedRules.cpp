/*
 * Starts one marketsim instance over the repository's rule folder for the whole suite, then
 * fetches rule pages and item, shop and search pages from it over HTTP. Each test parses a rule
 * page into numbered slots with slotsOf, applies those slots the way a client would, by string
 * search between markers and by replacements, and compares the result with what Catalog, ItemPages
 * and ApiGateway say the answer must be. SetUp stops any test whose shared instance failed to
 * start, and page checks status, content type and encoding on every rule page it returns.
 */
#include "ApiGateway.h"
#include "Catalog.h"
#include "GbkText.h"
#include "ItemPages.h"
#include "SimTestSupport.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

// The rule pages of the repository's rule set, served by marketsim the way
// the program fetches them, checked against the pages they are meant for.

namespace {

// Every rule-page path except the startup page is built on this folder below the rules host.
const QString kFolder = QStringLiteral("/soft/kavrel/velmora_rules_v1/");
const QString kDress = QStringLiteral("613194640673");    // main host
const QString kShoe = QStringLiteral("502683170511");     // mall
const QString kBedding = QStringLiteral("701356284501");  // every kind of description picture

// The numbered-value format: value "#" slot number "#" ...; a slot number
// may carry a line break around it.
QHash<int, QString> slotsOf(const QString &page)
{
    QHash<int, QString> slots_;
    // Splitting on '#' gives value, number, value, number and so on, read two at a time: a
    // trailing value with no number is dropped, a pair whose number does not parse is skipped, and
    // a repeated number keeps the later value. Example: "a#1#b#\n2\n#c" splits into a, 1, b,
    // \n2\n, c and gives {1: a, 2: b}, with c dropped.
    const QStringList parts = page.split(QLatin1Char('#'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        bool ok = false;
        const int number = parts.at(i + 1).trimmed().toInt(&ok);
        if (ok)
            slots_.insert(number, parts.at(i));
    }
    return slots_;
}

// Finds the anchor, then the first start after it, and returns the text up to the next end; any
// missing marker gives an empty string, which the tests also read as "this form does not fit this
// page". Example: text "A<x>[v]" with anchor "A", start "[" and end "]" gives "v".
QString extractMarked(const QString &text, const QString &anchor, const QString &start, const QString &end)
{
    qsizetype at = text.indexOf(anchor);
    if (at < 0)
        return QString();
    at = text.indexOf(start, at + anchor.size());
    if (at < 0)
        return QString();
    at += start.size();
    const qsizetype stop = text.indexOf(end, at);
    return stop < 0 ? QString() : text.mid(at, stop - at);
}

// The simulator is started once per suite, so its port and catalog are shared by all tests; sim is
// static, and SetUpTestSuite must have run before page or itemPage is called.
class PublishedRules : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sim = new SimInstance(QStringLiteral(MARKETSIM_RULES_DIR)); }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    // The ASSERT in SetUp ends each test at once when the simulator did not come up, instead of
    // failing on every fetch.
    void SetUp() override { ASSERT_TRUE(sim && sim->ok()); }

    // A rule page as text, after checking that it came as the program
    // expects: status 200, GBK (or plain ASCII).
    static QString page(const QString &pathAndQuery)
    {
        const FetchResult r = fetch(sim->url(HostRole::Rules, pathAndQuery));
        EXPECT_EQ(r.status, 200) << pathAndQuery.toStdString();
        EXPECT_EQ(r.contentType, QByteArray("text/html; charset=gbk")) << pathAndQuery.toStdString();
        // The body passes if it is pure ASCII or is not valid UTF-8, so a page left in UTF-8 with
        // any non-ASCII text fails here.
        EXPECT_TRUE(GbkText::isAscii(r.body) || !GbkText::isValidUtf8(r.body)) << pathAndQuery.toStdString();
        return GbkText::decode(r.body);
    }
    static QString itemPage(HostRole role, const QString &pathAndQuery, bool gbk = true)
    {
        const FetchResult r = fetch(sim->url(role, pathAndQuery));
        EXPECT_EQ(r.status, 200) << pathAndQuery.toStdString();
        // Item pages are decoded as GBK by default; the regional host's page is read as UTF-8 by
        // passing gbk as false.
        return gbk ? GbkText::decode(r.body) : QString::fromUtf8(r.body);
    }
    // The startup rule page parsed into slots; several tests take their markers from it.
    static QHash<int, QString> startup() { return slotsOf(page(QStringLiteral("/soft/kavrel/kavrel5.9.htm?12345"))); }

    // An inline static member, so the suite hooks and the helpers share one instance without a
    // definition outside the class.
    static inline SimInstance *sim = nullptr;
};

} // namespace

TEST_F(PublishedRules, FieldListNamesOneFieldPerColumn)
{
    const QString list = page(kFolder + QStringLiteral("copy_s3.asp?it=123456"));
    // The whole answer is the list: no line break or space anywhere.
    EXPECT_FALSE(list.contains(QLatin1Char('\n')) || list.contains(QLatin1Char('\r')) || list.contains(QLatin1Char(' ')));
    const QStringList fields = list.split(QLatin1Char(','));
    // Exactly 46 distinct, non-empty names, starting with title; the column numbers below index
    // into this order, so a reordered list breaks those checks.
    ASSERT_EQ(fields.size(), 46) << list.toStdString();
    EXPECT_EQ(fields.first(), QStringLiteral("title"));
    EXPECT_EQ(QSet<QString>(fields.begin(), fields.end()).size(), 46);
    for (const QString &field : fields) {
        EXPECT_FALSE(field.isEmpty());
        // Asked for on their own; in the list they would change how the
        // answer is read.
        for (const char *own : {"desc", "item_img", "prop_img"})
            EXPECT_FALSE(field.contains(QLatin1String(own))) << field.toStdString();
    }

    // Against the gateway: the columns the program fills itself get
    // nothing; the others get the item's values.
    const Catalog &catalog = sim->sim().catalog();
    ApiGateway gateway(catalog);
    // The gateway is asked for all 46 fields of the bedding item; answer returns a field's text
    // between <field> and </field>, or nothing when either tag is missing.
    const QString xml = QString::fromUtf8(gateway.itemXml(*catalog.item(kBedding), fields, sim->port()));
    const auto answer = [&xml](const QString &field) {
        const QString open = QLatin1Char('<') + field + QLatin1Char('>');
        const qsizetype a = xml.indexOf(open);
        const qsizetype b = xml.indexOf(QStringLiteral("</") + field + QLatin1Char('>'));
        return a < 0 || b < 0 ? std::optional<QString>() : std::optional<QString>(xml.mid(a + open.size(), b - a - open.size()));
    };
    // Absent rather than empty: answer gives no value only when a field's tags are missing
    // altogether.
    for (int column : {15, 16, 20, 21, 22, 23, 24, 25, 26, 28, 29, 32, 33, 34, 36, 38, 42})
        EXPECT_FALSE(answer(fields.at(column)).has_value()) << column << " " << fields.at(column).toStdString();
    const struct {
        int column;
        const char *value;
    } expected[] = {
        {0, "锦绣全棉四件套,纯棉斜纹床单被套·1.8m床"},
        {1, "50008779"},
        {2, "1418055301"},
        {3, "new"},
        {6, "fixed"},
        {7, "299.00"},
        {9, "90"},
        {10, "14"},
        {11, "buyer"},
        {12, "12.00"},
        {13, "22.00"},
        {14, "12.00"},
        {17, "true"},
        {18, "true"},
        {19, "false"},
        {27, "20000:3910001;20021:3224386;13021751:770135601;1627207:28320;1627207:28332;1627207:28338;"
             "122508275:3267001;122508275:3267002"},
        {31, "false"},
        {35, "0"},
        {39, "13021751"},
        {40, "JX-2026-01"},
        {41, "JX-2026-01"},
        {45, "701356284501"},
    };
    // Columns 4, 5, 8, 30, 37, 43 and 44 are in neither list and are not checked here.
    for (const auto &e : expected)
        EXPECT_EQ(answer(fields.at(e.column)), std::optional<QString>(QString::fromUtf8(e.value))) << e.column;
}

TEST_F(PublishedRules, PictureHostMarkIsInMarketplacePicturesOnly)
{
    // The copy_s6 answer is the bare picture-host address, the sim URL with an empty path, and the
    // tests below call it the mark.
    const QString mark = page(kFolder + QStringLiteral("copy_s6.asp?it=654321"));
    EXPECT_EQ(mark, sim->url(HostRole::Picture, QString()));

    const QString description = ItemPages::descriptionHtml(*sim->sim().catalog().item(kBedding), sim->port());
    // Every address in the description: marketplace pictures carry the mark,
    // the other host's picture and the item link do not.
    int marked = 0;
    for (const QString &quote : description.split(QLatin1Char('"'))) {
        if (!quote.startsWith(QLatin1String("http://")))
            continue;
        const bool picture = quote.contains(QLatin1String("/img/"));
        const bool other = quote.startsWith(sim->url(HostRole::Regional, QString()));
        // An address must hold the mark exactly when it is an /img/ picture that is not on the
        // regional host.
        EXPECT_EQ(quote.contains(mark), picture && !other) << quote.toStdString();
        marked += quote.contains(mark);
    }
    // Counting the marked addresses keeps the loop from passing when it found no quoted address at
    // all.
    EXPECT_EQ(marked, 4);
    // The item page's pictures carry it too.
    const QString market = itemPage(HostRole::Market, QStringLiteral("/item.htm?id=") + kDress);
    EXPECT_TRUE(market.contains(QStringLiteral("src=\"") + mark + QStringLiteral("/img/i613194640673_1.jpg_50x50.jpg\"")));
}

TEST_F(PublishedRules, ExportRulesFindTheDescriptionAddress)
{
    // Slot 100 holds the rule set's own name, and every slot number must lie in 0 to 100.
    const QString text = page(kFolder + QStringLiteral("copy_zzcsv60.htm?t=178814221"));
    const QHash<int, QString> rules = slotsOf(text);
    EXPECT_EQ(rules.value(100), QStringLiteral("zzcsv"));
    for (int slot : rules.keys())
        EXPECT_TRUE(slot >= 0 && slot <= 100) << slot;
    const QHash<int, QString> start = startup();

    // Each form pairs a page with its anchor, begin and end markers and an optional find and
    // replace applied to the cut text: the main host uses export slots 19 to 23, the mall slots 26
    // to 30, and the regional page startup slots 39 to 41 with no replacement.
    const struct {
        const char *what;
        QString page;
        QString anchor, begin, end, find, replace;
        QString item;
    } forms[] = {
        {"main host", itemPage(HostRole::Market, QStringLiteral("/item.htm?id=") + kDress), rules.value(19),
         rules.value(20), rules.value(21), rules.value(22), rules.value(23), kDress},
        {"mall", itemPage(HostRole::Mall, QStringLiteral("/item.htm?id=") + kShoe), rules.value(26), rules.value(27),
         rules.value(28), rules.value(29), rules.value(30), kShoe},
        {"regional", itemPage(HostRole::Regional, QStringLiteral("/item/") + kBedding + QStringLiteral(".htm"), false),
         start.value(39), start.value(40), start.value(41), QString(), QString(), kBedding},
    };
    for (const auto &f : forms) {
        SCOPED_TRACE(f.what);
        QString address = extractMarked(f.page, f.anchor, f.begin, f.end);
        // An empty find leaves the cut address as it is.
        if (!f.find.isEmpty())
            address.replace(f.find, f.replace);
        // Whichever markers are used, the address must equal the one ItemPages builds for that
        // item and port.
        EXPECT_EQ(address, ItemPages::descriptionAddress(f.item, sim->port()));
    }
    // Each form is found in its own page only, so the first form that finds
    // an address is the right one.
    EXPECT_EQ(extractMarked(forms[1].page, forms[0].anchor, forms[0].begin, forms[0].end), QString());
    EXPECT_EQ(extractMarked(forms[2].page, forms[0].anchor, forms[0].begin, forms[0].end), QString());
    EXPECT_EQ(extractMarked(forms[2].page, forms[1].anchor, forms[1].begin, forms[1].end), QString());
}

TEST_F(PublishedRules, StartupMarkersFitTheDescriptions)
{
    const QHash<int, QString> start = startup();
    // Untouched by the export's additions.
    EXPECT_EQ(start.value(35), QStringLiteral("9"));
    EXPECT_EQ(start.value(1), QStringLiteral("veauorl_rmles_v1"));
    EXPECT_EQ(start.value(29), QStringLiteral(">"));
    EXPECT_EQ(start.value(30), QStringLiteral("src=\""));
    EXPECT_EQ(start.value(31), QStringLiteral("\""));
    EXPECT_EQ(start.value(32), QStringLiteral("background=\""));
    EXPECT_EQ(start.value(33), QStringLiteral("\""));
    // Slot 36 is the link marker, used further down to find the item link.
    EXPECT_TRUE(start.value(36).contains(QLatin1String("item.htm")));

    // The description address answers a script that the wrapper slots and
    // the backslash rules turn back into the description.
    const CatalogItem &item = *sim->sim().catalog().item(kBedding);
    // Line breaks, tabs and pairs of spaces go first, so a run of three spaces leaves one; then
    // the text of slots 42 and 43 is removed, slot 44 becomes slot 45, and the backslash escapes
    // around tags are dropped. The result must equal the description HTML exactly.
    QString script = GbkText::decode(fetch(ItemPages::descriptionAddress(kBedding, sim->port())).body);
    script.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('\t'));
    script.remove(QStringLiteral("  "));
    script.remove(start.value(42));
    script.remove(start.value(43));
    script.replace(start.value(44), start.value(45));
    script.replace(QStringLiteral("> \\"), QStringLiteral(">")).replace(QStringLiteral("\\<"), QStringLiteral("<"));
    const QString html = ItemPages::descriptionHtml(item, sim->port());
    EXPECT_EQ(script, html);

    // Picture tags and background references give every description picture.
    QStringList found;
    // Each <img tag is taken up to slot 29 (>), and its address is the text after slot 30 (src=")
    // up to slot 31 ("); tags without src add nothing.
    for (qsizetype at = html.indexOf(QLatin1String("<img")); at >= 0; at = html.indexOf(QLatin1String("<img"), at + 4)) {
        const qsizetype tagEnd = html.indexOf(start.value(29), at);
        ASSERT_GE(tagEnd, 0);
        const QString tag = html.mid(at, tagEnd - at);
        const qsizetype src = tag.indexOf(start.value(30));
        if (src >= 0)
            found << tag.mid(src + start.value(30).size()).section(start.value(31), 0, 0);
    }
    // Only the first background reference is read.
    const qsizetype bg = html.indexOf(start.value(32));
    ASSERT_GE(bg, 0);
    found << html.mid(bg + start.value(32).size()).section(start.value(33), 0, 0);
    // removeDuplicates keeps first occurrences, so the expected list is in the order the pictures
    // first appear, with the background last.
    found.removeDuplicates();
    const QString pictures = sim->url(HostRole::Picture, QStringLiteral("/img/"));
    EXPECT_EQ(found, (QStringList{pictures + QStringLiteral("d701356284501_1.jpg"),
                                  pictures + QStringLiteral("d701356284501_2.png"),
                                  sim->url(HostRole::Regional, QStringLiteral("/img/o701356284501_1.jpg")),
                                  pictures + QStringLiteral("d701356284501_bg.jpg")}));

    // The item link holds the link marker; nothing else does.
    EXPECT_EQ(html.count(start.value(36)), 1);
    // The link is the market host address followed directly by the marker text.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"") + sim->url(HostRole::Market, start.value(36))));

    // The page-mode credentials page is ours and carries its sign.
    ASSERT_TRUE(start.value(46).startsWith(sim->url(HostRole::Rules, QStringLiteral("/soft/"))));
    // Slot 46 is a full address on this server's rules host and must answer 200 with text holding
    // "app" and a "#".
    const FetchResult credentials = fetch(start.value(46));
    EXPECT_EQ(credentials.status, 200);
    const QString text = GbkText::decode(credentials.body).trimmed();
    EXPECT_TRUE(text.contains(QLatin1String("app")) && text.contains(QLatin1Char('#')));
}

namespace {

// One list entry as the rules see it, an item number and a title; an empty title stands for an
// entry whose title the page leaves out.
struct Listed {
    QString id;
    QString title;
    bool operator==(const Listed &other) const { return id == other.id && title == other.title; }
};

// gtest finds PrintTo by argument lookup in this namespace, so failed comparisons of Listed lists
// print id and quoted title instead of raw bytes.
void PrintTo(const Listed &listed, std::ostream *out)
{
    *out << listed.id.toStdString() << " \"" << listed.title.toStdString() << '"';
}

// The text after `start` up to `end`, both found from `from` on.
QString between(const QString &text, const QString &start, const QString &end, qsizetype from = 0)
{
    // An empty result comes from a missing start, a missing end, or the two being adjacent, and
    // callers cannot tell these apart. Example: between("a[b]c", "[", "]") is "b".
    const qsizetype at = text.indexOf(start, from);
    if (at < 0)
        return QString();
    const qsizetype stop = text.indexOf(end, at + start.size());
    return stop < 0 ? QString() : text.mid(at + start.size(), stop - at - start.size());
}

// A list page cut with the crawl rule page's slots, by plain string search:
// the area of whichever layout the page has, its entries' item numbers and
// titles, and the page count.
struct CutList {
    QList<Listed> items;
    QString pages;
};

// Three layouts, each given as area start and end, entry separator and title anchor, start and end
// slots; the entries of every layout whose area is found are appended in layout order.
CutList cutList(const QString &page, const QHash<int, QString> &r)
{
    const struct {
        int areaStart, areaEnd, entry, titleAnchor, titleStart, titleEnd;
    } layouts[] = {{8, 9, 10, 17, 18, 19}, {14, 15, 16, 17, 18, 19}, {22, 23, 24, 27, 25, 26}};
    CutList cut;
    for (const auto &layout : layouts) {
        const QString area = between(page, r.value(layout.areaStart), r.value(layout.areaEnd));
        if (area.isEmpty())
            continue;
        // The first piece is the text before the first entry marker and is skipped.
        const QStringList entries = area.split(r.value(layout.entry));
        for (qsizetype i = 1; i < entries.size(); ++i) {
            const QString &entry = entries.at(i);
            // The item number lies between slots 11 and 12 and is cut at slot 13; when slot 13 is
            // absent indexOf gives -1, and left(-1) keeps the whole string.
            QString id = between(entry, r.value(11), r.value(12));
            id = id.left(id.indexOf(r.value(13)));
            QString title = between(entry, r.value(layout.titleStart), r.value(layout.titleEnd),
                                    entry.indexOf(r.value(layout.titleAnchor)));
            // The text of slots 20 and 21 is removed from every title.
            title.remove(r.value(20)).remove(r.value(21));
            cut.items.append({id, title});
        }
    }
    // The page count follows slot 5 inside the area from slot 4 to slot 6; when that area is
    // missing it is read between slots 29 and 30, searched from slot 28.
    const QString info = between(page, r.value(4), r.value(6));
    cut.pages = info.isEmpty() ? between(page, r.value(29), r.value(30), page.indexOf(r.value(28)))
                               : info.mid(info.indexOf(r.value(5)) + r.value(5).size());
    return cut;
}

} // namespace

TEST_F(PublishedRules, CrawlRulesCutTheShopLists)
{
    const QHash<int, QString> r = slotsOf(page(kFolder + QStringLiteral("copy_fwz39.htm?t=123748121")));
    EXPECT_EQ(r.value(90), QStringLiteral("找网址参数"));
    QList<int> numbers = r.keys();
    std::sort(numbers.begin(), numbers.end());
    // Slots 0, 2 to 45 and 90 only, so slot 1 must be absent.
    QList<int> expectedNumbers = {0};
    for (int slot = 2; slot <= 45; ++slot)
        expectedNumbers << slot;
    expectedNumbers << 90;
    EXPECT_EQ(numbers, expectedNumbers);
    EXPECT_EQ(r.value(0), QStringLiteral("{tburl}/search.htm?search=y"));
    EXPECT_EQ(r.value(7), QStringLiteral("&pageNo="));

    const Catalog &catalog = sim->sim().catalog();
    const auto shopBase = [&](const QString &shopId) {
        return SimHosts::shopBaseUrl(int(catalog.shopIndex(shopId)), sim->port());
    };
    const auto listed = [&](const QString &shopId, qsizetype from, qsizetype count) {
        QList<Listed> out;
        for (const CatalogItem *item : catalog.itemsOfShop(shopId).mid(from, count))
            out.append({item->id, item->listTitle ? item->title : QString()});
        return out;
    };

    // The whole-shop address of slot 0, then the pages after it (slot 7).
    const QString dressList = r.value(0).replace(QStringLiteral("{tburl}"), shopBase(QStringLiteral("2207316548")));
    // 25 items in pages of 10 give 10, 10 and 5, and the last page repeats the first item, hence
    // mid(20) plus mid(0, 1).
    const QList<Listed> dresses = listed(QStringLiteral("2207316548"), 0, 25);
    // Each case gives an address, request headers, whether the answer is script text with escaped
    // quotes, the entries cutList must find, and the page count. Async page 3 at 8 per page starts
    // at item 16, and generated page 52 at 40 per page starts at (52 - 1) × 40 = 2040 of 53 pages.
    const struct {
        const char *what;
        QString address;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool script;
        QList<Listed> expected;
        QString pages;
    } cases[] = {
        {"grid", dressList, {}, false, dresses.mid(0, 10), QStringLiteral("3")},
        {"items layout on page 2", dressList + r.value(7) + QStringLiteral("2"), {}, false, dresses.mid(10, 10),
         QStringLiteral("3")},
        {"last page with the first item again", dressList + r.value(7) + QStringLiteral("3"), {}, false,
         dresses.mid(20) + dresses.mid(0, 1), QStringLiteral("3")},
        {"async list", shopBase(QStringLiteral("1773069425")) + QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&search=y")
                           + r.value(7) + QStringLiteral("3"),
         {}, true, listed(QStringLiteral("1773069425"), 16, 8), QStringLiteral("3")},
        {"items layout, two titles left out", shopBase(QStringLiteral("3150248807")) + QStringLiteral("/search.htm?search=y"),
         {{"Cookie", "sim_login=1"}}, false, listed(QStringLiteral("3150248807"), 0, 12), QStringLiteral("3")},
        {"items layout, page 2", shopBase(QStringLiteral("3150248807")) + QStringLiteral("/search.htm?search=y&pageNo=2"),
         {{"Cookie", "sim_login=1"}}, false, listed(QStringLiteral("3150248807"), 12, 12), QStringLiteral("3")},
        {"generated shop", shopBase(QStringLiteral("5500000001")) + QStringLiteral("/search.htm?search=y&pageNo=52"), {},
         false, listed(QStringLiteral("5500000001"), 2040, 40), QStringLiteral("53")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FetchResult fetched = fetch(c.address, c.headers);
        ASSERT_EQ(fetched.status, 200);
        QString text = GbkText::decode(fetched.body);
        // The async answer is script text with \" escapes; unescaping them lets the same
        // quote-based markers match.
        if (c.script)
            text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        const CutList cut = cutList(text, r);
        EXPECT_EQ(cut.items, c.expected);
        EXPECT_EQ(cut.pages, c.pages);
    }
    // One item without its title on each of those two pages.
    int untitled = 0;
    // Cases 4 and 5 together cover that shop's first 24 items.
    for (const Listed &item : cases[4].expected + cases[5].expected)
        untitled += item.title.isEmpty();
    EXPECT_EQ(untitled, 2);

    // The home page gives the seller nick; the async shop's list page names
    // its list.
    const QString home = GbkText::decode(fetch(shopBase(QStringLiteral("4180553927")) + QStringLiteral("/")).body);
    // The nick lies between slots 32 and 33, searched from slot 31 on the shop's home page.
    EXPECT_EQ(between(home, r.value(32), r.value(33), home.indexOf(r.value(31))), QStringLiteral("锦绣家纺小铺"));
    // The category page address is the shop base, slot 34, the category number and slot 35.
    const QString frame = GbkText::decode(
        fetch(shopBase(QStringLiteral("1773069425")) + QStringLiteral("/") + r.value(34) + QStringLiteral("1385520103")
              + r.value(35) + QStringLiteral("?search=y"))
            .body);
    // The list name between slots 44 and 45, searched from slot 43, must hold slot 36 followed by
    // the category number.
    const QString named = between(frame, r.value(44), r.value(45), frame.indexOf(r.value(43)));
    EXPECT_TRUE(named.contains(r.value(36) + QStringLiteral("1385520103"))) << named.toStdString();
}

TEST_F(PublishedRules, SearchRulesReadTheShopSearch)
{
    const QHash<int, QString> r = slotsOf(page(kFolder + QStringLiteral("copy_fdp49.htm?t=5")));
    EXPECT_EQ(r.value(99), QStringLiteral("copy_fdp"));
    QList<int> numbers = r.keys();
    std::sort(numbers.begin(), numbers.end());
    // Slots 1 to 11 and 99 only.
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 99}));
    EXPECT_EQ(r.value(2), QStringLiteral("20"));
    const int step = r.value(3).toInt();
    EXPECT_EQ(step, 48);
    // The placeholder named this server's main host.
    ASSERT_TRUE(r.value(1).startsWith(sim->url(HostRole::Market, QStringLiteral("/search?app=shopsearch&nick={zg}&s={n}&"))))
        << r.value(1).toStdString();

    // Fills {zg} with the nick percent-encoded as UTF-8 and {n} with the offset, then visits every
    // occurrence of slot 4: the title lies between slots 4 and 5 with slots 8 and 9 removed, and
    // the item number between slots 6 and 7, both searched from that occurrence.
    const auto search = [&](const QString &nick, int offset) {
        QString address = r.value(1);
        address.replace(QStringLiteral("{zg}"), QString::fromLatin1(QUrl::toPercentEncoding(nick)));
        address.replace(QStringLiteral("{n}"), QString::number(offset));
        const QString text = GbkText::decode(fetch(address).body);
        QList<Listed> found;
        for (qsizetype at = text.indexOf(r.value(4)); at >= 0; at = text.indexOf(r.value(4), at + 1)) {
            QString title = between(text, r.value(4), r.value(5), at);
            title.remove(r.value(8)).remove(r.value(9));
            found.append({between(text, r.value(6), r.value(7), at), title});
        }
        return found;
    };
    const Catalog &catalog = sim->sim().catalog();
    const auto expected = [&](const QString &shopId, qsizetype from, qsizetype count) {
        QList<Listed> out;
        for (const CatalogItem *item : catalog.itemsOfShop(shopId).mid(from, count))
            out.append({item->id, item->title});
        return out;
    };
    EXPECT_EQ(search(QStringLiteral("搜索测试店铺"), 0), expected(QStringLiteral("5600000001"), 0, 48));
    // Offset 4 × 48 = 192 must give the catalog's items 192 to 199, and offset 240 must give
    // nothing.
    EXPECT_EQ(search(QStringLiteral("搜索测试店铺"), 4 * step), expected(QStringLiteral("5600000001"), 192, 8));
    EXPECT_TRUE(search(QStringLiteral("搜索测试店铺"), 5 * step).isEmpty());
    // A shop with three items fits into the first result page.
    EXPECT_EQ(search(QStringLiteral("锦绣家纺小铺"), 0), expected(QStringLiteral("4180553927"), 0, 3));

    // The shop categories of an item page: the page is cut at its last "#"
    // first.
    const struct {
        HostRole role;
        QString item;
    } pages[] = {
        {HostRole::Market, kDress},
        {HostRole::Mall, kShoe},
        {HostRole::Market, QStringLiteral("890000000002")},
        {HostRole::Market, QStringLiteral("589264436298")},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.item.toStdString());
        QString text = itemPage(p.role, QStringLiteral("/item.htm?id=") + p.item);
        ASSERT_GE(text.lastIndexOf(QLatin1Char('#')), 0);
        text.truncate(text.lastIndexOf(QLatin1Char('#')));
        // The categories between slots 10 and 11 must equal the catalog's list joined by commas,
        // and must not be empty.
        EXPECT_EQ(between(text, r.value(10), r.value(11)), catalog.item(p.item)->shopCategories.join(QLatin1Char(',')));
        EXPECT_FALSE(between(text, r.value(10), r.value(11)).isEmpty());
    }
}
