/*
 * Tests ApiClient at three levels: the signed taobao.item.get address built from a fixed clock,
 * the readers that pull elements, food-security text and SKU lists out of an answer by plain tag
 * search, and whole requests against a simulated gateway. The gateway simulation is started once
 * per suite from the JSON catalog and canned answer files below. Each fixture test then builds a
 * ProgramState whose StartupParameters slots 0, 3, 4 and 5 hold the gateway address, sign method,
 * version and format, plus a WebClient and an ApiClient over it. Tests that point slot 0 at a
 * rules file get that file's fixed answer instead of the gateway's.
 */
#include "sources/ApiClient.h"

#include "MarketSimSuite.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// kKey and kSecret are the pair listed under "apps" in the catalog, so the simulated gateway
// accepts requests signed with them; GatewayRefusals swaps either one out to provoke a refusal.
const QString kKey = QStringLiteral("12345678");
const QString kSecret = QStringLiteral("9aa197e7fb9394502d1c3965c9f11b61");
// Forty-five tabs: the text EmptyItemText must equal in NothingUsableGivesTheDefaults.
const QString kTabs45 = QString(45, QLatin1Char('\t'));
// What ItemGet gives when nothing was found.
const ApiClient::ItemValues kNothingFound = std::nullopt;

// MD5 of the UTF-8 bytes, upper-case hex: computed here without the code
// under test.
QString ReferenceMd5(const QString &text)
{
    // toHex yields lower-case hex, so toUpper is needed to match the sign that ApiClient appends
    // to the address.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex())
        .toUpper();
}

// The test catalog: one clothing item, a food item with every food-security
// value, a food item with the required ones only, and one app pair.
QByteArray TestCatalog()
{
    // Item 100000000001 carries two colour values but only the white one has a picture, which is
    // why prop_img lists a single entry. Item 100000000002 sets every food value. Item
    // 100000000003 lacks additive, storage, contact, design code, mix and supplier, so the
    // defaults show.
    return QStringLiteral(R"({
 "shops": [{"id": "5000001", "nick": "测试小店", "name": "测试小店", "mall": false,
            "location": {"province": "浙江", "city": "杭州"}, "categories": []}],
 "items": [
  {"id": "100000000001", "shop": "5000001", "title": "Tee & Co <Spring> 纯棉T恤", "price": "128.00",
   "stock": 20, "location": {"province": "浙江", "city": "杭州"}, "cid": "50000671",
   "pictures": ["t1_1.jpg", "t1_2.png"],
   "props": [{"pid": "20000", "name": "品牌", "vid": "3276581", "value": "芊语"},
             {"pid": "13021751", "name": "货号", "vid": "665904981", "value": "QY01"},
             {"pid": "1627207", "name": "颜色分类", "vid": "28320", "value": "白色"},
             {"pid": "1627207", "name": "颜色分类", "vid": "28341", "value": "黑色"}],
   "skuProps": [{"pid": "1627207", "name": "颜色分类",
                 "values": [{"vid": "28320", "name": "白色", "picture": "t1_c1.jpg"},
                            {"vid": "28341", "name": "黑色"}]}],
   "skus": [{"key": "1627207:28320", "price": "128.00", "quantity": 5},
            {"key": "1627207:28341", "price": "119.50", "quantity": 0}],
   "description": "<p>纯棉</p><img src=\"{img}/img/d1.jpg\">"},
  {"id": "100000000002", "shop": "5000001", "title": "铁观音 500g", "price": "168.00", "stock": 60,
   "location": {"province": "福建", "city": "泉州"}, "cid": "50013008", "pictures": ["t2_1.jpg"],
   "description": "<p>茶</p>",
   "food": {"producer": "安溪茶厂", "address": "福建省安溪县茶都路88号", "license": "SC11435052400213",
            "shelfLife": "540天", "productionDate": "2026-10-01", "expiryDate": "2028-03-24",
            "contact": "0595-1234567", "designCode": "GB/T 30357", "additive": "无添加",
            "mix": "铁观音", "storage": "阴凉干燥处", "supplier": "安溪茶厂门市"}},
  {"id": "100000000003", "shop": "5000001", "title": "牛肉丸", "price": "69.00", "stock": 9,
   "location": {"province": "广东", "city": "汕头"}, "cid": "50050725", "pictures": ["t3_1.jpg"],
   "description": "<p>丸</p>",
   "food": {"producer": "汕头潮味食品厂", "address": "汕头市潮南区", "license": "SC10444051400345",
            "shelfLife": "180天", "productionDate": "2026-09-01", "expiryDate": "2027-03-01"}}
 ],
 "apps": [{"key": "12345678", "secret": "9aa197e7fb9394502d1c3965c9f11b61"}]
})")
        .toUtf8();
}

// An answer of 700 SKUs, more than the list takes.
QByteArray SevenHundredSkus()
{
    // Entry i has price 10+i, properties 1627207:i and quantity i%7; for i = 600 that gives 610.00
    // and 600 - 85*7 = 5, the last entry SkuListStopsAt601 expects.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item><skus>";
    for (int i = 0; i < 700; ++i)
        xml += "<sku><price>" + QByteArray::number(10 + i) + ".00</price><properties>1627207:" + QByteArray::number(i)
            + "</properties><quantity>" + QByteArray::number(i % 7) + "</quantity></sku>";
    return xml + "</skus></item></item_get_response>";
}

} // namespace

// A new fixture object is made for each test, so changes to pair or state stay within one test;
// sim is the suite's running simulation.
class ApiClientTest : public MarketSimSuite
{
protected:
    // Runs once before the fixture's tests: the lambda writes the rules files the simulation
    // serves, and the catalog file name tells it where the items come from.
    static void SetUpTestSuite()
    {
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("catalog.json"), TestCatalog());
            // A title padded with blanks, empty props, a cid of one space and an image list: the
            // inputs behind the tab-joining cases of ItemGetJoinsWithTabs.
            pages.Write(QStringLiteral("api/join.xml"),
                        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
                                       "<title>  T  </title><props></props><input_pids>20000,13021751</input_pids>"
                                       "<input_str>芊语,QY01</input_str><nick>N</nick><cid> </cid>"
                                       "<item_imgs><item_img><url>U</url></item_img></item_imgs>"
                                       "</item></item_get_response>")
                            .toUtf8());
            // The first SKU's quantity is not a number, which SkuListQuantities expects to come
            // out as 0 unless the stock box overrides it.
            pages.Write(QStringLiteral("api/sku_abc.xml"),
                        "<item_get_response><item><skus>"
                        "<sku><price>10.00</price><properties>1:1</properties><quantity>abc</quantity></sku>"
                        "<sku><price>12.50</price><properties>1:2</properties><quantity>7</quantity></sku>"
                        "</skus></item></item_get_response>");
            pages.Write(QStringLiteral("api/sku700.xml"), SevenHundredSkus());
        }, QStringLiteral("catalog.json"));
    }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        // ProgramState is created first because the WebClient is built from state->Web() and the
        // ApiClient keeps state and web; members are declared in that order so they are destroyed
        // in reverse.
        state = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 3000));
        // Slot 0 is the address requests are sent to; slots 3, 4 and 5 are sent as sign_method, v
        // and format, as the expected query in ItemGetFromTheGateway shows.
        state->StartupParameters[0] = sim->Host(8) + QStringLiteral("/router/rest");
        state->StartupParameters[3] = QStringLiteral("md5");
        state->StartupParameters[4] = QStringLiteral("2.0");
        state->StartupParameters[5] = QStringLiteral("xml");
        web = std::make_unique<WebClient>(state->Web());
        api = std::make_unique<ApiClient>(*web, *state);
    }

    // Answers come from a fixed file of the rules folder instead of the gateway.
    void UseCannedAnswer(const char *file)
    {
        // The address is read again on each request, so this takes effect for the next call
        // without rebuilding api.
        state->StartupParameters[0] = sim->RulesBase() + QLatin1String(file);
    }

    QString Answer(const QString &itemNumber, const QString &fields)
    {
        // Fetches the raw answer for a signed address without ItemGet's reading, so a test can see
        // the gateway's error code element.
        return web->FetchPage(api->ItemGetAddress(itemNumber, fields, pair), WaitMode::Long, PageText::Utf8).text;
    }

    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    std::unique_ptr<ApiClient> api;
    // CredentialPair takes the secret first and the key second; tests later assign pair or its key
    // to change what the next request is signed with.
    CredentialPair pair{kSecret, kKey};
};

// Builds the expected address and sign independently and checks that ApiClient produces the same
// text for three field lists and secrets, one containing non-Latin characters and spaces.
TEST(ApiRequest, SignedAddressOfItemGet)
{
    const QDateTime at(QDate(2026, 3, 5), QTime(9, 7, 3));
    const struct {
        const char *fields;
        const char *item;
        const char16_t *secret;
    } cases[] = {
        {"title", "613194640673", u"5f3c9a1e7b2d4c6e8a0f1b3d5c7e9a2b"},
        {"props,input_pids,input_str", "1", u"a1b2c3d4e5f60718293a4b5c6d7e8f90"},
        {"item_img.position,item_img.url", "42", u"密钥 with spaces"},
    };
    for (const auto &c : cases) {
        ProgramState state(QString{});
        state.StartupParameters[0] = QStringLiteral("http://gw.example/router/rest");
        state.StartupParameters[3] = QStringLiteral("md5");
        state.StartupParameters[4] = QStringLiteral("2.0");
        state.StartupParameters[5] = QStringLiteral("xml");
        const CredentialPair pair{QString::fromUtf16(c.secret), QStringLiteral("21734562")};
        WebClient web(state.Web());
        ApiClient api(web, state);
        // A fixed clock makes the timestamp, and with it the sign, reproducible.
        api.SetClock([at] { return at; });

        const QString fields = QString::fromLatin1(c.fields);
        const QString item = QString::fromLatin1(c.item);
        const QString secret = QString::fromUtf16(c.secret);
        // The text to hash is the secret, then each parameter name directly followed by its value
        // in ascending name order, then the secret again; for "title" it runs app_key, fields,
        // format, method, num_iid, sign_method, timestamp, v.
        const QString signatureText = secret + QStringLiteral("app_key21734562") + QStringLiteral("fields") + fields
            + QStringLiteral("formatxml") + QStringLiteral("methodtaobao.item.get") + QStringLiteral("num_iid") + item
            + QStringLiteral("sign_methodmd5") + QStringLiteral("timestamp2026-03-05 09:07:03")
            + QStringLiteral("v2.0") + secret;
        // The address uses the same order, leaves values unencoded (the timestamp keeps its space
        // here) and puts sign last.
        const QString expected = QStringLiteral("http://gw.example/router/rest?app_key=21734562&fields=") + fields
            + QStringLiteral("&format=xml&method=taobao.item.get&num_iid=") + item
            + QStringLiteral("&sign_method=md5&timestamp=2026-03-05 09:07:03&v=2.0&sign=")
            + ReferenceMd5(signatureText);
        EXPECT_EQ(api.ItemGetAddress(item, fields, pair), expected) << c.fields;
    }
}

TEST(ApiRequest, ParametersGoInAscendingOrderOfNames)
{
    // Given out of order on purpose, including a capitalised name.
    const ApiClient::Parameters given = {
        {QStringLiteral("v"), QStringLiteral("2.0")},
        {QStringLiteral("app_key"), QStringLiteral("k")},
        {QStringLiteral("timestamp"), QStringLiteral("2026-01-02 03:04:05")},
        {QStringLiteral("Zeta"), QStringLiteral("upper case sorts first")},
        {QStringLiteral("fields"), QStringLiteral("a,b")},
        {QStringLiteral("num_iid"), QStringLiteral("7")},
    };
    // The order compares character codes, so "Zeta" (Z is 0x5A) comes before "app_key" (a is
    // 0x61).
    EXPECT_EQ(ApiClient::SignatureText(given, QStringLiteral("S")),
              QStringLiteral("SZetaupper case sorts firstapp_keykfieldsa,bnum_iid7timestamp2026-01-02 03:04:05v2.0S"));
    EXPECT_EQ(ApiClient::RequestAddress(QStringLiteral("http://h/router/rest"), given, QStringLiteral("S")),
              QStringLiteral("http://h/router/rest?Zeta=upper case sorts first&app_key=k&fields=a,b&num_iid=7"
                             "&timestamp=2026-01-02 03:04:05&v=2.0&sign=")
                  + ReferenceMd5(ApiClient::SignatureText(given, QStringLiteral("S"))));
    // Every field is zero-padded: 23:05:09, not 23:5:9.
    EXPECT_EQ(ApiClient::Timestamp(QDateTime(QDate(2026, 12, 31), QTime(23, 5, 9))),
              QStringLiteral("2026-12-31 23:05:09"));
}

TEST(ApiAnswer, ReadElementByPlainTagSearch)
{
    // Covers a prefix name, attributes, an entity, a repeated element, an element without its
    // closing tag and an outer element whose closing tag never appears.
    const QString answer = QStringLiteral("<a><num_iid>1</num_iid><num>2</num><b x=\"1\">no</b><c>&amp;</c>"
                                          "<d>first</d><d>second</d><e>open only<f></f>");
    const struct {
        const char *name;
        const char *value;
    } cases[] = {
        {"num", "2"},      // "<num_iid>" is not "<num>"
        {"num_iid", "1"},
        {"b", ""},         // attributes are not matched
        {"c", "&amp;"},    // entities stay
        {"d", "first"},
        {"e", ""},         // no closing tag
        {"missing", ""},
        {"a", ""},
    };
    // ReadElement looks for the exact text "<name>" and takes everything up to the next "</name>";
    // if either is missing the result is empty.
    for (const auto &c : cases)
        EXPECT_EQ(ApiClient::ReadElement(answer, QString::fromLatin1(c.name)), QString::fromLatin1(c.value)) << c.name;
}

TEST(ApiAnswer, FoodSecurityIsReadFromTheFront)
{
    // The text always lists fourteen keys in alphabetical order as "key:value", joined with ";"
    // and with no trailing ";". Absent elements give empty values, except food_additive,
    // plan_storage and prd_license_no, which give 无.
    const struct {
        const char16_t *answer;
        const char16_t *text;
    } cases[] = {
        {u"<item/>",
         u"contact:;design_code:;factory:;factory_site:;food_additive:无;mix:;period:;plan_storage:无;"
         u"prd_license_no:无;product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;supplier:"},
        // The supplier before the contact is passed by the time it is looked for.
        {u"<supplier>S</supplier><contact>C</contact><period>P</period>",
         u"contact:C;design_code:;factory:;factory_site:;food_additive:无;mix:;period:P;plan_storage:无;"
         u"prd_license_no:无;product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;supplier:"},
        // Without its closing tag an element is empty; a present one keeps its blanks.
        {u"<factory>F<food_additive> </food_additive><mix>M</mix>",
         u"contact:;design_code:;factory:;factory_site:;food_additive: ;mix:M;period:;plan_storage:无;"
         u"prd_license_no:无;product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;supplier:"},
    };
    // The elements are searched in key order, each from where the previous search stopped, so an
    // element placed before one already read is missed, as the supplier in the second case is.
    for (const auto &c : cases)
        EXPECT_EQ(ApiClient::ReadFoodSecurity(QString::fromUtf16(c.answer)), QString::fromUtf16(c.text))
            << QString::fromUtf16(c.answer).toStdString();
}

TEST(ApiAnswer, SkuListCases)
{
    // Each kept SKU becomes "price:quantity::properties;", in answer order.
    SkuListOptions plain;
    SkuListOptions priced;
    // 110 percent of 10 at two decimals gives 11.00.
    priced.priceAdjust = true;
    priced.percentText = QStringLiteral("110");
    priced.decimalsText = QStringLiteral("2");
    SkuListOptions badPercent = priced;
    // With a percentage that is not a number the price text passes through unchanged: "10", not
    // "10.00".
    badPercent.percentText = QStringLiteral("abc");
    SkuListOptions wholePrice;
    wholePrice.priceAdjust = true;
    // A decimals box of "0.9" acts as zero decimals, so 10.5 becomes 11.
    wholePrice.decimalsText = QStringLiteral("0.9"); // whole-number value 0
    SkuListOptions stock;
    stock.stockAdjust = true;
    // The blanks around 35 are ignored and 35 replaces every quantity.
    stock.stockText = QStringLiteral(" 35 ");

    const struct {
        const char16_t *answer;
        const SkuListOptions *options;
        const char16_t *list;
    } cases[] = {
        {u"<sku><price>10.00</price><properties>1:1;2:2</properties><quantity>3</quantity></sku>", &plain,
         u"10.00:3::1:1;2:2;"},
        {u"<price> 10.5 </price><properties> p </properties><quantity> 4 </quantity>", &plain, u"10.5:4::p;"},
        {u"<price>10</price><properties>p</properties><quantity>3</quantity>", &priced, u"11.00:3::p;"},
        {u"<price>10</price><properties>p</properties><quantity>3</quantity>", &badPercent, u"10:3::p;"},
        {u"<price>10.5</price><quantity>3</quantity>", &wholePrice, u"11:3::;"},
        {u"<price>x</price><properties>p</properties><quantity>3</quantity>", &plain, u"0:3::p;"},
        {u"<price>x</price><quantity>3</quantity>", &priced, u"0.00:3::;"},
        // No closing tag: not a number.
        {u"<price>7<properties>p</properties><quantity>3</quantity>", &plain, u"0:3::p;"},
        {u"<price>7</price><properties>p</properties>", &plain, u"7:0::p;"},
        {u"<price>7</price><properties>p</properties><quantity>3</quantity>", &stock, u"7:35::p;"},
        // Quantities of -1 and below leave the SKU out.
        {u"<price>1</price><quantity>-1</quantity><price>2</price><quantity>-0.5</quantity>"
         u"<price>3</price><quantity>-7</quantity>",
         &plain, u"2:-0.5::;"},
        {u"<item><num>1</num></item>", &plain, u""},
        {u"", &plain, u""},
    };
    // Further outcomes: a price that is not a number, or one without its closing tag, gives "0"
    // ("0.00" at two decimals); a missing quantity gives 0; -1 and below drop the SKU while -0.5
    // is kept; an answer without a price gives nothing.
    for (const auto &c : cases)
        EXPECT_EQ(ApiClient::ReadSkuList(QString::fromUtf16(c.answer), *c.options), QString::fromUtf16(c.list))
            << QString::fromUtf16(c.answer).toStdString();
}

TEST(ApiAnswer, SkuListOfManyPricesWithoutClosingTagsGivesNothing)
{
    // 200000 SKUs that are all left out (bench_page_fields times the read at
    // two sizes: searching the rest of the text for the missing tags on
    // every pass would take minutes).
    QString answer;
    // 200000 unclosed prices whose quantities are all -5, so every SKU is dropped; the test mostly
    // checks that the read finishes in reasonable time.
    for (int i = 0; i < 200000; ++i)
        answer += QStringLiteral("<price>1<quantity>-5</quantity>");
    EXPECT_EQ(ApiClient::ReadSkuList(answer, SkuListOptions{}), QString());
}

TEST_F(ApiClientTest, ItemGetFromTheGateway)
{
    // Picture addresses in the answers point at the simulation's host 5 under /img/.
    const QString pictures = sim->Host(5) + QStringLiteral("/img/");
    const struct {
        QString fields;
        // ItemValues is an optional text; kNothingFound (std::nullopt) means the item gave no
        // values.
        ApiClient::ItemValues value;
    } cases[] = {
        // Entities stay as the platform sent them.
        {QStringLiteral("title"), QStringLiteral("Tee &amp; Co &lt;Spring&gt; 纯棉T恤")},
        {QStringLiteral("num,price,nick"), QStringLiteral("20\t128.00\t测试小店")},
        {QStringLiteral("location"), QStringLiteral("<city>杭州</city><state>浙江</state>")},
        {QStringLiteral("props,input_pids,input_str"),
         QStringLiteral("20000:3276581;13021751:665904981;1627207:28320;1627207:28341\t13021751\tQY01")},
        {QStringLiteral("property_alias"), QStringLiteral("1627207:28320:白色;1627207:28341:黑色")},
        {QStringLiteral("item_img.position,item_img.url"),
         QStringLiteral("<item_imgs><item_img><position>0</position><url>") + pictures
             + QStringLiteral("t1_1.jpg</url></item_img><item_img><position>1</position><url>") + pictures
             + QStringLiteral("t1_2.png</url></item_img></item_imgs>")},
        {QStringLiteral("prop_img.properties,prop_img.url"),
         QStringLiteral("<prop_imgs><prop_img><properties>1627207:28320</properties><url>") + pictures
             + QStringLiteral("t1_c1.jpg</url></prop_img></prop_imgs>")},
        // Only what is asked for comes back: no sub_stock in this item.
        {QStringLiteral("sub_stock"), kNothingFound},
    };
    // Several fields come back tab-joined in the order asked for (num, price, nick), props as
    // pid:vid pairs joined by ";" and picture lists as the raw XML.
    for (const auto &c : cases)
        EXPECT_EQ(api->ItemGet(QStringLiteral("100000000001"), c.fields, pair), c.value) << c.fields.toStdString();

    // The timestamp's space travels percent-encoded; nothing else is touched.
    const QJsonArray log = sim->Log();
    ASSERT_FALSE(log.isEmpty());
    const QJsonObject last = log.last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("path")).toString(), QStringLiteral("/router/rest"));
    const QString query = last.value(QStringLiteral("query")).toString();
    EXPECT_TRUE(query.startsWith(QStringLiteral("app_key=12345678&fields=sub_stock&format=xml&method=taobao.item.get"
                                                "&num_iid=100000000001&sign_method=md5&timestamp=")))
        << query.toStdString();
    // The timestamp's space is the only character expected to be encoded.
    EXPECT_TRUE(query.contains(QStringLiteral("%20"))) << query.toStdString();
}

TEST_F(ApiClientTest, ItemGetJoinsWithTabs)
{
    // Every request in this test gets join.xml, whatever item and fields it names.
    UseCannedAnswer("api/join.xml");
    const QString wholeItem = QStringLiteral("<title>  T  </title><props></props><input_pids>20000,13021751</input_pids>"
                                             "<input_str>芊语,QY01</input_str><nick>N</nick><cid> </cid>"
                                             "<item_imgs><item_img><url>U</url></item_img></item_imgs>");
    const struct {
        QString fields;
        ApiClient::ItemValues value;
    } cases[] = {
        // The empty first value leaves no place.
        {QStringLiteral("props,input_pids,input_str"), QStringLiteral("20000,13021751\t芊语,QY01")},
        {QStringLiteral("props,cid, missing ,title"), QStringLiteral("T")},
        // Later empty values leave empty places.
        {QStringLiteral("title,props,nick"), QStringLiteral("T\t\tN")},
        {QStringLiteral("title,missing,cid"), QStringLiteral("T\t\t")},
        {QStringLiteral(" nick , title "), QStringLiteral("N\tT")},
        // Picture fields read the whole item instead.
        {QStringLiteral("item_img.position,item_img.url"), wholeItem},
        {QStringLiteral("title,prop_img.url"), wholeItem},
        {QStringLiteral("props"), kNothingFound},
        {QStringLiteral("props,cid"), kNothingFound},
    };
    for (const auto &c : cases)
        EXPECT_EQ(api->ItemGet(QStringLiteral("1"), c.fields, pair), c.value) << c.fields.toStdString();
}

TEST_F(ApiClientTest, NothingUsableGivesTheDefaults)
{
    const QString emptyFood = QStringLiteral(
        "contact:;design_code:;factory:;factory_site:;food_additive:无;mix:;period:;plan_storage:无;"
        "prd_license_no:无;product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;supplier:");

    // Rows and list entries stand for an item nothing was found for with
    // these tabs.
    EXPECT_EQ(ApiClient::EmptyItemText(), kTabs45);

    // An error answer of the platform: an unknown item. The answer came, so
    // the food security and the SKU list read it (and find nothing in it).
    EXPECT_EQ(api->ItemGet(QStringLiteral("999"), QStringLiteral("title,nick"), pair), kNothingFound);
    // The error answer still arrived, so food security comes back as all defaults and the SKU list
    // as an empty text rather than std::nullopt.
    EXPECT_EQ(api->ItemFoodSecurity(QStringLiteral("999"), pair), std::optional<QString>(emptyFood));
    EXPECT_EQ(api->ItemSkuList(QStringLiteral("999"), SkuListOptions{}, pair), std::optional<QString>(QString()));

    // No answer at all.
    sim->AddFault({QStringLiteral("reset"), QStringLiteral("/router/rest"), QStringLiteral("127.0.0.8")});
    // With the connection reset every call returns std::nullopt, and FindsTitle is false.
    EXPECT_EQ(api->ItemGet(QStringLiteral("100000000001"), QStringLiteral("title"), pair), kNothingFound);
    EXPECT_EQ(api->ItemFoodSecurity(QStringLiteral("100000000002"), pair), std::nullopt);
    EXPECT_EQ(api->ItemSkuList(QStringLiteral("100000000001"), SkuListOptions{}, pair), std::nullopt);
    EXPECT_FALSE(api->FindsTitle(QStringLiteral("100000000001"), pair));
}

TEST_F(ApiClientTest, FoodSecurity)
{
    // The four date fields all carry the catalog's productionDate; expiryDate appears nowhere in
    // the text.
    EXPECT_EQ(api->ItemFoodSecurity(QStringLiteral("100000000002"), pair),
              QStringLiteral("contact:0595-1234567;design_code:GB/T 30357;factory:安溪茶厂;"
                             "factory_site:福建省安溪县茶都路88号;food_additive:无添加;mix:铁观音;period:540天;"
                             "plan_storage:阴凉干燥处;prd_license_no:SC11435052400213;product_date_end:2026-10-01;"
                             "product_date_start:2026-10-01;stock_date_end:2026-10-01;stock_date_start:2026-10-01;"
                             "supplier:安溪茶厂门市"));
    // Without additive and storage the platform sends neither: "无" stands in.
    EXPECT_EQ(api->ItemFoodSecurity(QStringLiteral("100000000003"), pair),
              QStringLiteral("contact:;design_code:;factory:汕头潮味食品厂;factory_site:汕头市潮南区;"
                             "food_additive:无;mix:;period:180天;plan_storage:无;prd_license_no:SC10444051400345;"
                             "product_date_end:2026-09-01;product_date_start:2026-09-01;stock_date_end:2026-09-01;"
                             "stock_date_start:2026-09-01;supplier:"));
}

TEST_F(ApiClientTest, SkuListFromTheGateway)
{
    EXPECT_EQ(api->ItemSkuList(QStringLiteral("100000000001"), SkuListOptions{}, pair),
              QStringLiteral("128.00:5::1627207:28320;119.50:0::1627207:28341;"));

    // 85 percent of 128.00 is 108.8 and of 119.50 is 101.575, which rounds to 101.6 at one
    // decimal; a stock box that is not a number gives 100 for every SKU.
    SkuListOptions options;
    options.priceAdjust = true;
    options.percentText = QStringLiteral("85");
    options.decimalsText = QStringLiteral("1");
    options.stockAdjust = true;
    options.stockText = QStringLiteral("abc");
    // 108.8 and 101.575; the stock box is not a number, so 100.
    EXPECT_EQ(api->ItemSkuList(QStringLiteral("100000000001"), options, pair),
              QStringLiteral("108.8:100::1627207:28320;101.6:100::1627207:28341;"));
}

TEST_F(ApiClientTest, SkuListQuantities)
{
    // Same canned answer for all three cases: without stock adjustment the "abc" quantity reads as
    // 0, while with it every quantity becomes 100 ("abc" in the box) or 35.
    UseCannedAnswer("api/sku_abc.xml");
    SkuListOptions stock;
    stock.stockAdjust = true;
    stock.stockText = QStringLiteral("abc");
    SkuListOptions stock35 = stock;
    stock35.stockText = QStringLiteral("35");
    const struct {
        const SkuListOptions options;
        const char *list;
    } cases[] = {
        {SkuListOptions{}, "10.00:0::1:1;12.50:7::1:2;"},
        {stock, "10.00:100::1:1;12.50:100::1:2;"},
        {stock35, "10.00:35::1:1;12.50:35::1:2;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(api->ItemSkuList(QStringLiteral("1"), c.options, pair), QString::fromLatin1(c.list)) << c.list;
}

// From 700 SKUs only the first 601 are listed: indices 0 to 600.
TEST_F(ApiClientTest, SkuListStopsAt601)
{
    UseCannedAnswer("api/sku700.xml");
    const QString list = api->ItemSkuList(QStringLiteral("1"), SkuListOptions{}, pair).value_or(QString());
    const QStringList entries = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 601);
    EXPECT_EQ(entries.first(), QStringLiteral("10.00:0::1627207:0"));
    EXPECT_EQ(entries.last(), QStringLiteral("610.00:5::1627207:600"));
}

TEST_F(ApiClientTest, GatewayRefusals)
{
    // The gateway tolerates a clock 9 minutes off in either direction and refuses at 11 with code
    // 31; a wrong or placeholder key gives 29 and a wrong secret 25. An empty code means accepted.
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char *what;
        QString key;
        QString secret;
        int minutesAgo;
        QString code; // empty: accepted
    } cases[] = {
        {"accepted", kKey, kSecret, 0, QString()},
        {"nine minutes old", kKey, kSecret, 9, QString()},
        {"nine minutes ahead", kKey, kSecret, -9, QString()},
        {"wrong key", QStringLiteral("87654321"), kSecret, 0, QStringLiteral("29")},
        {"design text as key", QStringLiteral("6=APP参数"), kSecret, 0, QStringLiteral("29")},
        {"bad signature", kKey, QStringLiteral("not the secret"), 0, QStringLiteral("25")},
        {"eleven minutes old", kKey, kSecret, 11, QStringLiteral("31")},
        {"eleven minutes ahead", kKey, kSecret, -11, QStringLiteral("31")},
    };
    for (const auto &c : cases) {
        pair = CredentialPair{c.secret, c.key};
        // A negative minutesAgo moves the clock forward.
        const QDateTime at = now.addSecs(-60 * c.minutesAgo);
        api->SetClock([at] { return at; });
        const QString answer = Answer(QStringLiteral("100000000003"), QStringLiteral("title"));
        // The raw answer shows the refusal code, while ItemGet and FindsTitle show how a refusal
        // reaches callers.
        EXPECT_EQ(ApiClient::ReadElement(answer, u"code"), c.code) << c.what << ": " << answer.toStdString();
        EXPECT_EQ(api->ItemGet(QStringLiteral("100000000003"), QStringLiteral("title"), pair),
                  c.code.isEmpty() ? ApiClient::ItemValues(QStringLiteral("牛肉丸")) : kNothingFound)
            << c.what;
        EXPECT_EQ(api->FindsTitle(QStringLiteral("100000000003"), pair), c.code.isEmpty()) << c.what;
    }
}

// Each setting is changed for one request and restored, and each change makes the gateway answer
// with its own error code. The last ItemGet succeeding again shows the slots are read per request
// rather than kept from construction.
TEST_F(ApiClientTest, SettingsAreReadForEveryRequest)
{
    EXPECT_EQ(api->ItemGet(QStringLiteral("100000000003"), QStringLiteral("title"), pair), QStringLiteral("牛肉丸"));
    const struct {
        int slot;
        const char *value;
        const char *code;
    } cases[] = {
        {3, "hmac", "41"},
        {4, "1.0", "34"},
        {5, "json", "23"},
    };
    for (const auto &c : cases) {
        const QString kept = state->StartupParameters[c.slot];
        state->StartupParameters[c.slot] = QString::fromLatin1(c.value);
        EXPECT_EQ(ApiClient::ReadElement(Answer(QStringLiteral("100000000003"), QStringLiteral("title")), u"code"),
                  QString::fromLatin1(c.code))
            << c.value;
        state->StartupParameters[c.slot] = kept;
    }
    EXPECT_EQ(api->ItemGet(QStringLiteral("100000000003"), QStringLiteral("title"), pair), QStringLiteral("牛肉丸"));
}

TEST_F(ApiClientTest, PrefetchedAnswersAreTakenOnceWhileTheirPairIsInForce)
{
    const QString item = QStringLiteral("100000000001");
    const QStringList fields = {QStringLiteral("title"), QStringLiteral("location"), ApiClient::kFoodSecurityFields,
                                QStringLiteral("sub_stock")};
    // What the same calls answer without prefetching.
    QList<std::optional<QString>> direct;
    direct << api->ItemGet(item, fields.at(0), pair) << api->ItemGet(item, fields.at(1), pair)
           << api->ItemFoodSecurity(item, pair) << api->ItemGet(item, fields.at(3), pair);
    // Clearing the log before prefetching lets the count that follows include only the prefetch's
    // requests.
    sim->ClearLog();

    // Four field lists, four gateway requests; kFoodSecurityFields is the list that
    // ItemFoodSecurity's call then picks up.
    api->Prefetch(item, fields, 4, pair);
    EXPECT_EQ(sim->Log().size(), 4);
    sim->ClearLog();
    QList<std::optional<QString>> prefetched;
    prefetched << api->ItemGet(item, fields.at(0), pair) << api->ItemGet(item, fields.at(1), pair)
               << api->ItemFoodSecurity(item, pair) << api->ItemGet(item, fields.at(3), pair);
    // A prefetched answer must read exactly like a direct one, including the nothing-found
    // sub_stock case.
    EXPECT_EQ(prefetched, direct);
    // None of them asked again.
    EXPECT_EQ(sim->Log().size(), 0);

    // Taken once: the second call asks the gateway.
    EXPECT_EQ(api->ItemGet(item, fields.at(0), pair), direct.at(0));
    EXPECT_EQ(sim->Log().size(), 1);

    // Another pair, or another item: the gateway is asked.
    api->Prefetch(item, {QStringLiteral("title")}, 4, pair);
    // Changing the key after prefetching means the stored answer no longer matches the pair in
    // force, so the gateway is asked again.
    pair.key = QStringLiteral("999");
    sim->ClearLog();
    api->ItemGet(item, QStringLiteral("title"), pair);
    EXPECT_EQ(sim->Log().size(), 1);
}
