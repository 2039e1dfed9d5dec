/*
 * Tests the per-shop sites the simulator serves on their own hosts. It covers page-number parsing,
 * byte-exact rendering of the three list layouts, list pages for grid, async, captcha and
 * list-less shops, home pages, async frames, 404s, and the captcha login round trip through a
 * shop's pass page. It also checks redirects from the main host, the JSON control page, the market
 * home and generated item pages. Expected ids come from the catalog in its own order, and
 * listedIds reads any layout so served pages can be compared to it. Served tests share one
 * simulator created once per suite.
 */
#include "GbkText.h"
#include "ShopSite.h"
#include "SimTestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kDressShop = QStringLiteral("2207316548");  // grid, 10 a page, items layout on even pages
const QString kShoeShop = QStringLiteral("1773069425");   // async, 8 a page
const QString kGoodsShop = QStringLiteral("3150248807");  // captcha, items layout, 12 a page
const QString kHomeShop = QStringLiteral("4180553927");   // no list pages
const QString kBigShop = QStringLiteral("5500000001");    // generated: 2100 items, grid, 40 a page
const QString kSearchShop = QStringLiteral("5600000001"); // generated: 200 items, no list pages

// Any non-empty sim_login value counts as logged in for the captcha shop, as the captcha test's
// cases show.
const QList<QPair<QByteArray, QByteArray>> kLoggedIn = {{"Cookie", "sim_login=1"}};

// The item numbers of a list area in order, one per entry, whatever the
// layout.
QStringList listedIds(const QString &html)
{
    // Matches the opening tag of a grid, list or items entry, then the first item id on the same
    // line. Entries carry several item links, and the [^\n] stops the match at the line end, so
    // each entry gives exactly one id.
    static const QRegularExpression entry(
        QStringLiteral("(?:<dl class=\"item\"|<li class=\"item-line\"|<div class=\"item-box\")[^\\n]*?item\\.htm\\?id=(\\d+)"));
    QStringList ids;
    for (auto it = entry.globalMatch(html); it.hasNext();)
        ids << it.next().captured(1);
    return ids;
}

// The async list is a script string whose quotes arrive as \", and undoing that lets the
// plain-HTML helpers and marker checks read it.
QString unescapeQuotes(QString text)
{
    return text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
}

class ShopSiteServed : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sim = new SimInstance; }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim && sim->ok()); }

    static const Catalog &catalog() { return sim->sim().catalog(); }
    // The shop's catalog index picks its host. An unknown id is reported, but a URL is still built
    // from the negative index.
    static QString shopUrl(const QString &shopId, const QString &pathAndQuery)
    {
        const qsizetype index = catalog().shopIndex(shopId);
        EXPECT_GE(index, 0) << shopId.toStdString();
        return SimHosts::shopBaseUrl(int(index), sim->port()) + pathAndQuery;
    }
    // Items keep catalog order. An item counts toward a category when its shopCategories contains
    // that id, and an empty category means the whole shop.
    static QStringList itemIds(const QString &shopId, const QString &categoryId = QString())
    {
        QStringList ids;
        for (const CatalogItem *item : catalog().itemsOfShop(shopId)) {
            if (categoryId.isEmpty() || item->shopCategories.contains(categoryId))
                ids << item->id;
        }
        return ids;
    }

    static inline SimInstance *sim = nullptr;
};

// Text only a list area contains: the grid and items page-info, the list layout's J_TotalPage, and
// the async widget placeholder. Pages without a list must show none of them.
const char *const kListMarks[] = {"class=\"page-info\"", "id=\"J_TotalPage\"", "J_TAsyncWidget"};

} // namespace

// The last pageNo decides on its own, so "pageNo=2&pageNo=x" gives 1, not 2. Zero, negative, empty
// and unreadable values also give 1, the key must match exactly, and the value is percent-decoded
// (%35 reads as 5).
TEST(ShopSite, PageNumberIsTheLastPageNo)
{
    const struct {
        const char *query;
        int page;
    } cases[] = {
        {"", 1},
        {"search=y", 1},
        {"search=y&pageNo=3", 3},
        {"search=y&pageNo=3&pageNo=1", 1},
        {"pageNo=2&orderType=hotsell_desc&pageNo=4", 4},
        {"pageNo=2&pageNo=x", 1},
        {"pageNo=0", 1},
        {"pageNo=-2", 1},
        {"pageNo=", 1},
        {"xpageNo=5", 1},
        {"pageNo=%35", 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShopSite::pageNumber(c.query), c.page) << c.query;
}

TEST(ShopSite, LayoutsAreWrittenByteForByte)
{
    CatalogItem item;
    item.id = QStringLiteral("612345678901");
    // The title mixes markup characters, ™ and a character outside the BMP to exercise escaping.
    item.title = QStringLiteral("2026新款<T恤>&Tee™😀");
    item.price = QStringLiteral("59.00");
    item.pictures = {QStringLiteral("a_1.jpg")};
    CatalogItem untitled = item;
    untitled.id = QStringLiteral("612345678902");
    // With listTitle off the entry is still written, but its name link is empty.
    untitled.listTitle = false;
    untitled.pictures = {QStringLiteral("b_1.png")};

    // The rn token is the first 8 hex digits of the MD5 of the item id's UTF-8 bytes.
    const auto token = [](const QString &id) {
        return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    };
    // Photo links carry the rn token, written with &amp; as the attribute separator. The list and
    // items layouts link their titles to the plain address instead.
    const QString link1 = QStringLiteral("http://127.0.0.2:8080/item.htm?id=612345678901&amp;rn=") + token(item.id);
    const QString link2 = QStringLiteral("http://127.0.0.2:8080/item.htm?id=612345678902&amp;rn=") + token(untitled.id);
    const QString plain1 = QStringLiteral("http://127.0.0.2:8080/item.htm?id=612345678901");
    const QString plain2 = QStringLiteral("http://127.0.0.2:8080/item.htm?id=612345678902");
    const QString pic1 = QStringLiteral("http://127.0.0.5:8080/bao/uploaded/a_1.jpg_240x240.jpg");
    const QString pic2 = QStringLiteral("http://127.0.0.5:8080/bao/uploaded/b_1.png_240x240.jpg");
    // "新款" is wrapped in a red span, <, > and & are escaped, and ™ and the emoji become decimal
    // character references, the emoji as one code point.
    const QString title = QStringLiteral("2026<span class=\"red\">新款</span>&lt;T恤&gt;&amp;Tee&#8482;&#128512;");

    using Layout = ShopSite::Layout;
    // Each area is an opening line, one line per entry, a closing line with its end comment, and a
    // pagination line. That last line is "page/pages" for grid and items and a hidden J_TotalPage
    // holding the page count for list.
    const struct {
        Layout layout;
        QString expected;
    } cases[] = {
        {Layout::Grid,
         QStringLiteral("<div class=\"shop-hesper-bd grid\">\n"
                        "<dl class=\"item\" data-id=\"612345678901\"><dt class=\"photo\"><a href=\"%1\" target=\"_blank\">"
                        "<img src=\"%3\"></a></dt><dd class=\"detail\"><a class=\"item-name\" href=\"%1\" target=\"_blank\">"
                        "%5</a><div class=\"attribute\"><span class=\"c-price\">59.00</span></div></dd></dl>\n"
                        "<dl class=\"item\" data-id=\"612345678902\"><dt class=\"photo\"><a href=\"%2\" target=\"_blank\">"
                        "<img src=\"%4\"></a></dt><dd class=\"detail\"><a class=\"item-name\" href=\"%2\" target=\"_blank\">"
                        "</a><div class=\"attribute\"><span class=\"c-price\">59.00</span></div></dd></dl>\n"
                        "</div><!--hesper-end-->\n"
                        "<div class=\"pagination\"><span class=\"page-info\">2/5</span></div>\n")
             .arg(link1, link2, pic1, pic2, title)},
        {Layout::List,
         QStringLiteral("<ul class=\"shop-list\">\n"
                        "<li class=\"item-line\"><a class=\"pic\" href=\"%1\"><img src=\"%3\"></a><p class=\"title\">"
                        "<a class=\"item-name\" href=\"%6\">%5</a></p><p class=\"price\">59.00</p></li>\n"
                        "<li class=\"item-line\"><a class=\"pic\" href=\"%2\"><img src=\"%4\"></a><p class=\"title\">"
                        "<a class=\"item-name\" href=\"%7\"></a></p><p class=\"price\">59.00</p></li>\n"
                        "</ul><!--list-end-->\n"
                        "<input type=\"hidden\" id=\"J_TotalPage\" value=\"5\">\n")
             .arg(link1, link2, pic1, pic2, title, plain1, plain2)},
        {Layout::Items,
         QStringLiteral("<div class=\"J_TItems\">\n"
                        "<div class=\"item-box\"><a class=\"photo\" href=\"%1\"><img src=\"%3\"></a>"
                        "<a class=\"item-title\" href=\"%6\">%5</a><span class=\"price\">59.00</span></div>\n"
                        "<div class=\"item-box\"><a class=\"photo\" href=\"%2\"><img src=\"%4\"></a>"
                        "<a class=\"item-title\" href=\"%7\"></a><span class=\"price\">59.00</span></div>\n"
                        "</div><!--items-end-->\n"
                        "<div class=\"pagination\"><span class=\"page-info\">2/5</span></div>\n")
             .arg(link1, link2, pic1, pic2, title, plain1, plain2)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(CatalogShopListing::layoutName(c.layout).toStdString());
        EXPECT_EQ(ShopSite::listHtml({&item, &untitled}, c.layout, 2, 5, 8080), c.expected);
    }
    // The pictures the list names are there.
    EXPECT_TRUE(ImageSite::parsePath("/bao/uploaded/a_1.jpg_240x240.jpg").has_value());
}

TEST_F(ShopSiteServed, ListPagesShowTheirPageOfItems)
{
    using Layout = ShopSite::Layout;
    const struct {
        const char *what;
        QString shop;
        QString path;
        QString category;  // the items the page lists from; empty: the whole shop
        Layout layout;
        int from;          // index of the first item shown
        int count;         // items shown, not counting a repeated first item
        bool repeatsFirst;
        int page;
        int pages;
    } cases[] = {
        {"grid, page 1", kDressShop, QStringLiteral("/search.htm?search=y"), {}, Layout::Grid, 0, 10, false, 1, 3},
        {"even page changes layout", kDressShop, QStringLiteral("/search.htm?search=y&pageNo=2"), {}, Layout::Items, 10, 10,
         false, 2, 3},
        {"last page repeats the first item", kDressShop, QStringLiteral("/search.htm?search=y&pageNo=3"), {}, Layout::Grid,
         20, 5, true, 3, 3},
        {"past the last page", kDressShop, QStringLiteral("/search.htm?search=y&pageNo=4"), {}, Layout::Items, 0, 0, false,
         4, 3},
        {"unreadable page number", kDressShop, QStringLiteral("/search.htm?search=y&pageNo=2&pageNo=x"), {}, Layout::Grid,
         0, 10, false, 1, 3},
        {"category, last pageNo wins", kDressShop,
         QStringLiteral("/category-1171225803.htm?search=y&pageNo=3&pageNo=1"), QStringLiteral("1171225803"),
         Layout::Grid, 0, 6, false, 1, 1},
        {"async list, page 1", kShoeShop, QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&search=y"), {}, Layout::List, 0, 8,
         false, 1, 3},
        {"async list, last page", kShoeShop, QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&search=y&pageNo=3"), {},
         Layout::List, 16, 2, false, 3, 3},
        {"async category", kShoeShop, QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&search=y&scid=1385520101&pageNo=1"),
         QStringLiteral("1385520101"), Layout::List, 0, 6, false, 1, 1},
        {"captcha shop, logged in", kGoodsShop, QStringLiteral("/search.htm?search=y"), {}, Layout::Items, 0, 12, false, 1,
         3},
        {"captcha shop, last page", kGoodsShop, QStringLiteral("/search.htm?search=y&pageNo=3"), {}, Layout::Items, 24, 1,
         false, 3, 3},
        {"captcha shop category", kGoodsShop, QStringLiteral("/category-1502718803.htm?search=y"),
         QStringLiteral("1502718803"), Layout::Items, 0, 8, false, 1, 1},
        {"generated, page 1", kBigShop, QStringLiteral("/search.htm?search=y"), {}, Layout::Grid, 0, 40, false, 1, 53},
        {"generated, last page", kBigShop, QStringLiteral("/search.htm?search=y&pageNo=53"), {}, Layout::Grid, 2080, 20,
         false, 53, 53},
        {"generated category, last page", kBigShop, QStringLiteral("/category-5500000102.htm?search=y&pageNo=18"),
         QStringLiteral("5500000102"), Layout::Grid, 680, 20, false, 18, 18},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FetchResult r = fetch(shopUrl(c.shop, c.path), kLoggedIn);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "text/html; charset=gbk");
        QString page = GbkText::decode(r.body);
        // Async list responses are checked as script strings before their quotes are restored.
        if (c.path.startsWith(QLatin1String(ShopSite::AsyncListPath))) {
            // A script string: no quote goes unescaped.
            EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral("(^|[^\\\\])\""))));
            page = unescapeQuotes(page);
        }

        QStringList expected = itemIds(c.shop, c.category).mid(c.from, c.count);
        // Guards the table against asking for more items than the catalog holds.
        ASSERT_EQ(expected.size(), c.count);
        if (c.repeatsFirst)
            expected << itemIds(c.shop).first();
        EXPECT_EQ(listedIds(page), expected);

        // With no items the area is just its opening line, closing line and pagination line, so
        // sections 0–2 give those three.
        const QString area = ShopSite::listHtml({}, c.layout, c.page, c.pages, sim->port());
        const QString open = area.section(QLatin1Char('\n'), 0, 0);
        const QString close = area.section(QLatin1Char('\n'), 1, 1);
        const QString mark = area.section(QLatin1Char('\n'), 2, 2);
        // Exactly one list area per page.
        EXPECT_EQ(page.count(open), 1) << open.toStdString();
        const qsizetype end = page.indexOf(close + QLatin1Char('\n'));
        ASSERT_GE(end, page.indexOf(open));
        // The pagination line must follow the closing line directly.
        EXPECT_EQ(page.indexOf(mark), end + close.size() + 1) << mark.toStdString();
        // One pagination marker of either kind, never both or a second copy.
        EXPECT_EQ(page.count(QStringLiteral("page-info")) + page.count(QStringLiteral("J_TotalPage")), 1);
    }
}

TEST_F(ShopSiteServed, HomePagesNameTheShopAndLinkItsLists)
{
    ASSERT_EQ(catalog().shops().size(), 6);
    for (const CatalogShop &shop : catalog().shops()) {
        SCOPED_TRACE(shop.id.toStdString());
        for (const QString &path : {QStringLiteral("/"), QStringLiteral("/index.htm")}) {
            // The home page needs no login, not even in the captcha shop.
            const FetchResult r = fetch(shopUrl(shop.id, path));
            ASSERT_EQ(r.status, 200);
            EXPECT_EQ(r.contentType, "text/html; charset=gbk");
            const QString page = GbkText::decode(r.body);
            EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"shop-nick\" data-nick=\"%1\">").arg(shop.nick)));
            EXPECT_TRUE(page.contains(shop.name));
            EXPECT_TRUE(page.contains(QStringLiteral("href=\"/search.htm?search=y\"")));
            for (const CatalogShopCategory &category : shop.categories)
                EXPECT_TRUE(page.contains(QStringLiteral("href=\"/category-%1.htm?search=y\"").arg(category.id)));
            for (const char *mark : kListMarks)
                EXPECT_FALSE(page.contains(QLatin1String(mark))) << mark;
            // Item links only in the recommended block, the shop's first items.
            const auto items = catalog().itemsOfShop(shop.id);
            // At most four item links, all of them in the recommended block.
            EXPECT_EQ(page.count(QStringLiteral("item.htm?id=")), qMin<qsizetype>(4, items.size()));
            const qsizetype recommended = page.indexOf(QStringLiteral("<div class=\"J_TShopRecommend\">"));
            ASSERT_GE(recommended, 0);
            // The first item link on the page is the shop's first catalog item.
            EXPECT_EQ(page.indexOf(QStringLiteral("item.htm?id=")), page.indexOf(QStringLiteral("item.htm?id=") + items.first()->id));
            EXPECT_GT(page.indexOf(QStringLiteral("item.htm?id=")), recommended);
        }
    }
}

TEST_F(ShopSiteServed, ShopsWithoutListPagesSaySo)
{
    // Both shops answer every list path with the no-list text, even a later page or a category.
    for (const QString &shop : {kHomeShop, kSearchShop}) {
        const QString category = catalog().shop(shop)->categories.first().id;
        for (const QString &path : {QStringLiteral("/search.htm?search=y"), QStringLiteral("/search.htm?search=y&pageNo=2"),
                                    QStringLiteral("/category-%1.htm?search=y").arg(category)}) {
            SCOPED_TRACE((shop + path).toStdString());
            const FetchResult r = fetch(shopUrl(shop, path));
            EXPECT_EQ(r.status, 200);
            const QString page = GbkText::decode(r.body);
            EXPECT_TRUE(page.contains(QString::fromUtf8(ShopSite::NoListText)));
            for (const char *mark : kListMarks)
                EXPECT_FALSE(page.contains(QLatin1String(mark))) << mark;
            EXPECT_TRUE(listedIds(page).isEmpty());
        }
    }
}

// The shoe shop's list pages are frames naming the async list address, written with &amp; escapes.
// The page number is not carried over, and a category adds scid.
TEST_F(ShopSiteServed, AsyncShopPagesAreFramesNamingTheList)
{
    const struct {
        QString path;
        QString address;
    } cases[] = {
        {QStringLiteral("/search.htm?search=y"), QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&amp;search=y")},
        {QStringLiteral("/search.htm?search=y&pageNo=2"), QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&amp;search=y")},
        {QStringLiteral("/category-1385520104.htm?search=y"),
         QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&amp;search=y&amp;scid=1385520104")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString page = GbkText::decode(fetch(shopUrl(kShoeShop, c.path)).body);
        EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"J_TModule\" data-title=\"宝贝列表\"><div class=\"J_TAsyncWidget\" "
                                                 "data-url=\"%1\"></div></div>")
                                      .arg(c.address)));
        EXPECT_FALSE(page.contains(QStringLiteral("class=\"page-info\"")));
        EXPECT_FALSE(page.contains(QStringLiteral("id=\"J_TotalPage\"")));
        EXPECT_TRUE(listedIds(page).isEmpty());
    }
    // The named address, with the page the client adds, is the list.
    const QString frame = GbkText::decode(fetch(shopUrl(kShoeShop, cases[2].path)).body);
    // 10 is the length of data-url=", so this is where the address starts.
    const qsizetype at = frame.indexOf(QStringLiteral("data-url=\"")) + 10;
    const QString address = frame.mid(at, frame.indexOf(QLatin1Char('"'), at) - at).replace(QStringLiteral("&amp;"),
                                                                                              QStringLiteral("&"));
    const QString list
        = unescapeQuotes(GbkText::decode(fetch(shopUrl(kShoeShop, address + QStringLiteral("&pageNo=1"))).body));
    EXPECT_EQ(listedIds(list), itemIds(kShoeShop, QStringLiteral("1385520104")));
    EXPECT_EQ(listedIds(list).size(), 4);
}

TEST_F(ShopSiteServed, UnknownListsAreNotFound)
{
    const struct {
        QString shop;
        QString path;
    } cases[] = {
        {kDressShop, QStringLiteral("/category-1385520101.htm?search=y")},  // another shop's category
        {kDressShop, QStringLiteral("/category-x.htm?search=y")},
        {kDressShop, QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&search=y")},  // not an async shop
        {kShoeShop, QStringLiteral("/i/asynSearch.htm?mid=w-8451-0&search=y&scid=1171225801")},
        {kDressShop, QStringLiteral("/item.htm?id=613194640673")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fetch(shopUrl(c.shop, c.path), kLoggedIn).status, 404) << c.path.toStdString();
}

// Missing, unrelated and empty sim_login cookies get the captcha page, and a non-empty sim_login
// among other cookies gets the list. The status is 200 either way.
TEST_F(ShopSiteServed, CaptchaShopListsOnlyForLoggedInVisitors)
{
    const struct {
        const char *cookie;
        bool listed;
    } cases[] = {{nullptr, false}, {"other=1", false}, {"sim_login=", false}, {"a=1; sim_login=u7", true}};
    for (const QString &path : {QStringLiteral("/search.htm?search=y"), QStringLiteral("/category-1502718802.htm?search=y")}) {
        for (const auto &c : cases) {
            SCOPED_TRACE((path + QLatin1Char(' ') + QLatin1String(c.cookie ? c.cookie : "no cookie")).toStdString());
            QList<QPair<QByteArray, QByteArray>> headers;
            if (c.cookie)
                headers.append({QByteArray("Cookie"), QByteArray(c.cookie)});
            const FetchResult r = fetch(shopUrl(kGoodsShop, path), headers);
            EXPECT_EQ(r.status, 200);
            const QString page = GbkText::decode(r.body);
            EXPECT_EQ(page.contains(QStringLiteral("请提交验证码后继续")), !c.listed);
            EXPECT_EQ(page.contains(QStringLiteral("class=\"page-info\"")), c.listed);
        }
    }
}

TEST_F(ShopSiteServed, LoginComesBackThroughTheShopHostsPassPage)
{
    // The captcha page's login link carries the shop address; the login
    // answers with the shop host's pass page, which sets the cookie there.
    const QString target = shopUrl(kGoodsShop, QStringLiteral("/search.htm?search=y&pageNo=2"));
    const QString captcha = GbkText::decode(fetch(target).body);
    const QString encodedTarget = QString::fromLatin1(QUrl::toPercentEncoding(target));
    ASSERT_TRUE(captcha.contains(QStringLiteral("redirectURL=") + encodedTarget)) << captcha.toStdString();

    HttpRequest login;
    // loginSubmit is called directly with a hand-built query, and the redirect target is
    // percent-encoded as the captcha link carries it.
    login.query = "TPL_username=u&redirectURL=" + encodedTarget.toLatin1();
    const HttpResponse submitted = MarketSite::loginSubmit(login);
    EXPECT_EQ(submitted.status, 302);
    // The login answers with the shop host's pass page, with the encoded target in its to
    // parameter.
    const QString pass = shopUrl(kGoodsShop, QStringLiteral("/member/pass.htm?to=")) + encodedTarget;
    EXPECT_EQ(submitted.header("Location"), pass.toLatin1());

    // Raw HTTP to the shop's own address, so the redirect and Set-Cookie headers can be checked as
    // sent.
    const RawResult raw = rawExchange(SimHosts::shopAddress(int(catalog().shopIndex(kGoodsShop))), sim->port(),
                                      {"GET /member/pass.htm?to=" + encodedTarget.toLatin1()
                                       + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"});
    EXPECT_TRUE(raw.received.startsWith("HTTP/1.1 302 ")) << raw.received.constData();
    EXPECT_TRUE(raw.received.contains("\r\nLocation: " + target.toLatin1() + "\r\n")) << raw.received.constData();
    EXPECT_TRUE(raw.received.contains("\r\nSet-Cookie: sim_login=1; Path=/\r\n"));

    // Targets on the main host keep going straight there.
    HttpRequest home;
    // A target on the main host comes back unchanged in Location, with no pass page in between.
    home.query = "TPL_username=u&redirectURL=" + QUrl::toPercentEncoding(sim->url(HostRole::Market, QStringLiteral("/")));
    EXPECT_EQ(MarketSite::loginSubmit(home).header("Location"), sim->url(HostRole::Market, QStringLiteral("/")).toLatin1());
}

TEST_F(ShopSiteServed, PassPageSendsOnlyToItsOwnHost)
{
    const QString own = shopUrl(kGoodsShop, QStringLiteral("/category-1502718802.htm?search=y&pageNo=2"));
    // A full URL on the same host and a bare path are followed. Another shop, the main host,
    // another port, a protocol-relative address or nothing all send to "/". The cookie is set in
    // every case.
    const struct {
        const char *what;
        QString to;
        QByteArray location;
    } cases[] = {
        {"own host", own, own.toLatin1()},
        {"path", QStringLiteral("/search.htm?search=y"), "/search.htm?search=y"},
        {"another shop", shopUrl(kDressShop, QStringLiteral("/search.htm")), "/"},
        {"main host", sim->url(HostRole::Market, QStringLiteral("/")), "/"},
        {"other port", QStringLiteral("http://%1:1/").arg(SimHosts::shopAddress(int(catalog().shopIndex(kGoodsShop)))),
         "/"},
        {"protocol-relative", QStringLiteral("//example.invalid/x"), "/"},
        {"nothing", QString(), "/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QStringLiteral("/member/pass.htm?to=") + QString::fromLatin1(QUrl::toPercentEncoding(c.to));
        const RawResult raw = rawExchange(SimHosts::shopAddress(int(catalog().shopIndex(kGoodsShop))), sim->port(),
                                          {"GET " + path.toLatin1() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"});
        EXPECT_TRUE(raw.received.startsWith("HTTP/1.1 302 ")) << raw.received.constData();
        EXPECT_TRUE(raw.received.contains("\r\nLocation: " + c.location + "\r\n")) << raw.received.constData();
        EXPECT_TRUE(raw.received.contains("\r\nSet-Cookie: sim_login=1; Path=/\r\n"));
    }
}

TEST_F(ShopSiteServed, MainHostShopAddressSendsToTheShopHost)
{
    // The k-th catalog shop lives at 127.0.1.(k + 1), e.g. the first at 127.0.1.1.
    for (qsizetype k = 0; k < catalog().shops().size(); ++k) {
        const CatalogShop &shop = catalog().shops().at(k);
        SCOPED_TRACE(shop.id.toStdString());
        const RawResult raw = rawExchange(SimHosts::address(HostRole::Market), sim->port(),
                                          {"GET /shop/" + shop.id.toLatin1() + ".htm HTTP/1.1\r\nHost: x\r\n"
                                                                              "Connection: close\r\n\r\n"});
        const QByteArray home = QStringLiteral("http://127.0.1.%1:%2/").arg(k + 1).arg(sim->port()).toLatin1();
        EXPECT_TRUE(raw.received.startsWith("HTTP/1.1 302 ")) << raw.received.constData();
        EXPECT_TRUE(raw.received.contains("\r\nLocation: " + home + "\r\n")) << raw.received.constData();
        // Followed, it is the shop's home.
        EXPECT_TRUE(GbkText::decode(fetch(sim->url(HostRole::Market, MarketSite::shopPath(shop.id))).body)
                        .contains(QStringLiteral("data-nick=\"%1\"").arg(shop.nick)));
    }
    // A shop id not in the catalog gets 404 on the main host.
    EXPECT_EQ(fetch(sim->url(HostRole::Market, MarketSite::shopPath(QStringLiteral("1234")))).status, 404);
}

TEST_F(ShopSiteServed, ControlPageListsTheShops)
{
    // Any host answers it, the shop hosts too.
    for (const QString &base : {sim->url(HostRole::Rules, QString()), shopUrl(kBigShop, QString())}) {
        SCOPED_TRACE(base.toStdString());
        const FetchResult r = fetch(base + QStringLiteral("/__sim/shops"));
        ASSERT_EQ(r.status, 200);
        const QJsonArray shops = QJsonDocument::fromJson(r.body).array();
        ASSERT_EQ(shops.size(), 6);
        const struct {
            const char *id;
            const char *list;
            int items;
            QList<int> categoryItems;
        } expected[] = {
            // The two top-level categories show the items of theirs below them.
            {"2207316548", "grid", 25, {5, 5, 6, 4, 5, 16, 9}},
            {"1773069425", "async", 18, {6, 5, 3, 4}},
            {"3150248807", "captcha", 25, {5, 4, 8, 8}},
            {"4180553927", "none", 3, {1, 2}},
            {"5500000001", "grid", 2100, {700, 700, 700}},
            {"5600000001", "none", 200, {100, 100}},
        };
        // Entries follow catalog order, so index k lines up with both the table and the catalog.
        for (int k = 0; k < shops.size(); ++k) {
            const QJsonObject shop = shops[k].toObject();
            const CatalogShop &known = catalog().shops().at(k);
            EXPECT_EQ(shop[QStringLiteral("id")].toString(), QLatin1String(expected[k].id));
            EXPECT_EQ(shop[QStringLiteral("nick")].toString(), known.nick);
            EXPECT_EQ(shop[QStringLiteral("name")].toString(), known.name);
            // The home address matches the redirect target from the main host.
            EXPECT_EQ(shop[QStringLiteral("home")].toString(), QStringLiteral("http://127.0.1.%1:%2/").arg(k + 1).arg(sim->port()));
            EXPECT_EQ(shop[QStringLiteral("list")].toString(), QLatin1String(expected[k].list));
            EXPECT_EQ(shop[QStringLiteral("itemCount")].toInt(), expected[k].items);
            const QJsonArray categories = shop[QStringLiteral("categories")].toArray();
            ASSERT_EQ(categories.size(), expected[k].categoryItems.size());
            for (int i = 0; i < categories.size(); ++i) {
                EXPECT_EQ(categories[i][QStringLiteral("id")].toString(), known.categories.at(i).id);
                EXPECT_EQ(categories[i][QStringLiteral("name")].toString(), known.categories.at(i).name);
                EXPECT_EQ(categories[i][QStringLiteral("itemCount")].toInt(), expected[k].categoryItems.at(i));
            }
        }
    }
}

TEST_F(ShopSiteServed, MarketHomeShowsTwentyItemsOfEachShop)
{
    const QString home = GbkText::decode(fetch(sim->url(HostRole::Market, QStringLiteral("/"))).body);
    for (const CatalogShop &shop : catalog().shops()) {
        const QStringList ids = itemIds(shop.id);
        for (int i = 0; i < ids.size(); ++i) {
            // Only the first 20 items of each shop are linked. The closing quote keeps one id from
            // matching as the prefix of a longer one.
            EXPECT_EQ(home.contains(QStringLiteral("/item.htm?id=") + ids.at(i) + QLatin1Char('"')), i < 20)
                << ids.at(i).toStdString();
        }
    }
}

TEST_F(ShopSiteServed, GeneratedItemsHaveItemPagesAndStockData)
{
    // A generated item of the big shop, looked up by id in the catalog.
    const CatalogItem &item = *catalog().item(QStringLiteral("880000001234"));
    const FetchResult page = fetch(sim->url(HostRole::Market, MarketSite::itemPath(item.id)));
    EXPECT_EQ(page.status, 200);
    const QString text = GbkText::decode(page.body);
    EXPECT_TRUE(text.contains(QStringLiteral("data-title=\"大卖场宝贝第1234号 纯棉T恤\"")));
    // The item page names the item's shop category in rstShopcatlist.
    EXPECT_TRUE(text.contains(QStringLiteral("var rstShopcatlist = \"5500000101\";")));
    // The stock request carries a Referer from the market host, and its body must be non-empty.
    const FetchResult stock = fetch(StockData::address(item, *catalog().shop(item.shop), sim->port()),
                                    {{"Referer", sim->url(HostRole::Market, QStringLiteral("/")).toLatin1()}});
    EXPECT_EQ(stock.status, 200);
    EXPECT_FALSE(stock.body.isEmpty());
}
