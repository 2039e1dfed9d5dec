/*
 * Tests the simulated platform gateway that answers the item-get call in XML. Each request starts
 * as a parameter list: itemGet fills the usual parameters, md5Sign signs them, and query
 * percent-encodes them. ask hands the request straight to ApiGateway::handle and checks for a 200
 * XML answer even on refusals. The fixture pins the gateway's clock to Now so timestamp windows
 * are exact, and between cuts element text out for comparison. The last tests check app validation
 * in the catalog, and use a running SimInstance to check that only the gateway host routes the API
 * path.
 */
#include "ApiGateway.h"
#include "Catalog.h"
#include "SimTestSupport.h"

#include <QCryptographicHash>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The app key and secret of the demo catalog that most requests are signed with. The two item ids
// name one clothing item and one food item in it.
const QString Key = QStringLiteral("23019847");
const QString Secret = QStringLiteral("a1f21ceeaab95adb242958711c60b9f0");
const QString ClothingItem = QStringLiteral("613194640673");
const QString FoodItem = QStringLiteral("607029774131");
// The gateway's clock in these tests.
const QDateTime Now(QDate(2026, 11, 2), QTime(14, 30, 0));

using Params = QList<QPair<QString, QString>>;

// Loaded once on first use and shared by every test. A load failure is recorded as a test failure,
// and an empty catalog is returned instead.
const Catalog &demo()
{
    static const Catalog catalog = [] {
        QStringList errors;
        auto loaded = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
        EXPECT_TRUE(loaded.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
        return loaded ? std::move(*loaded) : Catalog();
    }();
    return catalog;
}

// The platform's recipe, written out here on its own.
QString md5Sign(Params params, const QString &secret)
{
    // Parameters are sorted by name. The text is the secret, then each name followed directly by
    // its value, then the secret again, hashed with MD5 and given as upper-case hex. For example,
    // a=1 and b=2 with secret S hash the text Sa1b2S.
    std::sort(params.begin(), params.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QString text = secret;
    for (const auto &[name, value] : params)
        text += name + value;
    text += secret;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

Params itemGet(const QString &item, const QString &fields, const QDateTime &at = Now, const QString &key = Key)
{
    // These are the parameters a valid item-get request needs, in name order. The timestamp is
    // written from at, with a space between date and time.
    return {
        {QStringLiteral("app_key"), key},
        {QStringLiteral("fields"), fields},
        {QStringLiteral("format"), QStringLiteral("xml")},
        {QStringLiteral("method"), QStringLiteral("taobao.item.get")},
        {QStringLiteral("num_iid"), item},
        {QStringLiteral("sign_method"), QStringLiteral("md5")},
        {QStringLiteral("timestamp"), at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("v"), QStringLiteral("2.0")},
    };
}

QByteArray query(const Params &params, const std::optional<QString> &sign)
{
    QByteArray q;
    // Names and values are percent-encoded, so a space becomes %20 and a comma %2C. The signature
    // is appended as it stands, and left out when none is given.
    for (const auto &[name, value] : params)
        q += (q.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    if (sign)
        q += "&sign=" + sign->toLatin1();
    return q;
}

QString ask(ApiGateway &gateway, const QByteArray &q, quint16 port = 4321)
{
    HttpRequest request;
    request.method = "GET";
    request.path = ApiGateway::Path;
    request.query = q;
    request.hasQuery = true;
    request.localPort = port;
    // The request goes straight to handle, with no socket. The checks below hold for refusals too,
    // because the gateway reports errors inside a 200 XML answer.
    const HttpResponse response = gateway.handle(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), QByteArray("text/xml;charset=UTF-8"));
    return QString::fromUtf8(response.body);
}

QString signedAsk(ApiGateway &gateway, const Params &params, const QString &secret = Secret)
{
    return ask(gateway, query(params, md5Sign(params, secret)));
}

QString between(const QString &text, const QString &open, const QString &close)
{
    const qsizetype a = text.indexOf(open);
    // The close tag is searched only after the open tag, and a missing tag gives an empty result.
    // For example, <a>1</a> with <a> and </a> gives 1.
    const qsizetype b = a < 0 ? -1 : text.indexOf(close, a + open.size());
    return b < 0 ? QString() : text.mid(a + open.size(), b - a - open.size());
}

class ApiGatewayTest : public ::testing::Test
{
protected:
    // A request timestamped Now is then exactly on time, and the 600-second edges below are
    // measured from it.
    void SetUp() override { gateway.setClock([] { return Now; }); }
    ApiGateway gateway{demo()};
};

} // namespace

TEST_F(ApiGatewayTest, EveryDemoAppIsAccepted)
{
    // Each of the three demo apps signs with its own key and secret and gets the same title back.
    ASSERT_EQ(demo().apps().size(), 3);
    for (const CatalogApp &app : demo().apps()) {
        const QString xml = signedAsk(gateway, itemGet(ClothingItem, QStringLiteral("title"), Now, app.key), app.secret);
        EXPECT_EQ(xml, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
                                      "<title>芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙</title>"
                                      "</item></item_get_response>"))
            << app.key.toStdString();
    }
}

TEST_F(ApiGatewayTest, Refusals)
{
    using Change = std::function<void(Params &)>;
    // set rewrites the value of every parameter with the given name, drop removes such parameters,
    // and none leaves the list alone.
    const auto set = [](const char *name, const QString &value) -> Change {
        return [=](Params &p) {
            for (auto &pair : p) {
                if (pair.first == QLatin1String(name))
                    pair.second = value;
            }
        };
    };
    const auto drop = [](const char *name) -> Change {
        return [=](Params &p) { p.removeIf([&](const auto &pair) { return pair.first == QLatin1String(name); }); };
    };
    const Change none = [](Params &) {};
    // The timestamp cases sit 601 seconds before and after the clock, one second past the window
    // that AcceptedEdges shows is still accepted. A slashed timestamp fails to parse and gets the
    // same code 31 with a different sub_code.
    const struct {
        const char *what;
        Change change;
        QString secret;
        bool signedAtAll;
        int code;
        const char *subCode;
    } cases[] = {
        {"no method", drop("method"), Secret, true, 21, "isv.missing-parameter:method"},
        {"other method", set("method", QStringLiteral("taobao.items.onsale.get")), Secret, true, 22, "isv.invalid-method"},
        {"no key", drop("app_key"), Secret, true, 28, "isv.missing-parameter:app_key"},
        {"unknown key", set("app_key", QStringLiteral("11111111")), Secret, true, 29, "isv.appkey-not-exists"},
        {"hmac", set("sign_method", QStringLiteral("hmac")), Secret, true, 41, "isv.invalid-parameter:sign_method"},
        {"no signature", none, Secret, false, 24, "isv.missing-parameter:sign"},
        {"another app's secret", none, QStringLiteral("5f845438552520564672de59dceddd99"), true, 25,
         "isv.invalid-signature"},
        {"no timestamp", drop("timestamp"), Secret, true, 30, "isv.missing-parameter:timestamp"},
        {"slashed timestamp", set("timestamp", QStringLiteral("2026/11/02 14:30:00")), Secret, true, 31,
         "isv.invalid-parameter:timestamp"},
        {"601 s old", set("timestamp", QStringLiteral("2026-11-02 14:19:59")), Secret, true, 31, "isv.invalid-timestamp"},
        {"601 s ahead", set("timestamp", QStringLiteral("2026-11-02 14:40:01")), Secret, true, 31, "isv.invalid-timestamp"},
        {"no version", drop("v"), Secret, true, 32, "isv.missing-parameter:v"},
        {"version 1.0", set("v", QStringLiteral("1.0")), Secret, true, 34, "isv.invalid-parameter:v"},
        {"json", set("format", QStringLiteral("json")), Secret, true, 23, "isv.invalid-parameter:format"},
        {"no fields", drop("fields"), Secret, true, 40, "isv.missing-parameter:fields"},
        {"no item", drop("num_iid"), Secret, true, 40, "isv.missing-parameter:num_iid"},
        {"item not a number", set("num_iid", QStringLiteral("61319x")), Secret, true, 41, "isv.invalid-parameter:num_iid"},
        {"unknown item", set("num_iid", QStringLiteral("123")), Secret, true, 15, "isv.item-not-exist:invalid-numIid"},
    };
    for (const auto &c : cases) {
        Params params = itemGet(ClothingItem, QStringLiteral("title"));
        c.change(params);
        // The signature is made after the change, so each case is wrong in one thing only. The
        // unsigned case leaves sign out, and the other-secret case signs a valid key with a secret
        // that does not match it.
        const QString xml = ask(gateway, query(params, c.signedAtAll ? std::optional(md5Sign(params, c.secret)) : std::nullopt));
        EXPECT_TRUE(xml.contains(QStringLiteral("<error_response>"))) << c.what;
        // Each refusal carries its numeric code and its sub_code, and no item data.
        EXPECT_EQ(between(xml, QStringLiteral("<code>"), QStringLiteral("</code>")), QString::number(c.code)) << c.what;
        EXPECT_EQ(between(xml, QStringLiteral("<sub_code>"), QStringLiteral("</sub_code>")), QString::fromLatin1(c.subCode))
            << c.what;
        EXPECT_FALSE(xml.contains(QStringLiteral("<title>"))) << c.what;
    }
}

TEST_F(ApiGatewayTest, AcceptedEdges)
{
    const struct {
        const char *what;
        QDateTime at;
    } cases[] = {
        {"600 s old", Now.addSecs(-600)},
        {"600 s ahead", Now.addSecs(600)},
    };
    for (const auto &c : cases) {
        // Exactly 600 seconds off either way is still answered, so the window includes its ends.
        const QString xml = signedAsk(gateway, itemGet(ClothingItem, QStringLiteral("num"), c.at));
        EXPECT_EQ(between(xml, QStringLiteral("<num>"), QStringLiteral("</num>")), QStringLiteral("116")) << c.what;
    }

    // Values are compared after decoding: "+" is a space, %XX is UTF-8, and
    // the signature was made over the decoded text.
    Params params = itemGet(ClothingItem, QStringLiteral("title, nick"));
    QByteArray q = query(params, md5Sign(params, Secret));
    // The encoded comma and space in the fields value become a raw comma and '+', and the
    // timestamp's %20 becomes '+'. The signature is left unchanged and still has to match.
    q.replace("title%2C%20nick", "title,+nick");
    q.replace("%20", "+");
    const QString xml = ask(gateway, q);
    EXPECT_EQ(between(xml, QStringLiteral("<nick>"), QStringLiteral("</nick>")), QStringLiteral("芊语服饰2015")) << xml.toStdString();

    // The same request as a form body.
    HttpRequest post;
    post.method = "POST";
    post.path = ApiGateway::Path;
    // The same parameters as a POST body with no query must give the same nick, so form bodies are
    // read too.
    post.body = query(params, md5Sign(params, Secret));
    EXPECT_TRUE(QString::fromUtf8(gateway.handle(post).body).contains(QStringLiteral("<nick>芊语服饰2015</nick>")));
}

TEST_F(ApiGatewayTest, OnlyTheFieldsAsked)
{
    // The picture addresses carry port 4321, the same as the local port ask puts in each request.
    const QString pictures = QStringLiteral("http://127.0.0.5:4321/img/");
    // Output follows the gateway's own order, not the request's: asking for num_iid, price and cid
    // gives num_iid, cid and price. Unknown names are dropped. A dotted name such as item_img.url
    // returns only that part, while item_img gives id, position and url, and a field the item
    // lacks yields nothing.
    const struct {
        QString fields;
        QString item;
    } cases[] = {
        {QStringLiteral("num_iid,price,cid,unknown_field"),
         QStringLiteral("<num_iid>613194640673</num_iid><cid>50010850</cid><price>168.00</price>")},
        {QStringLiteral("location"), QStringLiteral("<location><city>杭州</city><state>浙江</state></location>")},
        {QStringLiteral("pic_url"), QStringLiteral("<pic_url>") + pictures + QStringLiteral("i613194640673_1.jpg</pic_url>")},
        {QStringLiteral("item_img.url"),
         QStringLiteral("<item_imgs><item_img><url>") + pictures + QStringLiteral("i613194640673_1.jpg</url></item_img>"
                        "<item_img><url>") + pictures + QStringLiteral("i613194640673_2.png</url></item_img></item_imgs>")},
        {QStringLiteral("item_img"),
         QStringLiteral("<item_imgs><item_img><id>6131946406731</id><position>0</position><url>") + pictures
             + QStringLiteral("i613194640673_1.jpg</url></item_img><item_img><id>6131946406732</id><position>1</position>"
                              "<url>") + pictures + QStringLiteral("i613194640673_2.png</url></item_img></item_imgs>")},
        {QStringLiteral("prop_img.properties"),
         QStringLiteral("<prop_imgs><prop_img><properties>1627207:28320</properties></prop_img>"
                        "<prop_img><properties>1627207:28332</properties></prop_img></prop_imgs>")},
        {QStringLiteral("sku.quantity,sku.price"),
         QStringLiteral("<skus><sku><price>168.00</price><quantity>99</quantity></sku>"
                        "<sku><price>168.00</price><quantity>3</quantity></sku>"
                        "<sku><price>168.00</price><quantity>8</quantity></sku>"
                        "<sku><price>168.00</price><quantity>3</quantity></sku>"
                        "<sku><price>168.00</price><quantity>0</quantity></sku>"
                        "<sku><price>168.00</price><quantity>3</quantity></sku></skus>")},
        {QStringLiteral("input_pids,input_str,approve_status"),
         QStringLiteral("<approve_status>onsale</approve_status><input_pids>13021751</input_pids>"
                        "<input_str>QY2026101</input_str>")},
        // A clothing item has no food-security data and no weight.
        {QStringLiteral("food_security,item_weight"), QString()},
    };
    for (const auto &c : cases) {
        const QString xml = signedAsk(gateway, itemGet(ClothingItem, c.fields));
        EXPECT_EQ(between(xml, QStringLiteral("<item>"), QStringLiteral("</item>")), c.item) << c.fields.toStdString();
    }

    const QString desc = between(signedAsk(gateway, itemGet(ClothingItem, QStringLiteral("desc"))),
                                 QStringLiteral("<desc>"), QStringLiteral("</desc>"));
    // The description's markup travels escaped, its pictures on the picture host.
    EXPECT_TRUE(desc.startsWith(QStringLiteral("&lt;p&gt;&lt;strong&gt;"))) << desc.toStdString();
    EXPECT_TRUE(desc.contains(QStringLiteral("src=&quot;") + pictures + QStringLiteral("d613194640673_1.jpg&quot;")))
        << desc.toStdString();
    // There is no raw '<' at all, so the whole description, markup included, is escaped inside its
    // element.
    EXPECT_FALSE(desc.contains(QLatin1Char('<')));

    // Unlike the clothing item above, which gave nothing, the food item returns food_security as
    // nested elements, compared here as one string.
    EXPECT_EQ(between(signedAsk(gateway, itemGet(FoodItem, QStringLiteral("food_security"))),
                      QStringLiteral("<food_security>"), QStringLiteral("</food_security>")),
              QStringLiteral("<factory>福建安溪八马茶业有限公司</factory><factory_site>福建省泉州市安溪县城厢镇茶都路88号"
                             "</factory_site><period>540天</period><prd_license_no>SC11435052400213</prd_license_no>"
                             "<product_date_end>2026-10-01</product_date_end><product_date_start>2026-10-01"
                             "</product_date_start><stock_date_end>2026-10-01</stock_date_end><stock_date_start>"
                             "2026-10-01</stock_date_start>"));
}

TEST_F(ApiGatewayTest, ListingTerms)
{
    // increment, auto_fill, iid and videos are asked for but are absent from the expected answers
    // for the demo items, so fields without a value are left out. outer_id comes first even though
    // it is asked for late.
    const QString fields = QStringLiteral(
        "seller_cids,stuff_status,type,valid_thru,freight_payer,post_fee,express_fee,ems_fee,has_invoice,"
        "has_warranty,has_discount,is_lightning_consignment,auction_point,outer_id,increment,auto_fill,iid,videos");
    const struct {
        const char *item;
        QString answer;
    } cases[] = {
        // The outer id comes first, in the platform's order. Postage of 12.00,
        // invoice and warranty, its own outer id.
        {"701356284501",
         QStringLiteral("<outer_id>JX-2026-01</outer_id><seller_cids>1418055301</seller_cids>"
                        "<stuff_status>new</stuff_status><type>fixed</type>"
                        "<valid_thru>14</valid_thru><freight_payer>buyer</freight_payer><post_fee>12.00</post_fee>"
                        "<express_fee>12.00</express_fee><ems_fee>22.00</ems_fee><has_invoice>true</has_invoice>"
                        "<has_warranty>true</has_warranty><has_discount>false</has_discount>"
                        "<is_lightning_consignment>false</is_lightning_consignment><auction_point>0</auction_point>")},
        // Postage of 0.00: the seller pays; the outer id is the article number.
        {"701356284502",
         QStringLiteral("<outer_id>JX-2026-02</outer_id><seller_cids>1418055302</seller_cids>"
                        "<stuff_status>new</stuff_status><type>fixed</type>"
                        "<valid_thru>14</valid_thru><freight_payer>seller</freight_payer><post_fee>0.00</post_fee>"
                        "<express_fee>0.00</express_fee><ems_fee>0.00</ems_fee><has_invoice>false</has_invoice>"
                        "<has_warranty>false</has_warranty><has_discount>false</has_discount>"
                        "<is_lightning_consignment>false</is_lightning_consignment><auction_point>0</auction_point>")},
        // A mall item gives points back.
        {"502683170511", QString()},
    };
    for (const auto &c : cases) {
        const QString xml = signedAsk(gateway, itemGet(QString::fromLatin1(c.item), fields));
        // An empty expected answer marks the mall item, which is checked only for its
        // auction_point of 5.
        if (c.answer.isEmpty()) {
            EXPECT_EQ(between(xml, QStringLiteral("<auction_point>"), QStringLiteral("</auction_point>")),
                      QStringLiteral("5"));
            continue;
        }
        EXPECT_EQ(between(xml, QStringLiteral("<item>"), QStringLiteral("</item>")).toStdString(), c.answer.toStdString());
    }

    // Parts of the location, and a seller's own values in the catalog entry.
    EXPECT_EQ(between(signedAsk(gateway, itemGet(QStringLiteral("701356284501"), QStringLiteral("location.state"))),
                      QStringLiteral("<item>"), QStringLiteral("</item>")),
              QStringLiteral("<location><state>江苏</state></location>"));
    QStringList errors;
    // A one-item catalog with a seller's own listing values: postage of 8.50 with the seller
    // paying, an EMS fee, and values for increment, auto_fill, iid and auction_point.
    const auto catalog = Catalog::fromJson(R"({
      "shops": [{"id": "1", "nick": "n", "name": "s", "location": {"province": "p", "city": "c"}, "categories": []}],
      "items": [{"id": "2", "shop": "1", "title": "t", "price": "1.00", "stock": 1, "postage": "8.50",
                 "location": {"province": "p", "city": "c"}, "cid": "3", "pictures": ["a.jpg"], "description": "d",
                 "stuffStatus": "second", "type": "auction", "increment": "2.00", "validThru": "7",
                 "freightPayer": "seller", "emsFee": "30.00", "hasDiscount": "true", "hasShowcase": true,
                 "autoFill": "time_card", "iid": "ab12", "auctionPoint": 10}],
      "apps": [{"key": "9", "secret": "s"}]
    })", &errors);
    ASSERT_TRUE(catalog.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
    ApiGateway own(*catalog);
    own.setClock([] { return Now; });
    const QString xml = signedAsk(own, itemGet(QStringLiteral("2"), fields + QStringLiteral(",has_showcase"), Now,
                                                QStringLiteral("9")),
                                  QStringLiteral("s"));
    // The seller-paid item shows post_fee and express_fee of 0.00 despite its 8.50 postage, and
    // keeps its 30.00 EMS fee. It has no outer_id or seller_cids, and it shows has_showcase
    // because that field was asked for.
    EXPECT_EQ(between(xml, QStringLiteral("<item>"), QStringLiteral("</item>")),
              QStringLiteral("<stuff_status>second</stuff_status><type>auction</type><increment>2.00</increment>"
                             "<valid_thru>7</valid_thru><freight_payer>seller</freight_payer><post_fee>0.00</post_fee>"
                             "<express_fee>0.00</express_fee><ems_fee>30.00</ems_fee><has_invoice>false</has_invoice>"
                             "<has_warranty>false</has_warranty><has_discount>true</has_discount>"
                             "<has_showcase>true</has_showcase><is_lightning_consignment>false</is_lightning_consignment>"
                             "<auction_point>10</auction_point><auto_fill>time_card</auto_fill><iid>ab12</iid>"));
}

TEST_F(ApiGatewayTest, TextIsEscaped)
{
    QStringList errors;
    // The shop nick and item title hold XML-special characters, so the answer must escape them.
    const auto catalog = Catalog::fromJson(R"({
      "shops": [{"id": "1", "nick": "A&B", "name": "s", "location": {"province": "p", "city": "c"}, "categories": []}],
      "items": [{"id": "2", "shop": "1", "title": "<b>\"x\" & y</b>", "price": "1.00", "stock": 1,
                 "location": {"province": "p", "city": "c"}, "cid": "3", "pictures": ["a.jpg"], "description": "d"}],
      "apps": [{"key": "9", "secret": "s"}]
    })", &errors);
    ASSERT_TRUE(catalog.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
    ApiGateway own(*catalog);
    own.setClock([] { return Now; });
    const QString xml = signedAsk(own, itemGet(QStringLiteral("2"), QStringLiteral("title,nick"), Now, QStringLiteral("9")),
                                  QStringLiteral("s"));
    // Ampersand, both angle brackets and the double quote each become an entity in element text.
    EXPECT_EQ(between(xml, QStringLiteral("<item>"), QStringLiteral("</item>")),
              QStringLiteral("<title>&lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;</title><nick>A&amp;B</nick>"));
}

TEST(CatalogApps, Checked)
{
    const struct {
        const char *apps;
        const char *error; // empty: loads
    } cases[] = {
        {R"([{"key": "1", "secret": "a"}, {"key": "2", "secret": "b"}])", ""},
        {R"([{"key": "1", "secret": "a"}, {"key": "1", "secret": "b"}])", "apps[1]: app key 1 appears twice"},
        {R"([{"key": "k1", "secret": "a"}])", "apps[0]: \"key\" must be a string of digits, not \"k1\""},
        {R"([{"key": "1"}])", "apps[0]: \"secret\" is missing"},
        {R"({"key": "1"})", "catalog: \"apps\" must be an array"},
    };
    for (const auto &c : cases) {
        // Each case's apps text is spliced into an otherwise minimal catalog with one shop and no
        // items.
        const QByteArray json = QByteArray(R"({"shops": [{"id": "1", "nick": "n", "name": "s",
            "location": {"province": "p", "city": "c"}, "categories": []}], "items": [], "apps": )")
            + c.apps + "}";
        QStringList errors;
        const auto catalog = Catalog::fromJson(json, &errors);
        // An empty error string, tested by its first character, means the catalog must load.
        if (*c.error == 0) {
            ASSERT_TRUE(catalog.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
            // A lookup by key finds the second app with its own secret, and gives null for a key
            // that is not there.
            ASSERT_NE(catalog->app(QStringLiteral("2")), nullptr);
            EXPECT_EQ(catalog->app(QStringLiteral("2"))->secret, QStringLiteral("b"));
            EXPECT_EQ(catalog->app(QStringLiteral("3")), nullptr);
        } else {
            EXPECT_FALSE(catalog.has_value()) << c.apps;
            // A failing catalog loads as nothing, and the expected message, naming the app's
            // index, is among the errors.
            EXPECT_TRUE(errors.contains(QString::fromLatin1(c.error))) << c.apps << "\n"
                                                                      << errors.join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST(ApiGatewayRoute, OnlyOnTheGatewayHost)
{
    // A real server on a socket, so the request goes through routing by host rather than straight
    // to handle.
    SimInstance sim;
    ASSERT_TRUE(sim.ok());
    const FetchResult api = fetch(sim.url(HostRole::ApiGateway, QStringLiteral("/router/rest?method=taobao.item.get")));
    EXPECT_EQ(api.status, 200);
    // The gateway host answers 200 with code 28, the missing-app_key refusal from the table above,
    // while the market host gives 404 for the same path.
    EXPECT_TRUE(api.body.contains("<code>28</code>")) << api.body.constData();
    const FetchResult market = fetch(sim.url(HostRole::Market, QStringLiteral("/router/rest?method=taobao.item.get")));
    EXPECT_EQ(market.status, 404);
}
