#include "ApiGateway.h"
#include "Catalog.h"
#include "GbkText.h"
#include "ItemPages.h"
#include "SimTestSupport.h"

#include <QHash>
#include <QSet>

#include <optional>

#include <gtest/gtest.h>

// The rule pages of the repository's rule set, served by marketsim the way
// the program fetches them, checked against the pages they are meant for.

namespace {

const QString kFolder = QStringLiteral("/soft/kavrel/velmora_rules_v1/");
const QString kDress = QStringLiteral("613194640673");    // main host
const QString kShoe = QStringLiteral("502683170511");     // mall
const QString kBedding = QStringLiteral("701356284501");  // every kind of description picture

// The numbered-value format: value "#" slot number "#" ...; a slot number
// may carry a line break around it.
QHash<int, QString> slotsOf(const QString &page)
{
    QHash<int, QString> slots_;
    const QStringList parts = page.split(QLatin1Char('#'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        bool ok = false;
        const int number = parts.at(i + 1).trimmed().toInt(&ok);
        if (ok)
            slots_.insert(number, parts.at(i));
    }
    return slots_;
}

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

class PublishedRules : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sim = new SimInstance(QStringLiteral(MARKETSIM_RULES_DIR)); }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim && sim->ok()); }

    // A rule page as text, after checking that it came as the program
    // expects: status 200, GBK (or plain ASCII).
    static QString page(const QString &pathAndQuery)
    {
        const FetchResult r = fetch(sim->url(HostRole::Rules, pathAndQuery));
        EXPECT_EQ(r.status, 200) << pathAndQuery.toStdString();
        EXPECT_EQ(r.contentType, QByteArray("text/html; charset=gbk")) << pathAndQuery.toStdString();
        EXPECT_TRUE(GbkText::isAscii(r.body) || !GbkText::isValidUtf8(r.body)) << pathAndQuery.toStdString();
        return GbkText::decode(r.body);
    }
    static QString itemPage(HostRole role, const QString &pathAndQuery, bool gbk = true)
    {
        const FetchResult r = fetch(sim->url(role, pathAndQuery));
        EXPECT_EQ(r.status, 200) << pathAndQuery.toStdString();
        return gbk ? GbkText::decode(r.body) : QString::fromUtf8(r.body);
    }
    static QHash<int, QString> startup() { return slotsOf(page(QStringLiteral("/soft/kavrel/kavrel5.9.htm?12345"))); }

    static inline SimInstance *sim = nullptr;
};

} // namespace

TEST_F(PublishedRules, FieldListNamesOneFieldPerColumn)
{
    const QString list = page(kFolder + QStringLiteral("copy_s3.asp?it=123456"));
    // The whole answer is the list: no line break or space anywhere.
    EXPECT_FALSE(list.contains(QLatin1Char('\n')) || list.contains(QLatin1Char('\r')) || list.contains(QLatin1Char(' ')));
    const QStringList fields = list.split(QLatin1Char(','));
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
    const QString xml = QString::fromUtf8(gateway.itemXml(*catalog.item(kBedding), fields, sim->port()));
    const auto answer = [&xml](const QString &field) {
        const QString open = QLatin1Char('<') + field + QLatin1Char('>');
        const qsizetype a = xml.indexOf(open);
        const qsizetype b = xml.indexOf(QStringLiteral("</") + field + QLatin1Char('>'));
        return a < 0 || b < 0 ? std::optional<QString>() : std::optional<QString>(xml.mid(a + open.size(), b - a - open.size()));
    };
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
    for (const auto &e : expected)
        EXPECT_EQ(answer(fields.at(e.column)), std::optional<QString>(QString::fromUtf8(e.value))) << e.column;
}

TEST_F(PublishedRules, PictureHostMarkIsInMarketplacePicturesOnly)
{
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
        EXPECT_EQ(quote.contains(mark), picture && !other) << quote.toStdString();
        marked += quote.contains(mark);
    }
    EXPECT_EQ(marked, 4);
    // The item page's pictures carry it too.
    const QString market = itemPage(HostRole::Market, QStringLiteral("/item.htm?id=") + kDress);
    EXPECT_TRUE(market.contains(QStringLiteral("src=\"") + mark + QStringLiteral("/img/i613194640673_1.jpg_50x50.jpg\"")));
}

TEST_F(PublishedRules, ExportRulesFindTheDescriptionAddress)
{
    const QString text = page(kFolder + QStringLiteral("copy_zzcsv60.htm?t=178814221"));
    const QHash<int, QString> rules = slotsOf(text);
    EXPECT_EQ(rules.value(100), QStringLiteral("zzcsv"));
    for (int slot : rules.keys())
        EXPECT_TRUE(slot >= 0 && slot <= 100) << slot;
    const QHash<int, QString> start = startup();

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
        if (!f.find.isEmpty())
            address.replace(f.find, f.replace);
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
    EXPECT_TRUE(start.value(36).contains(QLatin1String("item.htm")));

    // The description address answers a script that the wrapper slots and
    // the backslash rules turn back into the description.
    const CatalogItem &item = *sim->sim().catalog().item(kBedding);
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
    for (qsizetype at = html.indexOf(QLatin1String("<img")); at >= 0; at = html.indexOf(QLatin1String("<img"), at + 4)) {
        const qsizetype tagEnd = html.indexOf(start.value(29), at);
        ASSERT_GE(tagEnd, 0);
        const QString tag = html.mid(at, tagEnd - at);
        const qsizetype src = tag.indexOf(start.value(30));
        if (src >= 0)
            found << tag.mid(src + start.value(30).size()).section(start.value(31), 0, 0);
    }
    const qsizetype bg = html.indexOf(start.value(32));
    ASSERT_GE(bg, 0);
    found << html.mid(bg + start.value(32).size()).section(start.value(33), 0, 0);
    found.removeDuplicates();
    const QString pictures = sim->url(HostRole::Picture, QStringLiteral("/img/"));
    EXPECT_EQ(found, (QStringList{pictures + QStringLiteral("d701356284501_1.jpg"),
                                  pictures + QStringLiteral("d701356284501_2.png"),
                                  sim->url(HostRole::Regional, QStringLiteral("/img/o701356284501_1.jpg")),
                                  pictures + QStringLiteral("d701356284501_bg.jpg")}));

    // The item link holds the link marker; nothing else does.
    EXPECT_EQ(html.count(start.value(36)), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"") + sim->url(HostRole::Market, start.value(36))));

    // The page-mode credentials page is ours and carries its sign.
    ASSERT_TRUE(start.value(46).startsWith(sim->url(HostRole::Rules, QStringLiteral("/soft/"))));
    const FetchResult credentials = fetch(start.value(46));
    EXPECT_EQ(credentials.status, 200);
    const QString text = GbkText::decode(credentials.body).trimmed();
    EXPECT_TRUE(text.contains(QLatin1String("app")) && text.contains(QLatin1Char('#')));
}
