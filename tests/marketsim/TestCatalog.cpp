#include "Catalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

namespace {

QJsonObject smallCatalog()
{
    const char *json = R"({
      "shops": [{"id": "1001", "nick": "小店", "name": "小店铺", "mall": false,
                 "location": {"province": "浙江", "city": "杭州"},
                 "categories": [{"id": "11", "name": "上衣"}, {"id": "12", "name": "裤子"}]}],
      "items": [{"id": "612345678901", "shop": "1001", "title": "纯棉T恤", "price": "59.00", "promoPrice": "49.00",
                 "stock": 8, "location": {"province": "浙江", "city": "杭州"}, "cid": "50000671",
                 "shopCategories": ["11"], "pictures": ["a_1.jpg", "a_2.png"],
                 "props": [{"pid": "20000", "name": "品牌", "vid": "1", "value": "芊语"}],
                 "skuProps": [{"pid": "1627207", "name": "颜色分类", "values": [{"vid": "28320", "name": "白色", "picture": "a_c1.jpg"}]},
                              {"pid": "20509", "name": "尺码", "values": [{"vid": "28314", "name": "S"}, {"vid": "28315", "name": "M"}]}],
                 "skus": [{"key": "1627207:28320;20509:28314", "price": "59.00", "quantity": 3},
                          {"key": "1627207:28320;20509:28315", "price": "59.00", "quantity": 5}],
                 "description": "<p><img src=\"{img}/img/d_1.jpg\"></p><p><img src=\"{img}/img/d_2.jpg\"></p>",
                 "food": {"producer": "某厂", "address": "某地", "license": "SC1", "shelfLife": "180天",
                          "productionDate": "2026-10-01", "expiryDate": "2027-03-30"}}]
    })";
    return QJsonDocument::fromJson(json).object();
}

// Changes one value at a path of keys and indexes into the catalog.
using Edit = std::function<void(QJsonObject &)>;

Edit setItem(const QString &key, const QJsonValue &value)
{
    return [=](QJsonObject &root) {
        QJsonArray items = root[QStringLiteral("items")].toArray();
        QJsonObject item = items[0].toObject();
        if (value.isUndefined())
            item.remove(key);
        else
            item[key] = value;
        items[0] = item;
        root[QStringLiteral("items")] = items;
    };
}

} // namespace

TEST(Catalog, DemoCatalogLoadsAndAnswersLookups)
{
    QStringList errors;
    const auto catalog = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    EXPECT_TRUE(errors.isEmpty());

    ASSERT_EQ(catalog->shops().size(), 4);
    int mallShops = 0;
    for (const CatalogShop &shop : catalog->shops())
        mallShops += shop.mall;
    EXPECT_EQ(mallShops, 1);
    EXPECT_GE(catalog->items().size(), 60);

    // What later pages rely on is really there.
    QSet<QString> pictureTypes;
    int withSkus = 0, withFood = 0, withPromo = 0;
    qsizetype itemsSeen = 0;
    for (const CatalogShop &shop : catalog->shops()) {
        EXPECT_EQ(catalog->shop(shop.id), &shop);
        const auto items = catalog->itemsOfShop(shop.id);
        itemsSeen += items.size();
        for (const CatalogItem *item : items) {
            EXPECT_EQ(catalog->item(item->id), item);
            EXPECT_EQ(item->shop, shop.id);
            EXPECT_GE(item->id.size(), 11);
            for (const QString &picture : item->pictures)
                pictureTypes.insert(picture.section(QLatin1Char('.'), -1));
            withSkus += !item->skus.isEmpty();
            withFood += item->food.has_value();
            withPromo += !item->promoPrice.isEmpty();
        }
    }
    EXPECT_EQ(itemsSeen, catalog->items().size());
    EXPECT_EQ(pictureTypes, (QSet<QString>{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif")}));
    EXPECT_GT(withSkus, 20);
    EXPECT_GT(withFood, 3);
    EXPECT_GT(withPromo, 5);
    EXPECT_EQ(catalog->item(QStringLiteral("000")), nullptr);
    EXPECT_EQ(catalog->shop(QStringLiteral("000")), nullptr);
}

TEST(Catalog, DemoItemsForTheExport)
{
    QStringList errors;
    const auto catalog = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    const auto propertyPictures = [](const CatalogItem &item) {
        int n = 0;
        for (const CatalogSkuProp &prop : item.skuProps) {
            for (const CatalogSkuValue &value : prop.values)
                n += !value.picture.isEmpty();
        }
        return n;
    };
    const auto descriptionPictures = [](const CatalogItem &item) {
        static const QRegularExpression address(QStringLiteral("(?:src|background)=\"([^\"]*)\""));
        QSet<QString> found;
        for (auto it = address.globalMatch(item.description); it.hasNext();)
            found.insert(it.next().captured(1));
        return found;
    };

    // Export shop of its own, so the other shops' counts stay as they are.
    const CatalogItem *bedding = catalog->item(QStringLiteral("701356284501"));
    ASSERT_NE(bedding, nullptr);
    EXPECT_EQ(bedding->shop, QStringLiteral("4180553927"));
    EXPECT_EQ(bedding->pictures.size(), 5);
    EXPECT_EQ(propertyPictures(*bedding), 3);
    const QSet<QString> pictures = descriptionPictures(*bedding);
    EXPECT_EQ(pictures, (QSet<QString>{QStringLiteral("{img}/img/d701356284501_1.jpg"),
                                       QStringLiteral("{img}/img/d701356284501_2.png"),
                                       QStringLiteral("{img}/img/d701356284501_bg.jpg"),
                                       QStringLiteral("{otherimg}/img/o701356284501_1.jpg")}));
    for (const char *part : {"alt=\"\"", "title=\"\"", "{market}/item.htm?id=", ",", "\"A类\""})
        EXPECT_TRUE(bedding->description.contains(QString::fromUtf8(part))) << part;

    const CatalogItem *towels = catalog->item(QStringLiteral("701356284502"));
    ASSERT_NE(towels, nullptr);
    EXPECT_EQ(towels->pictures.size(), 5);
    EXPECT_EQ(propertyPictures(*towels), 2);
    EXPECT_TRUE(descriptionPictures(*towels).contains(QStringLiteral("{img}/img/gone_d701356284502_2.jpg")));

    const CatalogItem *pillow = catalog->item(QStringLiteral("701356284503"));
    ASSERT_NE(pillow, nullptr);
    EXPECT_LT(pillow->description.trimmed().size(), 3);

    EXPECT_EQ(Catalog::description(*bedding, QStringLiteral("P"), QStringLiteral("O"), QStringLiteral("M"))
                  .count(QRegularExpression(QStringLiteral("\\{\\w+\\}"))),
              0);
}

TEST(Catalog, ReadsEveryField)
{
    QStringList errors;
    const auto catalog = Catalog::fromJson(QJsonDocument(smallCatalog()).toJson(), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    const CatalogItem *item = catalog->item(QStringLiteral("612345678901"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title, QStringLiteral("纯棉T恤"));
    EXPECT_EQ(item->price, QStringLiteral("59.00"));
    EXPECT_EQ(item->promoPrice, QStringLiteral("49.00"));
    EXPECT_EQ(item->stock, 8);
    EXPECT_EQ(item->pictures, (QStringList{QStringLiteral("a_1.jpg"), QStringLiteral("a_2.png")}));
    ASSERT_EQ(item->skuProps.size(), 2);
    EXPECT_EQ(item->skuProps[0].values[0].picture, QStringLiteral("a_c1.jpg"));
    EXPECT_TRUE(item->skuProps[1].values[0].picture.isEmpty());
    ASSERT_EQ(item->skus.size(), 2);
    EXPECT_EQ(item->skus[1].quantity, 5);
    ASSERT_TRUE(item->food.has_value());
    EXPECT_EQ(item->food->expiryDate, QDate(2027, 3, 30));
    EXPECT_TRUE(item->postage.isEmpty());
    EXPECT_EQ(Catalog::description(*item, QStringLiteral("http://127.0.0.5:81")),
              QStringLiteral("<p><img src=\"http://127.0.0.5:81/img/d_1.jpg\"></p>"
                             "<p><img src=\"http://127.0.0.5:81/img/d_2.jpg\"></p>"));
}

TEST(Catalog, MistakesAreNamedWithTheirPlace)
{
    struct Case {
        const char *what;
        Edit edit;
        const char *expected;
    };
    const QString place = QStringLiteral("items[0] (id 612345678901)");
    const Case cases[] = {
        {"price without cents", setItem(QStringLiteral("price"), QStringLiteral("59")), "\"price\" must be a price"},
        {"numeric id", setItem(QStringLiteral("id"), 612345678901.0), "\"id\" must be a string of digits"},
        {"unknown shop", setItem(QStringLiteral("shop"), QStringLiteral("999")), "shop \"999\" is not among the shops"},
        {"missing title", setItem(QStringLiteral("title"), QJsonValue::Undefined), "\"title\" is missing"},
        {"no pictures", setItem(QStringLiteral("pictures"), QJsonArray()), "\"pictures\" must hold 1 to 5"},
        {"six pictures", setItem(QStringLiteral("pictures"), QJsonArray{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}),
         "\"pictures\" must hold 1 to 5"},
        {"bad picture name", setItem(QStringLiteral("pictures"), QJsonArray{"../x.jpg"}), "picture \"../x.jpg\""},
        {"foreign shop category", setItem(QStringLiteral("shopCategories"), QJsonArray{"77"}), "shop category \"77\""},
        {"negative stock", setItem(QStringLiteral("stock"), -1), "\"stock\" must be a whole number"},
        {"sku key outside skuProps", setItem(QStringLiteral("skus"), QJsonArray{QJsonObject{
             {"key", "1627207:1;20509:28314"}, {"price", "1.00"}, {"quantity", 1}}}), "key part \"1627207:1\""},
        {"sku key missing a property", setItem(QStringLiteral("skus"), QJsonArray{QJsonObject{
             {"key", "1627207:28320"}, {"price", "1.00"}, {"quantity", 1}}}), "one value of each of the 2"},
        {"bad food date", setItem(QStringLiteral("food"), QJsonObject{{"producer", "p"}, {"address", "a"}, {"license", "l"},
             {"shelfLife", "1"}, {"productionDate", "2026/10/01"}, {"expiryDate", "2027-01-01"}}), "\"productionDate\" must be a date"},
        {"expiry before production", setItem(QStringLiteral("food"), QJsonObject{{"producer", "p"}, {"address", "a"}, {"license", "l"},
             {"shelfLife", "1"}, {"productionDate", "2026-10-01"}, {"expiryDate", "2026-01-01"}}), "lies before"},
        {"duplicate item", [](QJsonObject &root) {
             QJsonArray items = root[QStringLiteral("items")].toArray();
             items.append(items[0]);
             root[QStringLiteral("items")] = items;
         }, "appears twice"},
        {"no shops", [](QJsonObject &root) { root.remove(QStringLiteral("shops")); }, "\"shops\" is missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject root = smallCatalog();
        c.edit(root);
        QStringList errors;
        EXPECT_FALSE(Catalog::fromJson(QJsonDocument(root).toJson(), &errors).has_value());
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QLatin1String(c.expected)))
            << qPrintable(errors.join(QLatin1Char('\n')));
    }

    // Errors inside an item name the item by index and id.
    QJsonObject root = smallCatalog();
    setItem(QStringLiteral("price"), QStringLiteral("x"))(root);
    QStringList errors;
    Catalog::fromJson(QJsonDocument(root).toJson(), &errors);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(place)) << qPrintable(errors[0]);
}

TEST(Catalog, BrokenJsonNamesTheLineAndTheFile)
{
    QStringList errors;
    EXPECT_FALSE(Catalog::fromJson("{\n \"shops\": [],\n \"items\": [,]\n}", &errors).has_value());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("line 3: not valid JSON"))) << qPrintable(errors[0]);

    EXPECT_FALSE(Catalog::fromJson("[1, 2]", &errors).has_value());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("must be a JSON object"))) << qPrintable(errors[0]);

    EXPECT_FALSE(Catalog::load(QStringLiteral("/nonexistent/catalog.json"), &errors).has_value());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("/nonexistent/catalog.json: cannot read"))) << qPrintable(errors[0]);
}
