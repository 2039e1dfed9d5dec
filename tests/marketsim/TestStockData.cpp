/*
 * Checks the stock data the simulator builds for catalog items, both as JSON from StockData::json
 * and as served on the item detail host. One SimInstance is shared by the whole suite: it is
 * created in SetUpTestSuite and deleted in TearDownTestSuite, so tests should not change its
 * settings. The item and address helpers look items up in its catalog. The constants name catalog
 * items chosen for their promotion, shop and SKU traits, and kFromItemPage is the header whose
 * presence makes the server answer with data.
 */
#include "Catalog.h"
#include "GbkText.h"
#include "ItemPages.h"
#include "SimTestSupport.h"
#include "StockData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kDress = QStringLiteral("613194640673");  // market shop, promotion, two colours x three sizes
const QString kPlain = QStringLiteral("568449490365");  // market shop, no promotion
const QString kShoe = QStringLiteral("502683170511");   // mall shop
const QString kTea = QStringLiteral("607029774131");    // no SKUs

// The stock address answers with data only when a Referer like this one is sent; without it,
// AnswersOnlyARequestFromAPage gets an empty 200.
const QList<QPair<QByteArray, QByteArray>> kFromItemPage = {{"Referer", "http://127.0.0.2/item.htm"}};

// Parses JSON text into an object and records a failure together with the text. On failure an
// empty object is returned, so later checks fail too.
QJsonObject Parsed(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.object();
}

class StockDataServed : public ::testing::Test
{
protected:
    // Created once for the suite. SetUp fails each test if the startup did not succeed.
    static void SetUpTestSuite() { sim = new SimInstance; }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim && sim->ok()); }

    // Dereferences the catalog lookup directly, so the id must exist in the catalog.
    static const CatalogItem &item(const QString &id) { return *sim->sim().catalog().item(id); }
    static QString address(const QString &id)
    {
        const CatalogItem &it = item(id);
        // The address is built from the item, its shop and the simulator's port.
        return StockData::address(it, *sim->sim().catalog().shop(it.shop), sim->port());
    }

    static inline SimInstance *sim = nullptr;
};

} // namespace

TEST_F(StockDataServed, HoldsEverySkusStockAndPrice)
{
    const CatalogItem &dress = item(kDress);
    const QJsonObject data = Parsed(StockData::json(dress)).value(QStringLiteral("data")).toObject();
    const QJsonObject stock = data.value(QStringLiteral("dynStock")).toObject();
    EXPECT_EQ(stock.value(QStringLiteral("sellableQuantity")).toInt(), dress.stock);
    const QJsonObject skus = stock.value(QStringLiteral("sku")).toObject();
    const QJsonObject prices = data.value(QStringLiteral("originalPrice")).toObject();
    const QJsonObject promotions = data.value(QStringLiteral("promotion")).toObject().value(QStringLiteral("promoData")).toObject();
    // Two colours by three sizes give six SKU entries.
    ASSERT_EQ(skus.size(), 6);
    EXPECT_EQ(promotions.value(QStringLiteral("def")).toArray().at(0).toObject().value(QStringLiteral("price")).toString(),
              QStringLiteral("151.20"));
    for (const CatalogSku &sku : dress.skus) {
        // SKU keys appear in the JSON wrapped in semicolons, so a key k is looked up as ";k;".
        const QString key = QLatin1Char(';') + sku.key + QLatin1Char(';');
        SCOPED_TRACE(key.toStdString());
        const QJsonObject entry = skus.value(key).toObject();
        // The default of -1 makes a missing entry fail even when the expected quantity is 0.
        EXPECT_EQ(entry.value(QStringLiteral("sellableQuantity")).toInt(-1), sku.quantity);
        EXPECT_EQ(entry.value(QStringLiteral("stock")).toString(), QString::number(sku.quantity));
        EXPECT_EQ(prices.value(key).toObject().value(QStringLiteral("price")).toString(), sku.price);
        EXPECT_EQ(promotions.value(key).toArray().at(0).toObject().value(QStringLiteral("price")).toString(),
                  QStringLiteral("151.20"));
    }
    // The promotion comes after the stock, so that a reader cut to the
    // promotion finds the SKU keys there only.
    const QString text = StockData::json(dress);
    EXPECT_LT(text.indexOf(QStringLiteral("\"dynStock\"")), text.indexOf(QStringLiteral("\"promoData\"")));
    // Using lastIndexOf means every originalPrice occurrence, not only the first, must come before
    // promoData.
    EXPECT_LT(text.lastIndexOf(QStringLiteral("\"originalPrice\"")), text.indexOf(QStringLiteral("\"promoData\"")));
}

TEST_F(StockDataServed, WithoutPromotionOrSkus)
{
    // The plain item has six SKUs and no promotion; the tea item has no SKUs at all.
    const struct {
        QString id;
        int skus;
    } cases[] = {{kPlain, 6}, {kTea, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const CatalogItem &it = item(c.id);
        const QJsonObject data = Parsed(StockData::json(it)).value(QStringLiteral("data")).toObject();
        EXPECT_EQ(data.value(QStringLiteral("dynStock")).toObject().value(QStringLiteral("sku")).toObject().size(), c.skus);
        EXPECT_EQ(data.value(QStringLiteral("dynStock")).toObject().value(QStringLiteral("stock")).toInt(), it.stock);
        const QJsonValue promoData = data.value(QStringLiteral("promotion")).toObject().value(QStringLiteral("promoData"));
        // promoData is always an object, and it is empty exactly when the item has no promotion
        // price.
        ASSERT_TRUE(promoData.isObject());
        EXPECT_EQ(promoData.toObject().isEmpty(), it.promoPrice.isEmpty());
        // The default price sits under originalPrice.def whether or not the item has SKUs.
        EXPECT_EQ(data.value(QStringLiteral("originalPrice")).toObject().value(QStringLiteral("def")).toObject()
                      .value(QStringLiteral("price")).toString(),
                  it.price);
    }
}

TEST_F(StockDataServed, AnswersOnlyARequestFromAPage)
{
    // Without the Referer the server still answers 200, but with an empty body.
    const FetchResult bare = fetch(address(kDress));
    ASSERT_TRUE(bare.finished);
    EXPECT_EQ(bare.status, 200);
    EXPECT_TRUE(bare.body.isEmpty());

    const FetchResult r = fetch(address(kDress), kFromItemPage);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json; charset=gbk");
    EXPECT_EQ(GbkText::decode(r.body), StockData::json(item(kDress)));
    // The JSON holds Chinese text that encodes to GBK, so the gbk charset matters.
    EXPECT_TRUE(GbkText::encode(StockData::json(item(kDress))).contains(GbkText::encode(QStringLiteral("促销价"))));

    // An unknown item id yields the not-found JSON, still with status 200.
    const FetchResult unknown
        = fetch(sim->url(HostRole::ItemDetail, QString::fromLatin1(StockData::Path) + QStringLiteral("?itemId=1")),
                kFromItemPage);
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(GbkText::decode(unknown.body), StockData::notFoundJson());
    // Only the item detail host has it.
    EXPECT_EQ(fetch(sim->url(HostRole::Market, QString::fromLatin1(StockData::Path) + QStringLiteral("?itemId=") + kDress),
                    kFromItemPage)
                  .status,
              404);
}

TEST_F(StockDataServed, ItemPagesNameTheAddress)
{
    // The stock address lives on the item detail host under StockData::Path.
    EXPECT_TRUE(address(kDress).startsWith(sim->url(HostRole::ItemDetail, QString::fromLatin1(StockData::Path))));
    const QString market = GbkText::decode(fetch(sim->url(HostRole::Market, QStringLiteral("/item.htm?id=") + kDress)).body);
    // The market page names the address in a script with single quotes, and the mall page as a
    // JSON field with double quotes. The trailing comma pins the exact end of the value.
    EXPECT_TRUE(market.contains(QStringLiteral("sibUrl:'") + address(kDress) + QStringLiteral("',")));
    const QString mall = GbkText::decode(fetch(sim->url(HostRole::Mall, QStringLiteral("/item.htm?id=") + kShoe)).body);
    EXPECT_TRUE(mall.contains(QStringLiteral("\"sibUrl\":\"") + address(kShoe) + QStringLiteral("\",")));
    // The regional item page carries no stock address.
    const FetchResult regional = fetch(sim->url(HostRole::Regional, QStringLiteral("/item/") + kDress + QStringLiteral(".htm")));
    EXPECT_EQ(regional.status, 200);
    EXPECT_FALSE(QString::fromUtf8(regional.body).contains(QStringLiteral("sibUrl")));
}
