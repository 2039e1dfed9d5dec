/*
 * Tests the market's shop search page, first by parsing queries directly and then through a
 * running simulator. The queries use UTF-8 or GBK percent-encoding and carry an offset and an
 * optional price range. Served pages list a seller's items 48 at a time, narrowed by price and
 * keyword, with matches marked. The helpers build the query strings by hand and pull each result's
 * id and title out of the returned HTML. One simulator instance is shared by every served test and
 * created once for the suite.
 */
#include "GbkText.h"
#include "ShopSearch.h"
#include "SimTestSupport.h"

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kSearchNick = QStringLiteral("搜索测试店铺");  // 200 items priced 10.00 + n

// Percent-encodes the UTF-8 bytes of the text; unreserved ASCII passes through unchanged.
QByteArray utf8Encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// Same text as GBK bytes, then percent-encoded, so a case can send the same nick in the other
// encoding.
QByteArray gbkEncoded(const QString &text)
{
    return GbkText::encode(text).toPercentEncoding();
}

// Values go in as given, so callers encode them first. A default or {} argument is a null
// QByteArray and leaves that parameter out, while an empty non-null one would still add "&filter="
// or "&q=".
QByteArray searchQuery(const QByteArray &nick, int offset, const QByteArray &filter, const QByteArray &keyword = {})
{
    QByteArray query = "app=shopsearch&nick=" + nick + "&s=" + QByteArray::number(offset);
    if (!filter.isNull())
        query += "&filter=" + filter;
    if (!keyword.isNull())
        query += "&q=" + keyword;
    return query;
}

// Item numbers and titles of a result page, in order.
QList<QPair<QString, QString>> results(const QString &page)
{
    // One match per result entry, each ending in a newline. The lazy title capture keeps any
    // highlight markup inside the h3, which the keyword test relies on.
    static const QRegularExpression result(QStringLiteral(
        "<div class=\"item\" data-nid=\"(\\d+)\"><h3 class=\"item-title\">(.*?)</h3><a class=\"item-link\" "
        "href=\"[^\"]*/item\\.htm\\?id=(\\d+)\" target=\"_blank\">查看宝贝</a><div class=\"price\">[0-9.]+</div></div>\n"));
    QList<QPair<QString, QString>> found;
    for (auto it = result.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // An entry's data-nid must name the same item as its link, so a mismatch is reported even
        // though the entry is still collected.
        EXPECT_EQ(m.captured(1), m.captured(3));
        found.append({m.captured(1), m.captured(2)});
    }
    return found;
}

// The seller's n-th item has id 890000000000 + n, e.g. n = 193 gives "890000000193".
QString generatedId(int n)
{
    return QString::number(890000000000LL + n);
}

} // namespace

TEST(ShopSearch, QueryIsReadInEitherEncoding)
{
    const struct {
        const char *what;
        QByteArray query;
        QString nick;
        QString keyword;
        int offset;
        bool limited;
        double low, high;
    } cases[] = {
        {"utf-8", searchQuery(utf8Encoded(kSearchNick), 48, "reserve_price%5B10%2C200%5D", utf8Encoded(QStringLiteral("保温杯"))),
         kSearchNick, QStringLiteral("保温杯"), 48, true, 10, 200},
        {"gbk", searchQuery(gbkEncoded(kSearchNick), 0, "reserve_price%5B0.5%2C99.9%5D", gbkEncoded(QStringLiteral("第1号"))),
         kSearchNick, QStringLiteral("第1号"), 0, true, 0.5, 99.9},
        {"plus is a space", searchQuery("a+b", 0, {}, "x+y"), QStringLiteral("a b"), QStringLiteral("x y"), 0, false, 0, 0},
        {"unreadable filter", searchQuery("n", -5, "reserve_price%5Bx%2C9%5D"), QStringLiteral("n"), QString(), 0, false, 0, 0},
        {"other filter", searchQuery("n", 7, "price%5B1%2C9%5D"), QStringLiteral("n"), QString(), 7, false, 0, 0},
        {"no offset", "app=shopsearch&nick=n", QStringLiteral("n"), QString(), 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ShopSearch::Query q = ShopSearch::parse(c.query);
        EXPECT_EQ(q.nick, c.nick);
        EXPECT_EQ(q.keyword, c.keyword);
        EXPECT_EQ(q.offset, c.offset);
        // ASSERT rather than EXPECT, so the dereferences below only run when both bounds are
        // present.
        ASSERT_EQ(q.low.has_value(), c.limited);
        ASSERT_EQ(q.high.has_value(), c.limited);
        if (c.limited) {
            EXPECT_DOUBLE_EQ(*q.low, c.low);
            EXPECT_DOUBLE_EQ(*q.high, c.high);
        }
    }
}

// SetUp fails each test early when the shared simulator did not start.
class ShopSearchServed : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sim = new SimInstance; }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim && sim->ok()); }

    // The query is already percent-encoded, so Latin-1 carries it unchanged into the URL. Every
    // page must come back as 200 in GBK and is decoded before inspection.
    static QString search(const QByteArray &query)
    {
        const FetchResult r = fetch(sim->url(HostRole::Market, QStringLiteral("/search?") + QString::fromLatin1(query)));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "text/html; charset=gbk");
        return GbkText::decode(r.body);
    }

    static inline SimInstance *sim = nullptr;
};

TEST_F(ShopSearchServed, PagesOfTheSellersItems)
{
    // With 48 a page and prices of 10 + n, offset 192 leaves n = 193..200, i.e. 8 items. The range
    // 10–200 stops at n = 190, so offset 144 gives 145..190 (46) and offset 190 gives none. A low
    // bound of 205 starts at n = 195, leaving 6.
    const QByteArray everything = "reserve_price%5B0%2C100000000%5D";
    const QByteArray cheap = "reserve_price%5B10%2C200%5D";
    const struct {
        const char *what;
        QByteArray query;
        int count;
        int first;  // n of the first result, items priced 10.00 + n
    } cases[] = {
        {"first page", searchQuery(utf8Encoded(kSearchNick), 0, everything), 48, 1},
        {"second page", searchQuery(utf8Encoded(kSearchNick), 48, everything), 48, 49},
        {"last page", searchQuery(utf8Encoded(kSearchNick), 192, everything), 8, 193},
        {"past the end", searchQuery(utf8Encoded(kSearchNick), 200, everything), 0, 0},
        {"gbk nick", searchQuery(gbkEncoded(kSearchNick), 96, everything), 48, 97},
        {"price range, last page", searchQuery(utf8Encoded(kSearchNick), 144, cheap), 46, 145},
        {"price range ends at 200.00", searchQuery(utf8Encoded(kSearchNick), 190, cheap), 0, 0},
        {"low bound", searchQuery(utf8Encoded(kSearchNick), 0, "reserve_price%5B205%2C300%5D"), 6, 195},
        {"no filter", searchQuery(utf8Encoded(kSearchNick), 192, {}), 8, 193},
        {"unreadable filter", searchQuery(utf8Encoded(kSearchNick), 192, "reserve_price%5Bcheap%2C200%5D"), 8, 193},
        {"unknown nick", searchQuery(utf8Encoded(QStringLiteral("无此掌柜")), 0, everything), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString page = search(c.query);
        const auto found = results(page);
        // Stops the test here if the count is wrong, so at() below stays in range.
        ASSERT_EQ(found.size(), c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(found.at(i).first, generatedId(c.first + i));
            EXPECT_EQ(found.at(i).second, QStringLiteral("搜索店宝贝第%1号 保温杯").arg(c.first + i));
        }
        // The no-result text and item titles are mutually exclusive: exactly one of them appears
        // on each page.
        EXPECT_EQ(page.contains(QString::fromUtf8(ShopSearch::NoResultText)), c.count == 0);
        EXPECT_EQ(page.contains(QStringLiteral("<h3 class=\"item-title\">")), c.count > 0);
    }
}

TEST_F(ShopSearchServed, KeywordNarrowsAndIsMarked)
{
    const QString page = search(searchQuery(utf8Encoded(kSearchNick), 0, "reserve_price%5B10%2C200%5D",
                                            utf8Encoded(QStringLiteral("宝贝第1"))));
    // n = 1, 10 to 19 and 100 to 190: 102 results, 48 on this page.
    EXPECT_TRUE(page.contains(QStringLiteral("<em>102</em>")));
    const auto found = results(page);
    ASSERT_EQ(found.size(), 48);
    // The matched text is wrapped in a span of class H inside the title.
    EXPECT_EQ(found.first(), qMakePair(generatedId(1), QStringLiteral("搜索店<span class=\"H\">宝贝第1</span>号 保温杯")));
    EXPECT_EQ(found.at(1), qMakePair(generatedId(10), QStringLiteral("搜索店<span class=\"H\">宝贝第1</span>0号 保温杯")));
    // The page holds n = 1, then 10–19 (10 more), then 100–136 (37 more), which makes 48, so the
    // last is 136.
    EXPECT_EQ(found.last().first, generatedId(136));

    // Every occurrence is marked; the written shops are searched alike.
    const QString towels = search(searchQuery(utf8Encoded(QStringLiteral("锦绣家纺小铺")), 0, {},
                                              gbkEncoded(QStringLiteral("纯棉"))));
    const auto towelResults = results(towels);
    ASSERT_EQ(towelResults.size(), 2);
    EXPECT_EQ(towelResults.at(0),
              qMakePair(QStringLiteral("701356284501"),
                        QStringLiteral("锦绣全棉四件套,<span class=\"H\">纯棉</span>斜纹床单被套·1.8m床")));
    EXPECT_EQ(towelResults.at(1),
              qMakePair(QStringLiteral("701356284502"), QStringLiteral("锦绣<span class=\"H\">纯棉</span>毛巾浴巾套装加厚吸水")));

    // A keyword no title contains gives an empty page with the no-result text.
    const QString none = search(searchQuery(utf8Encoded(kSearchNick), 0, {}, utf8Encoded(QStringLiteral("不锈钢锅"))));
    EXPECT_TRUE(results(none).isEmpty());
    EXPECT_TRUE(none.contains(QString::fromUtf8(ShopSearch::NoResultText)));
}

TEST_F(ShopSearchServed, OtherSearchesAreNotFound)
{
    // Any app value other than shopsearch is not served.
    const FetchResult r = fetch(sim->url(HostRole::Market, QStringLiteral("/search?app=mainsrp&nick=") + kSearchNick));
    EXPECT_EQ(r.status, 404);
}
