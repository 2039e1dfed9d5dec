/*
 * Tests that ParsePageSkus turns an item page and optional stock data into a SKU list, a property
 * list, a stock total and a promotional price, and that PageSkus does the same against a simulated
 * market. The page-side markers come from the ProgramState start-up parameters, which the local
 * State wrapper fills. The stock-data markers come from the RulePage values, which Rules fills.
 * Each PageSkuParse test changes only the fixture's options or rules before calling Parse. The
 * PageSkusServed tests load the real start-up and export pages once per test, then compare results
 * with the simulator's catalog and request log.
 */
#include "export/PageSkus.h"
#include "export/ItemRecordBuilder.h"

#include "MarketSimSuite.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace velmora;

namespace {

// Converts the UTF-8 literals, some of which hold Chinese text, into QString, so expectations
// compare as text rather than as bytes.
QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A ProgramState in a temporary app folder with the given start-up parameters.
class State
{
public:
    // StartupParameters is sized to the full count before filling, so a slot the map leaves out
    // reads as an empty string. m_dir is declared before m_state, so the temporary folder exists
    // when the ProgramState is built on its path. It is also destroyed after the ProgramState.
    explicit State(const std::map<int, QString> &parameters) : m_state(m_dir.path())
    {
        m_state.StartupParameters.resize(ProgramState::kStartupParameterCount);
        for (const auto &[n, value] : parameters)
            m_state.StartupParameters[n] = value;
    }
    // Dereferencing yields the ProgramState that ParsePageSkus and PageSkus take by const
    // reference.
    const ProgramState &operator*() const { return m_state; }

private:
    QTemporaryDir m_dir;
    ProgramState m_state;
};

// Returns a found rule page with 101 value slots, the same count the served fixture parses from
// the export page; slots the map omits stay empty.
RulePage Rules(const std::map<int, QString> &slotValues)
{
    RulePage page;
    page.found = true;
    page.values.resize(101);
    for (const auto &[n, value] : slotValues)
        page.values[n] = value;
    return page;
}

// The page markers of a classic item page's SKU script:
// skuMap:{";1:10;2:20;":{"price":"10.00","stock":"5"},...}
const std::map<int, QString> kPageMarkers = {
    {16, QStringLiteral("skuMap")},   {17, QStringLiteral("</script>")}, {18, QStringLiteral(":{")},
    {19, QStringLiteral("}}")},       {20, QStringLiteral("\";")},       {21, QStringLiteral(";\"")},
    {22, QStringLiteral("\"price\":\"")}, {24, QStringLiteral("\"")},   {25, QStringLiteral("\"stock\":\"")},
    {27, QStringLiteral("\"")},       {52, QStringLiteral("\"stock\":")},
};

// The stock data markers: SKU quantities after "dynStock", promotions in
// "promoData" (form A) or in the item's part of a legacy script (form B).
const std::map<int, QString> kStockMarkers = {
    {3, QStringLiteral("var rstShopcatlist")},
    {4, QStringLiteral("\"promoData\":")}, {5, QStringLiteral("\"def\":[{\"price\":\"")}, {6, QStringLiteral("\"")},
    {7, QStringLiteral("\"price\":\"")},   {8, QStringLiteral("\"")},
    {9, QStringLiteral(":{")},             {10, QStringLiteral("}};")},
    {11, QStringLiteral("\"def\"")},       {12, QStringLiteral("\"price\":\"")}, {13, QStringLiteral("\"")},
    {14, QStringLiteral("\"price\":\"")},  {15, QStringLiteral("\"")},
    {16, QStringLiteral("\"sellableQuantity\"")}, {17, QStringLiteral(":")}, {18, QStringLiteral(",")},
    {24, QStringLiteral("\"dynStock\":")}, {25, QStringLiteral("\"sku\":")},
};

// One SKU as ItemPage writes it: the key without its surrounding semicolons, plus its price and
// stock as page text.
struct PageSku
{
    const char *key;
    const char *price;
    const char *stock;
};

// An item page whose SKU script lists the given SKUs.
QString ItemPage(const QList<PageSku> &skus, const QString &tail = QString())
{
    QString map;
    for (const PageSku &sku : skus) {
        if (!map.isEmpty())
            map += QLatin1Char(',');
        // Each entry wraps the key as a quoted ";key;", which matches page markers 20 and 21. It
        // also carries a skuId field, which none of the expected results contain.
        map += QStringLiteral("\";%1;\":{\"price\":\"%2\",\"stock\":\"%3\",\"skuId\":\"77\"}")
                   .arg(Utf8(sku.key), Utf8(sku.price), Utf8(sku.stock));
    }
    // The map sits inside a script that ends at "</script>" (page marker 17); the tail is placed
    // after the map but before that end, inside the script.
    return QStringLiteral("<html><head><script>\nHub.config.set('sku', {\n valItemInfo:{\n skuMap:{") + map
           + QStringLiteral("}\n }\n});\n") + tail + QStringLiteral("</script></head><body>库存</body></html>");
}

// Two SKUs that share the second pair 2:20, with page stocks 5 and 7.
const QList<PageSku> kTwoSkus = {{"1:10;2:20", "10.00", "5"}, {"1:11;2:20", "12.50", "7"}};

// Parse fills in a default item number, the current options and rules, and the page-marker state,
// so each test only changes options or rules between calls.
class PageSkuParse : public ::testing::Test
{
protected:
    PageSkuResult Parse(const QString &page, const QString &stockData = QString(),
                        const QString &itemNumber = QStringLiteral("613194640673"))
    {
        return ParsePageSkus(page, stockData, itemNumber, options, rules, *state);
    }

    // The state carries the page markers read from the item page; the rules carry the markers for
    // the separate stock data.
    State state{kPageMarkers};
    RulePage rules = Rules(kStockMarkers);
    ExportOptions options;
};

} // namespace

TEST_F(PageSkuParse, PricesAndQuantitiesFromThePage)
{
    // Each SKU is written as price:stock:: then its key with the first part moved last, so
    // "1:10;2:20" becomes "2:20;1:10;". The total is 5 + 7 = 12. With the promotion box off, the
    // promotional price is "0".
    const PageSkuResult r = Parse(ItemPage(kTwoSkus));
    EXPECT_EQ(r.skuList, QStringLiteral("10.00:5::2:20;1:10;12.50:7::2:20;1:11;"));
    // The property list puts ";" before each rotated key and has no trailing semicolon.
    EXPECT_EQ(r.skuPropertyList, QStringLiteral(";2:20;1:10;2:20;1:11"));
    EXPECT_EQ(r.stockTotal, QStringLiteral("12"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("0"));
}

TEST_F(PageSkuParse, KeyReordering)
{
    // One SKU between "[" and "]".
    State plain({{16, QStringLiteral("<s>")},
                 {17, QStringLiteral("</s>")},
                 {20, QStringLiteral("[")},
                 {21, QStringLiteral("]")},
                 {22, QStringLiteral("p=")},
                 {24, QStringLiteral("/")},
                 {25, QStringLiteral("q=")},
                 {27, QStringLiteral("/")}});
    // The cases show the rotation: the first ";"-separated part moves to the end. "1:1;2:2;3:3"
    // becomes "2:2;3:3;1:1". A leading empty part becomes a trailing semicolon, and the reverse
    // also holds. An empty key stays empty.
    const struct {
        const char *raw;
        const char *key;
    } cases[] = {
        {"1627207:28320", "1627207:28320"},
        {"1627207:28320;20509:28314", "20509:28314;1627207:28320"},
        {";1627207:28320", "1627207:28320;"},
        {"1:1;2:2;3:3", "2:2;3:3;1:1"},
        {"1:1;", ";1:1"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        // With these markers "<s>" and "</s>" bound the script, "[" and "]" the key, "p=" to "/"
        // the price and "q=" to "/" the stock, so every case reads price 9 and stock 2.
        const QString page = QStringLiteral("x<s>[") + Utf8(c.raw) + QStringLiteral("] p=9/q=2/</s>");
        const PageSkuResult r = ParsePageSkus(page, QString(), QStringLiteral("1"), options, rules, *plain);
        EXPECT_EQ(r.skuList, QStringLiteral("9:2::") + Utf8(c.key) + QLatin1Char(';'));
        EXPECT_EQ(r.skuPropertyList, QLatin1Char(';') + Utf8(c.key));
    }
}

TEST_F(PageSkuParse, PriceAdjustmentOnSkuPrices)
{
    // Worked examples: 110 % of 10 at 2 decimals is 11.00. 100 % of 10.5 at 0 decimals rounds 10.5
    // up to 11. 50 % of 0.25 is 0.125, which gives 0.1 or 0.13. With the box off, the price stays
    // exactly as written ("10", not "10.00").
    const struct {
        bool on;
        const char *percent;
        const char *decimals;
        const char *price;
        const char *expected;
    } cases[] = {
        {false, "110", "2", "10", "10"},
        {true, "110", "2", "10", "11.00"},
        {true, "100", "0", "10.5", "11"},
        {true, "50", "1", "0.25", "0.1"},
        {true, "50", "2", "0.25", "0.13"},   // 0.125, half away from zero
        {true, "abc", "0", "10", "10"},      // the box holds no number: no adjustment
        {true, "200", "x", "10", "10"},
        {true, "200", "0", "n/a", "0"},      // a price that is no number counts as 0
        {false, "100", "0", "n/a", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.price) + " " + c.percent + "% " + c.decimals);
        // options is a fixture member kept across passes, so every field a case depends on is set
        // again on each pass.
        options.priceAdjust = c.on;
        options.percentText = Utf8(c.percent);
        options.decimalsText = Utf8(c.decimals);
        // A single SKU with stock 1, so only the price part of the entry varies between cases.
        const PageSkuResult r = Parse(ItemPage({{"1:10", c.price, "1"}}));
        EXPECT_EQ(r.skuList, Utf8(c.expected) + QStringLiteral(":1::1:10;"));
    }
}

// Form A: the promotions follow "promoData" in the stock data; the SKU
// prices before it (originalPrice) must not be taken for promotions.
const char kStockDataA[] =
    "{\"data\":{\"dynStock\":{\"sellableQuantity\":12,\"sku\":{"
    "\";1:10;2:20;\":{\"sellableQuantity\":7,\"stock\":\"7\"},"
    "\";1:11;2:20;\":{\"sellableQuantity\":3,\"stock\":\"3\"},"
    "\";1:12;2:20;\":{\"sellableQuantity\":2,\"stock\":\"2\"}}},"
    "\"originalPrice\":{\";1:10;2:20;\":{\"price\":\"10.00\"},\"def\":{\"price\":\"10.00\"}},"
    "\"promotion\":{\"promoData\":{\"def\":[{\"price\":\"8.00\"}],"
    "\";1:10;2:20;\":[{\"price\":\"7.50\"}],\";1:11;2:20;\":[{\"price\":\"sale\"}]}}}}";

// Every page stock is 1, so any other quantity in a result must come from the stock data.
const QList<PageSku> kThreeSkus = {{"1:10;2:20", "10.00", "1"}, {"1:11;2:20", "12.50", "1"}, {"1:12;2:20", "9.00", "1"}};

TEST_F(PageSkuParse, PromotionalPricesFormA)
{
    options.promoPrice = true;
    // 1:10 has its own promotion, 7.50. For 1:11 the value "sale" is not a number, and 1:12 has no
    // entry; both fall back to the item's "def" price of 8.00. Quantities 7, 3 and 2 come from
    // after "dynStock" and replace the page's 1s.
    PageSkuResult r = Parse(ItemPage(kThreeSkus), Utf8(kStockDataA));
    // Its own promotion; one that is no number and one that is missing give
    // the item's promotional price.
    EXPECT_EQ(r.skuList, QStringLiteral("7.50:7::2:20;1:10;8.00:3::2:20;1:11;8.00:2::2:20;1:12;"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("8.00"));
    EXPECT_EQ(r.stockTotal, QStringLiteral("12"));

    // Promotional prices are adjusted like any price.
    options.priceAdjust = true;
    options.percentText = QStringLiteral("50");
    options.decimalsText = QStringLiteral("2");
    // At 50 % and 2 decimals, 7.50 becomes 3.75 and 8.00 becomes 4.00, while promotionalPrice
    // still reports the unadjusted 8.00.
    r = Parse(ItemPage(kThreeSkus), Utf8(kStockDataA));
    EXPECT_EQ(r.skuList, QStringLiteral("3.75:7::2:20;1:10;4.00:3::2:20;1:11;4.00:2::2:20;1:12;"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("8.00"));

    // Without the box the page's prices count and no promotional price is read.
    options = ExportOptions();
    r = Parse(ItemPage(kThreeSkus), Utf8(kStockDataA));
    EXPECT_EQ(r.skuList, QStringLiteral("10.00:7::2:20;1:10;12.50:3::2:20;1:11;9.00:2::2:20;1:12;"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("0"));
}

// The SKU prices and the item's promotional price (which the upload row's
// price column takes) go through the same rules: the same original price
// gives the same price wherever it stands, in a band or not.
TEST_F(PageSkuParse, SkuAndPromotionPricesOfOneItemFollowTheSameRules)
{
    options.promoPrice = true;
    options.usePriceRules = true;
    // The rules are one band from 0 to below 8 at 200 % plus 0 with an integer ending, and a
    // minimum of 16. ParsePriceRules returns an optional, which is dereferenced here as though the
    // text parses.
    options.priceRules = *ParsePriceRules(u"0,8,200,0,int\nmin,16").rules;
    options.priceAdjust = true;
    options.percentText = QStringLiteral("50");
    options.decimalsText = QStringLiteral("2");
    const PageSkuResult r = Parse(ItemPage(kThreeSkus), Utf8(kStockDataA));
    // 7.50 is in the band (15, lifted to the minimum 16); 8.00 is in none (50 %).
    EXPECT_EQ(r.skuList, QStringLiteral("16:7::2:20;1:10;4.00:3::2:20;1:11;4.00:2::2:20;1:12;"));

    ItemRecord record;
    // The record's columns are started before ApplyColumnRules writes the price into them.
    StartColumns(record, false, QString());
    RecordInputs in;
    in.pagePrice = QStringLiteral("10.00");
    in.promotionalPrice = r.promotionalPrice;
    // From the promotional price 8.00 the price column gets 4.00, the same result as SKU 1:11.
    // From 7.50 it gets 16, the same as SKU 1:10.
    ApplyColumnRules(record, in, options);
    EXPECT_EQ(record.Column(7), QStringLiteral("4.00"));
    in.promotionalPrice = QStringLiteral("7.50");
    ApplyColumnRules(record, in, options);
    EXPECT_EQ(record.Column(7), QStringLiteral("16"));
}

TEST_F(PageSkuParse, PromotionWithoutItemPriceFallsBackToThePage)
{
    options.promoPrice = true;
    // promoData has no "def" entry and dynStock does not list 1:11. So 1:11 keeps its page price
    // 12.50 but gets quantity 0, and the item's promotional price stays "0". Quantities are read
    // between stock markers 17 (":") and 18 (","), which is why the quantity is followed by a
    // comma.
    const QString stock = QStringLiteral("{\"dynStock\":{\"sku\":{\";1:10;2:20;\":{\"sellableQuantity\":4,}}},"
                                         "\"promotion\":{\"promoData\":{\";1:10;2:20;\":[{\"price\":\"6.00\"}]}}}");
    const PageSkuResult r = Parse(ItemPage(kTwoSkus), stock);
    EXPECT_EQ(r.skuList, QStringLiteral("6.00:4::2:20;1:10;12.50:0::2:20;1:11;"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("0"));
}

// Form B: no "promoData"; the item's part of a legacy promotion script,
// found by the item number. Another item's part comes first.
const char kStockDataB[] =
    "var g_promo={\"500000000001\":{\"def\":{\"price\":\"1.00\"},\";1:11;2:20;\":{\"price\":\"2.00\"}}};"
    "{\"613194640673\":{\"def\":{\"price\":\"88.00\"},\";1:10;2:20;\":{\"price\":\"77.00\"},"
    "\";1:12;2:20;\":{\"price\":\"66.00\"}}};";

TEST_F(PageSkuParse, PromotionalPricesFormB)
{
    options.promoPrice = true;
    options.stockAdjust = true;
    options.stockText = QStringLiteral("6");
    // The uniform stock of 6 replaces every quantity. 1:11 is missing from this item's part, so it
    // takes that part's "def" 88.00, not the 2.00 listed under the other item. 1:12, the last
    // entry before "}};", still reads 66.00.
    PageSkuResult r = Parse(ItemPage(kThreeSkus), Utf8(kStockDataB));
    // Every SKU reads the item's own part, the last one too.
    EXPECT_EQ(r.skuList, QStringLiteral("77.00:6::2:20;1:10;88.00:6::2:20;1:11;66.00:6::2:20;1:12;"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("88.00"));

    // An item that the script does not list keeps the page's prices.
    r = Parse(ItemPage(kThreeSkus), Utf8(kStockDataB), QStringLiteral("123"));
    EXPECT_EQ(r.skuList, QStringLiteral("10.00:6::2:20;1:10;12.50:6::2:20;1:11;9.00:6::2:20;1:12;"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("0"));
}

TEST_F(PageSkuParse, PromotionBoxWithoutStockDataTakesPagePrices)
{
    options.promoPrice = true;
    // With the promotion box on but no stock data, there is nothing to read promotions from; the
    // prices and stocks are the page's own.
    const PageSkuResult r = Parse(ItemPage(kTwoSkus));
    EXPECT_EQ(r.skuList, QStringLiteral("10.00:5::2:20;1:10;12.50:7::2:20;1:11;"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("0"));
}

TEST_F(PageSkuParse, Quantities)
{
    // The second SKU's page stock "x" is not a number.
    const QString page = ItemPage({{"1:10", "3", "5"}, {"1:11", "4", "x"}});
    // head puts a "sku" block that gives 1:10 quantity 0 before "dynStock". Reading starts after
    // "dynStock", so that earlier block must be skipped.
    const QString head = QStringLiteral("{\"sku\":{\";1:10;\":{\"sellableQuantity\":0,}},\"dynStock\":{\"sku\":{");
    const struct {
        const char *what;
        bool uniform;
        const char *stockText;
        QString stockData;
        const char *list;
        const char *total;
    } cases[] = {
        {"uniform", true, "20", QString(), "3:20::1:10;4:20::1:11;", "40"},
        {"uniform over stock data", true, "20", head + QStringLiteral("\";1:10;\":{\"sellableQuantity\":9,}}}"),
         "3:20::1:10;4:20::1:11;", "40"},
        {"uniform, box no number", true, "many", QString(), "3:100::1:10;4:100::1:11;", "200"},
        {"uniform, fraction", true, "7.9", QString(), "3:7::1:10;4:7::1:11;", "14"},
        {"page", false, "20", QString(), "3:5::1:10;4:0::1:11;", "5"},
        {"stock data after dynStock", false, "20",
         head + QStringLiteral("\";1:10;\":{\"sellableQuantity\":9,},\";1:11;\":{\"sellableQuantity\":\"12\",}}}"),
         "3:9::1:10;4:12::1:11;", "21"},
        {"quoted stock", false, "20",
         head + QStringLiteral("\";1:10;\":{\"sellableQuantity\":null,\"stock\":\"6\"},\";1:11;\":{\"stock\":\" 8\"}}}"),
         "3:6::1:10;4:8::1:11;", "14"},
        {"no number", false, "20",
         head + QStringLiteral("\";1:10;\":{\"sellableQuantity\":many,\"stock\":\"lots\"}}}"), "3:101::1:10;4:0::1:11;",
         "101"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both the uniform-stock switch and its box text are set on every pass, because options
        // carries over between passes.
        options.stockAdjust = c.uniform;
        options.stockText = Utf8(c.stockText);
        const PageSkuResult r = Parse(page, c.stockData);
        EXPECT_EQ(r.skuList, Utf8(c.list));
        EXPECT_EQ(r.stockTotal, Utf8(c.total));
    }
}

TEST_F(PageSkuParse, StockDataWithoutItsStartMarkersIsReadFromTheStart)
{
    // Slot 24 ("dynStock") is cleared and slot 25 becomes "\"skus\":", so only the second start
    // marker can match.
    rules.values[24].clear();
    rules.values[25] = QStringLiteral("\"skus\":");
    // Neither marker: from the start; the second one when only it occurs.
    EXPECT_EQ(Parse(ItemPage({{"1:10", "3", "5"}}), QStringLiteral("\";1:10;\":{\"sellableQuantity\":4,}")).skuList,
              QStringLiteral("3:4::1:10;"));
    // Here "skus" occurs, so reading starts after it: the later 2 wins over the earlier 4.
    EXPECT_EQ(Parse(ItemPage({{"1:10", "3", "5"}}),
                    QStringLiteral("\";1:10;\":{\"sellableQuantity\":4,},\"skus\":{\";1:10;\":{\"sellableQuantity\":2,}"))
                  .skuList,
              QStringLiteral("3:2::1:10;"));
}

TEST_F(PageSkuParse, StockTotalWithoutSkus)
{
    // An empty SKU map gives an empty list and a total of "0".
    const QString page = ItemPage({});
    PageSkuResult r = Parse(page);
    EXPECT_EQ(r.skuList, QString());
    EXPECT_EQ(r.stockTotal, QStringLiteral("0"));

    // The uniform stock is the item's stock.
    options.stockAdjust = true;
    options.stockText = QStringLiteral("30");
    r = Parse(page);
    EXPECT_EQ(r.skuList, QString());
    EXPECT_EQ(r.stockTotal, QStringLiteral("30"));

    // A blank page gives nothing at all.
    r = Parse(QStringLiteral("  "));
    EXPECT_EQ(r.skuList, QString());
    EXPECT_EQ(r.skuPropertyList, QString());
    EXPECT_EQ(r.stockTotal, QStringLiteral("0"));
}

TEST_F(PageSkuParse, NarrowingKeepsOnlyTheSkuScript)
{
    // The shop category list after the map holds ";" in quotes, and the
    // body text after the script does too: neither is a SKU.
    const QString tail = QStringLiteral("var rstShopcatlist = \"1171225801\";\nvar a=\";9:9;\":{\"price\":\"1\"};\n");
    const PageSkuResult r = Parse(ItemPage(kTwoSkus, tail) + QStringLiteral("\";8:8;\"\"price\":\"2\""));
    EXPECT_EQ(r.skuList, QStringLiteral("10.00:5::2:20;1:10;12.50:7::2:20;1:11;"));

    // A blank cut marker cuts nothing; a blank SKU marker finds no SKU.
    rules.values[3].clear();
    EXPECT_EQ(Parse(ItemPage(kTwoSkus)).skuList, QStringLiteral("10.00:5::2:20;1:10;12.50:7::2:20;1:11;"));
    // With a single space as the SKU start marker and no key-end, price or stock markers, no SKU
    // is found.
    State noStart({{16, QStringLiteral("skuMap")}, {17, QStringLiteral("</script>")}, {20, QStringLiteral(" ")}});
    EXPECT_EQ(ParsePageSkus(ItemPage(kTwoSkus), QString(), QStringLiteral("1"), options, rules, *noStart).skuList,
              QString());
}

TEST_F(PageSkuParse, EveryPassMovesOn)
{
    // A one-character SKU marker and no price or stock markers: each SKU
    // start is taken once, and the parse ends.
    State sparse({{16, QStringLiteral("<s>")}, {17, QStringLiteral("</s>")}, {20, QStringLiteral("|")}});
    const PageSkuResult r
        = ParsePageSkus(QStringLiteral("<s>|||</s>"), QString(), QStringLiteral("1"), options, rules, *sparse);
    // Each "|" yields an entry with an empty key and with price and stock 0, so the three markers
    // give three entries.
    EXPECT_EQ(r.skuList, QStringLiteral("0:0::;0:0::;0:0::;"));
    EXPECT_EQ(r.skuPropertyList, QStringLiteral(";;;"));
}

// Against marketsim, with the published start-up page and export rules.
class PageSkusServed : public MarketSimSuite
{
protected:
    // Starts the simulator once for the suite. It loads the catalog into the static pointer that
    // CatalogSkus reads; the pointer stays set until TearDownTestSuite.
    static void SetUpTestSuite()
    {
        StartSuiteSimOnPublishedRules();
        QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        catalog = new QJsonObject(QJsonDocument::fromJson(file.readAll()).object());
    }
    // The base teardown runs first, then the catalog is freed and the pointer reset for the next
    // suite.
    static void TearDownTestSuite()
    {
        MarketSimSuite::TearDownTestSuite();
        delete catalog;
        catalog = nullptr;
    }

    // Each test gets a fresh app folder, web client and rule page. The contains checks stop a test
    // whose start-up or export page did not load, before parsing fills StartupParameters and the
    // 101 rule values.
    void SetUp() override
    {
        MarketSimSuite::SetUp();
        state = std::make_unique<ProgramState>(sim->MakeAppFolder(3000, 10000));
        web = std::make_unique<WebClient>(state->Web());
        const QString startup = web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/kavrel5.9.htm"), WaitMode::Long).text;
        ASSERT_TRUE(startup.contains(QStringLiteral("店铺复制")));
        state->StartupParameters = ParseNumberedValues(startup, ProgramState::kStartupParameterCount);
        const QString exportPage
            = web->FetchPage(sim->RulesBase() + QStringLiteral("kavrel/velmora_rules_v1/copy_zzcsv60.htm"), WaitMode::Long).text;
        ASSERT_TRUE(exportPage.contains(QStringLiteral("zzcsv")));
        rules.found = true;
        rules.text = exportPage;
        rules.values = ParseNumberedValues(exportPage, 101);
    }

    // The SKU list the catalog gives for an item: each key written with its
    // second part first, as the parse writes page keys.
    static QString CatalogSkus(const QString &itemId, const QString &price, qint64 *total)
    {
        QString list;
        *total = 0;
        for (const QJsonValue &value : catalog->value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = value.toObject();
            if (item.value(QStringLiteral("id")).toString() != itemId)
                continue;
            for (const QJsonValue &skuValue : item.value(QStringLiteral("skus")).toArray()) {
                const QJsonObject sku = skuValue.toObject();
                const QStringList pairs = sku.value(QStringLiteral("key")).toString().split(QLatin1Char(';'));
                // A two-part key is swapped to match the parse's rotation, which for two parts is
                // the same as a swap. Keys with any other number of parts are joined unchanged.
                const QString key = pairs.size() == 2 ? pairs.at(1) + QLatin1Char(';') + pairs.at(0) : pairs.join(QLatin1Char(';'));
                const int quantity = sku.value(QStringLiteral("quantity")).toInt();
                // A non-empty price replaces every SKU's catalog price, for items where a
                // promotion sets all prices.
                list += (price.isEmpty() ? sku.value(QStringLiteral("price")).toString() : price) + QLatin1Char(':')
                        + QString::number(quantity) + QStringLiteral("::") + key + QLatin1Char(';');
                *total += quantity;
            }
        }
        return list;
    }

    // contains returns a bool, which adds 1 for each logged request whose path holds the given
    // part.
    static int Requests(const QString &pathPart)
    {
        int count = 0;
        for (const QJsonValue &entry : sim->Log())
            count += entry.toObject().value(QStringLiteral("path")).toString().contains(pathPart);
        return count;
    }

    static inline QJsonObject *catalog = nullptr;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    RulePage rules;
    ExportOptions options;
};

TEST_F(PageSkusServed, DemoDressFromTheMarketPageAndItsStockData)
{
    const QString dress = QStringLiteral("613194640673");
    // Clearing the log first makes the request counts below cover only this PageSkus call.
    sim->ClearLog();
    // An empty page makes PageSkus fetch the item page itself.
    PageSkuResult r = PageSkus(*web, QString(), dress, options, rules, *state);
    EXPECT_EQ(r.skuList, QStringLiteral("168.00:99::20509:28314;1627207:28320;168.00:3::20509:28315;1627207:28320;"
                                        "168.00:8::20509:28316;1627207:28320;168.00:3::20509:28314;1627207:28332;"
                                        "168.00:0::20509:28315;1627207:28332;168.00:3::20509:28316;1627207:28332;"));
    EXPECT_EQ(r.skuPropertyList, QStringLiteral(";20509:28314;1627207:28320;20509:28315;1627207:28320;"
                                                "20509:28316;1627207:28320;20509:28314;1627207:28332;"
                                                "20509:28315;1627207:28332;20509:28316;1627207:28332"));
    EXPECT_EQ(r.stockTotal, QStringLiteral("116"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("0"));
    qint64 total = 0;
    // The catalog's six SKU quantities sum to the same 116 as the reported stock total.
    EXPECT_EQ(r.skuList, CatalogSkus(dress, QString(), &total));
    EXPECT_EQ(total, 116);
    // The page from the market host; the stock data asked plainly, refused,
    // and asked again with the session and a referer.
    EXPECT_EQ(Requests(QStringLiteral("/item.htm")), 1);
    EXPECT_EQ(Requests(QStringLiteral("/sib.htm")), 2);

    options.promoPrice = true;
    // With the box on, every SKU and the item take the promotional 151.20; the quantities and
    // total are unchanged.
    r = PageSkus(*web, QString(), dress, options, rules, *state);
    EXPECT_EQ(r.skuList, QStringLiteral("151.20:99::20509:28314;1627207:28320;151.20:3::20509:28315;1627207:28320;"
                                        "151.20:8::20509:28316;1627207:28320;151.20:3::20509:28314;1627207:28332;"
                                        "151.20:0::20509:28315;1627207:28332;151.20:3::20509:28316;1627207:28332;"));
    EXPECT_EQ(r.stockTotal, QStringLiteral("116"));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("151.20"));
}

TEST_F(PageSkusServed, MallItemThroughTheExportSlots)
{
    // A mall item with a promotion: the page names its stock data where the
    // export slots look.
    const QString item = QStringLiteral("586288208688");
    options.promoPrice = true;
    // This time the page is fetched from the mall host and passed in, so PageSkus reads the
    // stock-data address from it.
    const QString page = web->FetchPage(state->Roles().MallItemPage + QStringLiteral("/item.htm?id=") + item, WaitMode::Long).text;
    ASSERT_FALSE(page.isEmpty());
    const PageSkuResult r = PageSkus(*web, page, item, options, rules, *state);
    qint64 total = 0;
    // Every SKU is expected at 155.70, with catalog quantities.
    EXPECT_EQ(r.skuList, CatalogSkus(item, QStringLiteral("155.70"), &total));
    EXPECT_FALSE(r.skuList.isEmpty());
    EXPECT_EQ(r.stockTotal, QString::number(total));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("155.70"));
}

TEST_F(PageSkusServed, RegionalPageWithoutStockData)
{
    // The regional page names no stock data: prices and stock from the page,
    // also with the promotional price box on.
    const QString item = QStringLiteral("613194640673");
    options.promoPrice = true;
    // The regional page is fetched as UTF-8 text and passed in.
    const QString page = web->FetchPage(state->Roles().RegionalItemPage + QStringLiteral("/item/") + item
                                            + QStringLiteral(".htm"),
                                        WaitMode::Long, PageText::Utf8)
                             .text;
    ASSERT_FALSE(page.isEmpty());
    sim->ClearLog();
    const PageSkuResult r = PageSkus(*web, page, item, options, rules, *state);
    qint64 total = 0;
    EXPECT_EQ(r.skuList, CatalogSkus(item, QString(), &total));
    EXPECT_EQ(r.stockTotal, QString::number(total));
    EXPECT_EQ(r.promotionalPrice, QStringLiteral("0"));
    // No stock-data request is made, because the page names none.
    EXPECT_EQ(Requests(QStringLiteral("/sib.htm")), 0);
}

TEST_F(PageSkusServed, UnknownItemGivesNothing)
{
    // An unknown item yields an empty list and a total of "0".
    const PageSkuResult r = PageSkus(*web, QString(), QStringLiteral("100000000001"), options, rules, *state);
    EXPECT_EQ(r.skuList, QString());
    EXPECT_EQ(r.stockTotal, QStringLiteral("0"));
}
