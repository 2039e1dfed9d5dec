/*
 * Checks the item pages the simulator serves in three flavours (market, mall, regional) against
 * the demo catalog: their encoding, the fragments they carry and the order of those fragments. It
 * also checks redirects between hosts, not-found pages and the pure rendering in ItemPages::page.
 * The ItemPagesServed fixture starts one SimInstance for the whole suite, and its tests fetch
 * pages over HTTP. The ItemPagesRendered tests call ItemPages::page directly with no server. Both
 * kinds read expected values from demoCatalog(), which loads the catalog once and shares it.
 */
#include "GbkText.h"
#include "ItemPages.h"
#include "SimTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each id must exist in the demo catalog, because the tests dereference catalog lookups of these
// ids without checking them.
const QString kDress = QStringLiteral("613194640673");      // market shop, colour pictures, sizes
const QString kRangeDress = QStringLiteral("511954941143"); // SKU prices 139.00 and 149.00
const QString kShoe = QStringLiteral("502683170511");       // mall shop
const QString kTea = QStringLiteral("607029774131");        // food, no SKUs
const QString kCase = QStringLiteral("654239057118");       // colours and models, no size chart

const Catalog &demoCatalog()
{
    // The static local loads the catalog on the first call only, and every later test reuses it.
    // The load errors are collected here but never reported.
    static const std::optional<Catalog> catalog = [] {
        QStringList errors;
        return Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    }();
    return *catalog;
}

// Builds a request the way the server's parser would fill it in, splitting the target at the first
// '?'. For example, "/item.htm?id=1" gives the path "/item.htm", the query "id=1" and a hasQuery
// of true. A target without '?' gives an empty query and a hasQuery of false.
HttpRequest get(HostRole role, const QByteArray &target, quint16 port = 8080)
{
    HttpRequest request;
    request.method = "GET";
    request.target = target;
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    request.hasQuery = q >= 0;
    request.version = "HTTP/1.1";
    // The local address and port are what a handler sees as the host it was reached on. The
    // redirect test passes 4321 here and expects that port back in the Location header.
    request.localAddress = QHostAddress(SimHosts::address(role));
    request.localPort = port;
    return request;
}

QString utf8(const QByteArray &bytes, bool *valid)
{
    // A stateless decoder reports any malformed sequence through hasError() after the decode. That
    // lets this helper both read UTF-8 pages and prove that GBK bytes are not valid UTF-8.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    *valid = !decoder.hasError();
    return text;
}

// Positions of the texts in the page, each after the one before; -1 for
// the first that is missing.
qsizetype inOrder(const QString &page, const QStringList &texts)
{
    qsizetype at = 0;
    // Each search starts just past the end of the previous match, so the matches never overlap.
    // For example, with the page "abc" and the texts {"a","c"}, the position goes 0→1 and then
    // finds "c" at 2, returning 3. A result of 0 or more therefore means every text was found in
    // order.
    for (const QString &text : texts) {
        at = page.indexOf(text, at);
        if (at < 0)
            return -1;
        at += text.size();
    }
    return at;
}

} // namespace

class ItemPagesServed : public ::testing::Test
{
protected:
    // One simulator process serves the whole suite. It is created before the first test and
    // deleted after the last one.
    static void SetUpTestSuite() { sim = new SimInstance; }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    // Each test fails at once if the shared simulator did not start, rather than failing on every
    // fetch.
    void SetUp() override { ASSERT_TRUE(sim && sim->ok()); }

    // Gives the full URL of a picture on this simulator's picture host, in the same form that the
    // pages embed it.
    QString picture(const QString &name) const
    {
        return sim->url(HostRole::Picture, QStringLiteral("/img/") + name);
    }

    static inline SimInstance *sim = nullptr;
};

TEST_F(ItemPagesServed, MarketPageInGbk)
{
    const FetchResult r = fetch(sim->url(HostRole::Market, QStringLiteral("/item.htm?id=") + kDress));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/html; charset=gbk");
    // The flag starts out true so that the assertion below shows the decoder really found invalid
    // UTF-8. GBK bytes for Chinese text are not valid UTF-8, so this proves the page was
    // transcoded.
    bool validUtf8 = true;
    utf8(r.body, &validUtf8);
    EXPECT_FALSE(validUtf8) << "Chinese text must arrive as GBK bytes";
    const QString page = GbkText::decode(r.body);
    const CatalogItem &item = *demoCatalog().item(kDress);

    EXPECT_TRUE(page.contains(QStringLiteral("<title>") + item.title + QStringLiteral("-淘宝网</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<h3 class=\"tb-main-title\" data-title=\"") + item.title + QStringLiteral("\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<p class=\"tb-subtitle\">法式复古 收腰显瘦</p>")));
    // Both the price and the promotion price are shown, while the hidden current_price field
    // carries the plain price.
    EXPECT_TRUE(page.contains(QStringLiteral("<em class=\"tb-rmb-num\">168.00</em>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<em id=\"J_PromoPriceNum\" class=\"tb-rmb-num\">151.20</em>")));
    EXPECT_TRUE(page.contains(QStringLiteral("name=\"current_price\" value=\"168.00\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span id=\"J_From\" class=\"tb-location\">浙江杭州</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("cid:'50010850'")));
    EXPECT_TRUE(page.contains(QStringLiteral("rstShopcatlist:\"1171225801\"")));
    // The description link points at the item-detail host, with the item id as a path segment.
    EXPECT_TRUE(page.contains(QStringLiteral("descUrl:'") + sim->url(HostRole::ItemDetail, QStringLiteral("/i7/"))
                              + kDress + QStringLiteral("/desc.htm?var=desc'")));

    // Thumbnails in picture order inside the thumbnail list, on the
    // picture host of this server.
    EXPECT_GE(inOrder(page, {QStringLiteral("<ul id=\"J_UlThumb\""),
                             QStringLiteral("src=\"") + picture(QStringLiteral("i613194640673_1.jpg_50x50.jpg")),
                             QStringLiteral("src=\"") + picture(QStringLiteral("i613194640673_2.png_50x50.jpg")),
                             QStringLiteral("</ul>")}),
              0);
    // SKU values with their ids, colours with their pictures, then the size
    // chart, all before the amount.
    EXPECT_GE(inOrder(page, {QStringLiteral("id=\"J_isku\""),
                             QStringLiteral("<li data-value=\"1627207:28320\" title=\"白色\"><a href=\"javascript:;\" "
                                            "style=\"background:url(")
                                 + picture(QStringLiteral("i613194640673_c1.jpg_30x30.jpg"))
                                 + QStringLiteral(") center no-repeat;\"><span>白色</span>"),
                             QStringLiteral("data-value=\"1627207:28332\""), QStringLiteral("data-value=\"20509:28314\""),
                             QStringLiteral("<span>S</span>"), QStringLiteral("data-value=\"20509:28316\""),
                             QStringLiteral("class=\"tb-size-chart\""), QStringLiteral("<dl class=\"tb-amount")}),
              0);
    // A property with several values lists them in one entry, each value preceded by &nbsp;.
    EXPECT_GE(inOrder(page, {QStringLiteral("<ul class=\"attributes-list\">"),
                             QStringLiteral("<li title=\"&nbsp;芊语\">品牌:&nbsp;芊语</li>"),
                             QStringLiteral("<li title=\"&nbsp;白色&nbsp;浅灰色\">颜色分类:&nbsp;白色&nbsp;浅灰色</li>"),
                             QStringLiteral("<li title=\"&nbsp;S&nbsp;M&nbsp;L\">尺码:&nbsp;S&nbsp;M&nbsp;L</li>"),
                             QStringLiteral("</ul>")}),
              0);
    // Only mall pages point at separate detail data, so the market page must not name it.
    EXPECT_FALSE(page.contains(QStringLiteral("initApi")));
}

TEST_F(ItemPagesServed, PriceRangeWhenSkuPricesDiffer)
{
    // The SKUs of this item have different prices, so the page shows the lowest and highest price
    // as a range. The current_price field then takes the lower bound.
    const QString page = GbkText::decode(fetch(sim->url(HostRole::Market, QStringLiteral("/item.htm?id=") + kRangeDress)).body);
    EXPECT_TRUE(page.contains(QStringLiteral("<em class=\"tb-rmb-num\">139.00-149.00</em>")));
    EXPECT_TRUE(page.contains(QStringLiteral("name=\"current_price\" value=\"139.00\"")));
}

TEST_F(ItemPagesServed, MallPageAndItsDetailData)
{
    // The extra spm parameter before id shows that the handler finds the id among other query
    // parameters.
    const FetchResult r = fetch(sim->url(HostRole::Mall, QStringLiteral("/item.htm?spm=a1z10.3&id=") + kShoe));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/html; charset=gbk");
    const QString page = GbkText::decode(r.body);
    const CatalogItem &item = *demoCatalog().item(kShoe);
    EXPECT_TRUE(page.contains(QStringLiteral("<title>") + item.title + QStringLiteral("-tmall.com天猫</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"tb-detail-hd\">\n<h1 data-spm=\"1000983\">") + item.title
                              + QStringLiteral("</h1>\n<p class=\"newp\">") + item.subtitle + QStringLiteral("</p>")));
    EXPECT_TRUE(page.contains(QStringLiteral("\"categoryId\":\"") + item.cid + QLatin1Char('"')));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"tm-price\">") + item.price + QStringLiteral("</span>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<ul id=\"J_AttrUL\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("var rstShopcatlist = \"1385520101\";")));
    // The mall leaves the location to its detail data.
    EXPECT_FALSE(page.contains(QStringLiteral("J_From")));
    const QString detail = sim->url(HostRole::Mall, QStringLiteral("/initItemDetail.htm?itemId=") + kShoe);
    ASSERT_TRUE(page.contains(QStringLiteral("\"initApi\":\"") + detail + QLatin1Char('"')));

    const FetchResult data = fetch(detail);
    EXPECT_EQ(data.status, 200);
    QJsonParseError error;
    // QJsonDocument::fromJson expects UTF-8, so the GBK body is decoded to text and then
    // re-encoded before parsing.
    const QJsonObject root = QJsonDocument::fromJson(GbkText::decode(data.body).toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject model = root.value(QStringLiteral("defaultModel")).toObject();
    EXPECT_EQ(model[QStringLiteral("deliveryDO")][QStringLiteral("deliveryAddress")].toString(), QStringLiteral("福建泉州"));
    const QJsonObject quantities = model[QStringLiteral("inventoryDO")][QStringLiteral("skuQuantity")].toObject();
    // The detail data has one quantity entry per catalog SKU, and its quantities add up to the
    // same total as the catalog's.
    EXPECT_EQ(quantities.size(), item.skus.size());
    int total = 0;
    for (const QJsonValue &q : quantities)
        total += q[QStringLiteral("quantity")].toInt();
    int expected = 0;
    for (const CatalogSku &sku : item.skus)
        expected += sku.quantity;
    EXPECT_EQ(total, expected);

    const FetchResult unknown = fetch(sim->url(HostRole::Mall, QStringLiteral("/initItemDetail.htm?itemId=1")));
    // For an unknown id, the detail endpoint still answers with JSON, but with isSuccess set to
    // false.
    EXPECT_EQ(QJsonDocument::fromJson(unknown.body).object().value(QStringLiteral("isSuccess")), QJsonValue(false));
}

TEST_F(ItemPagesServed, RegionalPageInUtf8)
{
    for (const QString &id : {kDress, kShoe}) {
        // The regional pages live at a path built by regionalPath, which is used here so the test
        // does not hard-code the path's form.
        const FetchResult r = fetch(sim->url(HostRole::Regional, ItemPages::regionalPath(id)));
        EXPECT_EQ(r.status, 200) << id.toStdString();
        EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
        bool valid = false;
        const QString page = utf8(r.body, &valid);
        EXPECT_TRUE(valid);
        const CatalogItem &item = *demoCatalog().item(id);
        EXPECT_TRUE(page.contains(QStringLiteral("<meta charset=\"utf-8\" />")));
        EXPECT_TRUE(page.contains(QStringLiteral("<title>") + item.title + QStringLiteral("-淘寶網</title>")));
        EXPECT_TRUE(page.contains(QStringLiteral("data-title=\"") + item.title + QLatin1Char('"')));
        EXPECT_TRUE(page.contains(QStringLiteral("var itemConfig = {\"itemId\":\"") + id));
        EXPECT_TRUE(page.contains(QStringLiteral("\"catId\":\"") + item.cid + QLatin1Char('"')));
        // The location text comes from the same locationText helper that the renderer uses.
        EXPECT_TRUE(page.contains(QStringLiteral("class=\"tb-location\">") + ItemPages::locationText(item) + QLatin1Char('<')));
        EXPECT_TRUE(page.contains(picture(item.pictures.first() + QStringLiteral("_50x50.jpg"))));
    }
}

TEST_F(ItemPagesServed, ItemsOfTheOtherHostAreSentThere)
{
    // Followed by the client: the main host's address of a mall item ends
    // on the mall page, and the other way round.
    const QString mallPage = GbkText::decode(fetch(sim->url(HostRole::Market, QStringLiteral("/item.htm?id=") + kShoe)).body);
    EXPECT_TRUE(mallPage.contains(QStringLiteral("-tmall.com天猫</title>")));
    const QString marketPage = GbkText::decode(fetch(sim->url(HostRole::Mall, QStringLiteral("/item.htm?id=") + kDress)).body);
    EXPECT_TRUE(marketPage.contains(QStringLiteral("-淘宝网</title>")));

    // Calling the handlers directly exposes the 302 itself. The Location header keeps the port of
    // the incoming request and swaps in the address of the other role's host.
    ItemPages pages(demoCatalog());
    const HttpResponse toMall = pages.marketItem(get(HostRole::Market, "/item.htm?id=" + kShoe.toLatin1(), 4321));
    EXPECT_EQ(toMall.status, 302);
    EXPECT_EQ(toMall.header("Location"), "http://127.0.0.3:4321/item.htm?id=" + kShoe.toLatin1());
    const HttpResponse toMarket = pages.mallItem(get(HostRole::Mall, "/item.htm?id=" + kDress.toLatin1(), 4321));
    EXPECT_EQ(toMarket.status, 302);
    EXPECT_EQ(toMarket.header("Location"), "http://127.0.0.2:4321/item.htm?id=" + kDress.toLatin1());
}

TEST_F(ItemPagesServed, UnknownItemsAreNotFound)
{
    const struct {
        HostRole role;
        const char *target;
        const char16_t *notice;
        bool gbk;
    } cases[] = {
        {HostRole::Market, "/item.htm?id=1", u"您查看的宝贝不存在", true},
        {HostRole::Market, "/item.htm", u"您查看的宝贝不存在", true},
        {HostRole::Market, "/item.htm?id=abc&x=1", u"您查看的宝贝不存在", true},
        {HostRole::Mall, "/item.htm?id=1", u"您查看的商品找不到了", true},
        {HostRole::Regional, "/item/1.htm", u"您查看的寶貝不存在", false},
        {HostRole::Regional, "/item/.htm", u"您查看的寶貝不存在", false},
    };
    for (const auto &c : cases) {
        const FetchResult r = fetch(sim->url(c.role, QString::fromLatin1(c.target)));
        EXPECT_EQ(r.status, 404) << c.target;
        EXPECT_EQ(r.contentType, c.gbk ? QByteArray("text/html; charset=gbk") : QByteArray("text/html; charset=utf-8"));
        bool valid = false;
        // The valid flag is only filled in for the UTF-8 cases and is not checked here.
        const QString page = c.gbk ? GbkText::decode(r.body) : utf8(r.body, &valid);
        EXPECT_TRUE(page.contains(QString::fromUtf16(c.notice))) << c.target;
        // A not-found page must carry the notice alone, with no item markup.
        EXPECT_FALSE(page.contains(QStringLiteral("tb-main-title"))) << c.target;
    }
}

// A rendered page depends only on the item, the shop, the flavour and the port. The same arguments
// give identical text. Replacing every ":1111/" with ":2222/" gives exactly the page for port
// 2222, so the port appears nowhere else.
TEST(ItemPagesRendered, DependOnCatalogAndPortOnly)
{
    const Catalog &catalog = demoCatalog();
    for (const QString &id : {kDress, kShoe, kTea}) {
        const CatalogItem &item = *catalog.item(id);
        const CatalogShop &shop = *catalog.shop(item.shop);
        for (ItemPages::Flavor flavor : {ItemPages::Flavor::Market, ItemPages::Flavor::Mall, ItemPages::Flavor::Regional}) {
            const QString first = ItemPages::page(item, shop, flavor, 1111);
            EXPECT_EQ(first, ItemPages::page(item, shop, flavor, 1111));
            EXPECT_TRUE(first.contains(QStringLiteral(":1111/")));
            QString moved = first;
            EXPECT_EQ(moved.replace(QStringLiteral(":1111/"), QStringLiteral(":2222/")),
                      ItemPages::page(item, shop, flavor, 2222));
        }
    }
}

TEST(ItemPagesRendered, FoodDatesAndLabels)
{
    const CatalogItem &tea = *demoCatalog().item(kTea);
    const QString page = ItemPages::page(tea, *demoCatalog().shop(tea.shop), ItemPages::Flavor::Market, 80);
    // A food item gets a production-date line plus its licence, maker and shelf-life entries. The
    // dress below gets none of the food markup.
    EXPECT_TRUE(page.contains(QStringLiteral("<li class=\"tb-food-date\">生产日期：2026-10-01 至 2026-10-01</li>")));
    for (const QString &entry : {QStringLiteral("生产许可证编号:&nbsp;SC11435052400213</li>"),
                                 QStringLiteral("厂名:&nbsp;福建安溪八马茶业有限公司</li>"),
                                 QStringLiteral("厂址:&nbsp;福建省泉州市安溪县城厢镇茶都路88号</li>"),
                                 QStringLiteral("保质期:&nbsp;540天</li>")})
        EXPECT_TRUE(page.contains(entry)) << entry.toStdString();
    // No SKU properties: the area holds the amount only.
    EXPECT_FALSE(page.contains(QStringLiteral("data-value=")));

    const CatalogItem &dress = *demoCatalog().item(kDress);
    EXPECT_FALSE(ItemPages::page(dress, *demoCatalog().shop(dress.shop), ItemPages::Flavor::Market, 80)
                     .contains(QStringLiteral("tb-food")));
}

TEST(ItemPagesRendered, SizeChartOnlyBesideSizes)
{
    const struct {
        const QString &id;
        bool chart;
    } cases[] = {{kDress, true}, {kShoe, true}, {kCase, false}, {kTea, false}};
    for (const auto &c : cases) {
        const CatalogItem &item = *demoCatalog().item(c.id);
        const QString page = ItemPages::page(item, *demoCatalog().shop(item.shop), ItemPages::Flavor::Market, 80);
        EXPECT_EQ(page.contains(QStringLiteral("tb-size-chart")), c.chart) << c.id.toStdString();
    }
}

TEST(ItemPagesRendered, TextsThatGbkCannotCarry)
{
    QStringList errors;
    // The inline catalog holds characters that GBK cannot encode (™, ®, an emoji) alongside
    // characters that are special in HTML and JavaScript, to test each flavour's escaping.
    const auto catalog = Catalog::fromJson(QStringLiteral(R"({
 "shops": [{"id": "9001", "nick": "It's \"ours\"", "name": "小店 & Co", "mall": false,
            "location": {"province": "上海", "city": "上海"}, "categories": [{"id": "31", "name": "T恤"}]}],
 "items": [{"id": "900000000001", "shop": "9001", "title": "Tee™ 纯棉 <b> & 😀", "price": "9.90", "stock": 1,
            "location": {"province": "上海", "city": "上海"}, "cid": "50000671", "shopCategories": ["31"],
            "pictures": ["p_1.jpg"], "description": "<p>d</p>",
            "props": [{"pid": "20000", "name": "品牌", "vid": "1", "value": "Brand®"}]}]
})")
                                                   .toUtf8(),
                                               &errors);
    ASSERT_TRUE(catalog.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
    const CatalogItem &item = catalog->items().first();
    const CatalogShop &shop = catalog->shops().first();

    const QString market = ItemPages::page(item, shop, ItemPages::Flavor::Market, 80);
    // HTML specials become entities. Characters outside GBK become decimal references: ™ becomes
    // &#8482;, and the emoji becomes the single reference &#128512; for its whole code point
    // rather than one per surrogate.
    EXPECT_TRUE(market.contains(QStringLiteral("data-title=\"Tee&#8482; 纯棉 &lt;b&gt; &amp; &#128512;\"")));
    EXPECT_TRUE(market.contains(QStringLiteral("品牌:&nbsp;Brand&#174;</li>")));
    EXPECT_TRUE(market.contains(QStringLiteral("sellerNick:'It\\u0027s \\\"ours\\\"'")));
    // Everything left is written by the code page as it is.
    EXPECT_EQ(GbkText::decode(GbkText::encode(market)), market);
    // A city that bears the province's name is written once.
    EXPECT_TRUE(market.contains(QStringLiteral("class=\"tb-location\">上海</span>")));

    const QString regional = ItemPages::page(item, shop, ItemPages::Flavor::Regional, 80);
    // The regional page is UTF-8, so ™ and the emoji stay raw and only the HTML specials are
    // escaped.
    EXPECT_TRUE(regional.contains(QStringLiteral("data-title=\"Tee™ 纯棉 &lt;b&gt; &amp; 😀\"")));

    const QString mall = ItemPages::page(item, shop, ItemPages::Flavor::Mall, 80);
    EXPECT_TRUE(mall.contains(QStringLiteral("\"title\":\"Tee\\u2122 纯棉 \\u003cb\\u003e \\u0026 \\ud83d\\ude00\"")));
}
