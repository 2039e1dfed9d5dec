/*
 * Checks with GoogleTest how Catalog loads and validates catalogs. The demo catalog, whose path
 * comes from the MARKETSIM_DEMO_CATALOG macro, must load with no errors and answer id lookups. A
 * small inline catalog is read field by field, then broken one value at a time to check that each
 * mistake is reported with its place. smallCatalog and withGeneratedShop build the JSON roots.
 * Edit functors from setItem and setGenerated change one value before the root is serialized and
 * handed to Catalog::fromJson. Every case starts from a fresh root, so edits never leak from one
 * case into the next.
 */
#include "Catalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Builds a valid catalog of one shop with two categories and one item that fills every item field.
// Only the first SKU property's value has a picture, each SKU key picks one value of each
// property, and the description uses {img} placeholders. The error cases rely on this root loading
// cleanly before their single edit.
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
    // On a syntax error QJsonDocument::fromJson returns a null document whose object() is empty,
    // so a typo in the literal would surface later as failed loads rather than here.
    return QJsonDocument::fromJson(json).object();
}

// Changes one value at a path of keys and indexes into the catalog.
using Edit = std::function<void(QJsonObject &)>;

// Returns a lambda that captures key and value by copy and edits only items[0]. Passing
// QJsonValue::Undefined removes the key, which is how the "is missing" cases are built.
Edit setItem(const QString &key, const QJsonValue &value)
{
    return [=](QJsonObject &root) {
        QJsonArray items = root[QStringLiteral("items")].toArray();
        QJsonObject item = items[0].toObject();
        if (value.isUndefined())
            item.remove(key);
        else
            item[key] = value;
        // Qt JSON containers are values: items and item are copies, so the item must be written
        // back into the array and the array back into root, or root stays unchanged.
        items[0] = item;
        root[QStringLiteral("items")] = items;
    };
}

} // namespace

TEST(Catalog, DemoCatalogLoadsAndAnswersLookups)
{
    QStringList errors;
    // Loads from a file path, unlike the inline cases, which go through fromJson.
    const auto catalog = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    EXPECT_TRUE(errors.isEmpty());

    // Four written shops, then the two generated ones.
    ASSERT_EQ(catalog->shops().size(), 6);
    // Adding the bool counts mall shops; exactly one of the six may be a mall.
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
        // Comparing addresses shows that shop(id) returns a pointer into shops() itself, not a
        // copy; the same holds for item(id) below.
        EXPECT_EQ(catalog->shop(shop.id), &shop);
        const auto items = catalog->itemsOfShop(shop.id);
        itemsSeen += items.size();
        for (const CatalogItem *item : items) {
            EXPECT_EQ(catalog->item(item->id), item);
            EXPECT_EQ(item->shop, shop.id);
            // Every item id must have at least 11 characters.
            EXPECT_GE(item->id.size(), 11);
            for (const QString &picture : item->pictures)
                pictureTypes.insert(picture.section(QLatin1Char('.'), -1));
            withSkus += !item->skus.isEmpty();
            withFood += item->food.has_value();
            withPromo += !item->promoPrice.isEmpty();
        }
    }
    // The per-shop lists together must be as long as the whole item list, so no item falls outside
    // every shop.
    EXPECT_EQ(itemsSeen, catalog->items().size());
    // Exactly these three extensions, no more and no fewer, must appear among the pictures.
    EXPECT_EQ(pictureTypes, (QSet<QString>{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif")}));
    EXPECT_GT(withSkus, 20);
    EXPECT_GT(withFood, 3);
    EXPECT_GT(withPromo, 5);
    // An unknown id yields nullptr for both item and shop lookups.
    EXPECT_EQ(catalog->item(QStringLiteral("000")), nullptr);
    EXPECT_EQ(catalog->shop(QStringLiteral("000")), nullptr);
}

TEST(Catalog, DemoItemsForTheExport)
{
    QStringList errors;
    const auto catalog = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    // Counts SKU property values that carry a picture, across all properties of the item.
    const auto propertyPictures = [](const CatalogItem &item) {
        int n = 0;
        for (const CatalogSkuProp &prop : item.skuProps) {
            for (const CatalogSkuValue &value : prop.values)
                n += !value.picture.isEmpty();
        }
        return n;
    };
    const auto descriptionPictures = [](const CatalogItem &item) {
        // Captures the quoted value of every src= or background= attribute. The regex is static so
        // it is compiled once, and the returned set collapses repeated addresses.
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
    // Four distinct addresses are expected, one of them under a second placeholder, {otherimg}, so
    // the description mixes two picture bases.
    EXPECT_EQ(pictures, (QSet<QString>{QStringLiteral("{img}/img/d701356284501_1.jpg"),
                                       QStringLiteral("{img}/img/d701356284501_2.png"),
                                       QStringLiteral("{img}/img/d701356284501_bg.jpg"),
                                       QStringLiteral("{otherimg}/img/o701356284501_1.jpg")}));
    // The description must keep empty alt and title attributes, a {market} item link, a comma and
    // a quoted value. These are checked as raw substrings.
    for (const char *part : {"alt=\"\"", "title=\"\"", "{market}/item.htm?id=", ",", "\"A类\""})
        EXPECT_TRUE(bedding->description.contains(QString::fromUtf8(part))) << part;

    const CatalogItem *towels = catalog->item(QStringLiteral("701356284502"));
    ASSERT_NE(towels, nullptr);
    EXPECT_EQ(towels->pictures.size(), 5);
    EXPECT_EQ(propertyPictures(*towels), 2);
    // The towels description must refer to a picture whose name starts with "gone_".
    EXPECT_TRUE(descriptionPictures(*towels).contains(QStringLiteral("{img}/img/gone_d701356284502_2.jpg")));

    const CatalogItem *pillow = catalog->item(QStringLiteral("701356284503"));
    ASSERT_NE(pillow, nullptr);
    // The pillow's description is blank or nearly so: under three characters once whitespace is
    // trimmed.
    EXPECT_LT(pillow->description.trimmed().size(), 3);

    // With three bases passed, no {word} placeholder may remain. The regex \{\w+\} counts any
    // brace-wrapped word, so an unreplaced {img}, {otherimg} or {market} would make the count
    // nonzero.
    EXPECT_EQ(Catalog::description(*bedding, QStringLiteral("P"), QStringLiteral("O"), QStringLiteral("M"))
                  .count(QRegularExpression(QStringLiteral("\\{\\w+\\}"))),
              0);
}

TEST(Catalog, ReadsEveryField)
{
    QStringList errors;
    // The object is serialized back to text because fromJson takes bytes, not a QJsonObject.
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
    // A SKU value without "picture" reads as an empty string, not an error.
    EXPECT_TRUE(item->skuProps[1].values[0].picture.isEmpty());
    ASSERT_EQ(item->skus.size(), 2);
    EXPECT_EQ(item->skus[1].quantity, 5);
    ASSERT_TRUE(item->food.has_value());
    // Food dates are parsed into QDate, so "2027-03-30" must equal QDate(2027, 3, 30).
    EXPECT_EQ(item->food->expiryDate, QDate(2027, 3, 30));
    // An absent "postage" leaves the field empty rather than failing the load.
    EXPECT_TRUE(item->postage.isEmpty());
    EXPECT_EQ(Catalog::description(*item, QStringLiteral("http://127.0.0.5:81")),
              QStringLiteral("<p><img src=\"http://127.0.0.5:81/img/d_1.jpg\"></p>"
                             "<p><img src=\"http://127.0.0.5:81/img/d_2.jpg\"></p>"));
}

TEST(Catalog, MistakesAreNamedWithTheirPlace)
{
    // One broken catalog: a label for the trace, the edit that breaks it, and a substring the
    // joined errors must contain.
    struct Case {
        const char *what;
        Edit edit;
        const char *expected;
    };
    // The prefix an item error must start with: its index in "items" and its id.
    const QString place = QStringLiteral("items[0] (id 612345678901)");
    // Each case changes one value of the valid root. "numeric id" stores the id as a JSON number,
    // and "duplicate item" appends a second copy of items[0] so its id appears twice.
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
        // SCOPED_TRACE adds the case label to any failure inside this iteration.
        SCOPED_TRACE(c.what);
        // A fresh root for each case, since every edit mutates it in place.
        QJsonObject root = smallCatalog();
        c.edit(root);
        QStringList errors;
        EXPECT_FALSE(Catalog::fromJson(QJsonDocument(root).toJson(), &errors).has_value());
        ASSERT_FALSE(errors.isEmpty());
        // The expected text only has to occur somewhere in the joined errors, so extra messages do
        // not fail a case.
        EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QLatin1String(c.expected)))
            << qPrintable(errors.join(QLatin1Char('\n')));
    }

    // Errors inside an item name the item by index and id.
    QJsonObject root = smallCatalog();
    // An invalid price on its own must give exactly one error, and that error must start with the
    // item's place.
    setItem(QStringLiteral("price"), QStringLiteral("x"))(root);
    QStringList errors;
    // The returned optional is ignored here; only the error list is checked.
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

    // errors is reused without clearing, and each call must leave exactly one message. fromJson
    // therefore replaces earlier contents rather than appending to them.
    EXPECT_FALSE(Catalog::fromJson("[1, 2]", &errors).has_value());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("must be a JSON object"))) << qPrintable(errors[0]);

    // A missing file fails with a message that starts with the path and "cannot read".
    EXPECT_FALSE(Catalog::load(QStringLiteral("/nonexistent/catalog.json"), &errors).has_value());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("/nonexistent/catalog.json: cannot read"))) << qPrintable(errors[0]);
}

TEST(Catalog, DemoListingStylesAndGeneratedShops)
{
    QStringList errors;
    const auto catalog = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));

    using Style = CatalogShopListing::Style;
    using Layout = CatalogShopListing::Layout;
    // Expected listing settings per shop, in catalog order: style, page size, layout of odd and
    // even pages, whether the first item repeats, and the item count.
    const struct {
        const char *id;
        Style style;
        int pageSize;
        Layout odd, even;
        bool repeatFirst;
        int items;
    } shops[] = {
        {"2207316548", Style::Grid, 10, Layout::Grid, Layout::Items, true, 25},
        {"1773069425", Style::Async, 8, Layout::List, Layout::List, false, 18},
        {"3150248807", Style::Captcha, 12, Layout::Items, Layout::Items, false, 25},
        {"4180553927", Style::None, 0, Layout::Grid, Layout::Grid, false, 3},
        {"5500000001", Style::Grid, 40, Layout::Grid, Layout::Grid, false, 2100},
        {"5600000001", Style::None, 0, Layout::Grid, Layout::Grid, false, 200},
    };
    ASSERT_EQ(catalog->shops().size(), qsizetype(std::size(shops)));
    for (qsizetype k = 0; k < catalog->shops().size(); ++k) {
        const CatalogShop &shop = catalog->shops().at(k);
        SCOPED_TRACE(shops[k].id);
        EXPECT_EQ(shop.id, QLatin1String(shops[k].id));
        // shopIndex must return the shop's position in shops(); an unknown id returns -1 (checked
        // below).
        EXPECT_EQ(catalog->shopIndex(shop.id), k);
        EXPECT_EQ(shop.listing.style, shops[k].style);
        EXPECT_EQ(shop.listing.pageSize, shops[k].pageSize);
        // layoutOfPage depends on parity: pages 1 and 3 get the odd layout and page 2 the even
        // one, so the first shop shows Grid on page 1 and Items on page 2.
        EXPECT_EQ(shop.listing.layoutOfPage(1), shops[k].odd);
        EXPECT_EQ(shop.listing.layoutOfPage(3), shops[k].odd);
        EXPECT_EQ(shop.listing.layoutOfPage(2), shops[k].even);
        EXPECT_EQ(shop.listing.repeatFirstItem, shops[k].repeatFirst);
        EXPECT_EQ(catalog->itemsOfShop(shop.id).size(), shops[k].items);
    }
    EXPECT_EQ(catalog->shopIndex(QStringLiteral("1")), -1);

    // Only the two items of the captcha shop are listed without a title.
    QStringList untitled;
    for (const CatalogItem &item : catalog->items()) {
        // listTitle is true for every item except those that set it to false.
        if (!item.listTitle)
            untitled << item.id;
    }
    // Exactly these two ids, in catalog order, are listed without a title.
    EXPECT_EQ(untitled, (QStringList{QStringLiteral("589264436298"), QStringLiteral("659811251093")}));
    EXPECT_EQ(catalog->item(untitled.first())->shop, QStringLiteral("3150248807"));

    // The generated items come after every written one.
    const qsizetype firstGenerated = catalog->items().size() - 2300;
    EXPECT_EQ(catalog->items().at(firstGenerated).id, QStringLiteral("880000000001"));
    // The item just before the generated ones belongs to the captcha shop, the last written shop
    // with items.
    EXPECT_EQ(catalog->items().at(firstGenerated - 1).shop, QStringLiteral("3150248807"));
    EXPECT_EQ(catalog->items().last().id, QStringLiteral("890000000200"));

    // The expected prices fit a cycle of 41 items starting at 29.00 and rising 1.50. Item 2100 is
    // step 2099 mod 41 = 8, so 29.00 + 8 × 1.50 = 41.00. The second shop's items rise 1.00 from
    // 11.00, so item 200 is 11.00 + 199 = 210.00.
    const struct {
        const char *id;
        const char *title;
        const char *price;
        const char *category;
        const char *picture;
    } items[] = {
        {"880000000001", "大卖场宝贝第1号 纯棉T恤", "29.00", "5500000101", "i520164092088_1.jpg"},
        {"880000000005", "大卖场宝贝第5号 纯棉T恤", "35.00", "5500000102", "i520164092088_1.jpg"},
        {"880000000041", "大卖场宝贝第41号 纯棉T恤", "89.00", "5500000102", "i520164092088_1.jpg"},
        {"880000000042", "大卖场宝贝第42号 纯棉T恤", "29.00", "5500000103", "i525638017268_1.png"},
        {"880000002100", "大卖场宝贝第2100号 纯棉T恤", "41.00", "5500000103", "i621700026221_1.gif"},
        {"890000000001", "搜索店宝贝第1号 保温杯", "11.00", "5600000101", "i514003827730_1.jpg"},
        {"890000000200", "搜索店宝贝第200号 保温杯", "210.00", "5600000102", "i509397636125_1.jpg"},
    };
    for (const auto &e : items) {
        SCOPED_TRACE(e.id);
        const CatalogItem *item = catalog->item(QLatin1String(e.id));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, QString::fromUtf8(e.title));
        EXPECT_EQ(item->price, QLatin1String(e.price));
        EXPECT_EQ(item->shopCategories, QStringList{QLatin1String(e.category)});
        EXPECT_EQ(item->pictures, QStringList{QLatin1String(e.picture)});
        // Takes the title up to its first space and drops its first three characters; the
        // description must contain the rest.
        EXPECT_TRUE(item->description.contains(QString::fromUtf8(e.title).section(QLatin1Char(' '), 0, 0).mid(3)));
        // Generated items take their province from their shop.
        EXPECT_EQ(item->location.province, catalog->shop(item->shop)->location.province);
        // Generated items have no SKUs and are always listed with a title.
        EXPECT_TRUE(item->skus.isEmpty());
        EXPECT_TRUE(item->listTitle);
    }
}

namespace {

// Takes the root by value and returns it with one generated shop of three items, a "list" listing
// of page size 2, and {n} placeholders in title and description.
QJsonObject withGeneratedShop(QJsonObject root)
{
    const char *json = R"({"id": "2001", "nick": "生成店", "name": "生成的店", "location": {"province": "浙江", "city": "杭州"},
      "categories": [{"id": "21", "name": "甲"}, {"id": "22", "name": "乙"}],
      "list": {"style": "list", "pageSize": 2},
      "generate": {"count": 3, "firstId": "700000000001", "title": "第{n}号", "price": {"first": "1.00", "step": "0.50"},
                   "stock": 4, "cid": "50000671", "pictures": ["g_1.jpg"], "description": "<p>{n}</p>"}})";
    root[QStringLiteral("generatedShops")] = QJsonArray{QJsonDocument::fromJson(json).object()};
    return root;
}

// Changes one value of the generated shop, or of its "generate" or "list"
// object when `part` names it.
Edit setGenerated(const QString &part, const QString &key, const QJsonValue &value)
{
    // An empty part edits the shop object itself; otherwise it edits the named child object.
    // Passing Undefined removes the key.
    return [=](QJsonObject &root) {
        QJsonArray shops = root[QStringLiteral("generatedShops")].toArray();
        QJsonObject shop = shops[0].toObject();
        QJsonObject target = part.isEmpty() ? shop : shop[part].toObject();
        if (value.isUndefined())
            target.remove(key);
        else
            target[key] = value;
        // Every copy must be written back level by level, from target to shop to array to root,
        // because Qt JSON values are copies.
        if (part.isEmpty())
            shop = target;
        else
            shop[part] = target;
        shops[0] = shop;
        root[QStringLiteral("generatedShops")] = shops;
    };
}

} // namespace

TEST(Catalog, GeneratedShopReadsLikeAWrittenOne)
{
    QStringList errors;
    const auto catalog = Catalog::fromJson(QJsonDocument(withGeneratedShop(smallCatalog())).toJson(), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    ASSERT_EQ(catalog->shops().size(), 2);
    // Generated shops come after the written ones, so this one is at index 1.
    const CatalogShop &shop = catalog->shops().at(1);
    EXPECT_EQ(shop.nick, QStringLiteral("生成店"));
    EXPECT_EQ(shop.listing.style, CatalogShopListing::Style::List);
    EXPECT_EQ(shop.listing.layoutOfPage(2), CatalogShopListing::Layout::List);
    const auto items = catalog->itemsOfShop(QStringLiteral("2001"));
    ASSERT_EQ(items.size(), 3);
    // Ids count up from firstId and prices rise by step from first: 1.00, then 1.00 + 0.50 = 1.50,
    // then 2.00. Categories alternate between the shop's two, and {n} becomes the item number.
    const struct {
        const char *id, *title, *price, *category, *description;
    } expected[] = {
        {"700000000001", "第1号", "1.00", "21", "<p>1</p>"},
        {"700000000002", "第2号", "1.50", "22", "<p>2</p>"},
        {"700000000003", "第3号", "2.00", "21", "<p>3</p>"},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->id, QLatin1String(expected[i].id));
        EXPECT_EQ(items[i]->title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(items[i]->price, QLatin1String(expected[i].price));
        EXPECT_EQ(items[i]->shopCategories, QStringList{QLatin1String(expected[i].category)});
        EXPECT_EQ(items[i]->description, QLatin1String(expected[i].description));
        // Stock, cid and location are shared by every generated item.
        EXPECT_EQ(items[i]->stock, 4);
        EXPECT_EQ(items[i]->cid, QStringLiteral("50000671"));
        EXPECT_EQ(items[i]->location.city, QStringLiteral("杭州"));
    }
    // The written shop keeps the default: no list pages.
    EXPECT_EQ(catalog->shops().at(0).listing.style, CatalogShopListing::Style::None);
}

TEST(Catalog, GeneratorAndListingMistakesAreNamed)
{
    // Short names for the "generate" and "list" parts passed to setGenerated.
    const QString g = QStringLiteral("generate");
    const QString l = QStringLiteral("list");
    struct Case {
        const char *what;
        Edit edit;
        const char *expected;
    };
    // With count 3, "prices too high" reaches 999999999.00 + 2 × 0.50 = 1000000000.00, past the
    // 999999999.99 cap. "taken item id" makes the first generated id equal the written item's id.
    const Case cases[] = {
        {"no count", setGenerated(g, QStringLiteral("count"), QJsonValue::Undefined), "generatedShops[0].generate: \"count\" is missing"},
        {"count 0", setGenerated(g, QStringLiteral("count"), 0), "\"count\" must be from 1 to"},
        {"too many", setGenerated(g, QStringLiteral("count"), Catalog::MaxGeneratedItems + 1), "\"count\" must be from 1 to"},
        {"numeric first id", setGenerated(g, QStringLiteral("firstId"), 700000000001.0), "\"firstId\" must be a string of digits"},
        {"first id too large", setGenerated(g, QStringLiteral("firstId"), QStringLiteral("99999999999999999999")), "is too large"},
        {"price without cents", setGenerated(g, QStringLiteral("price"), QJsonObject{{"first", "1"}}), "\"first\" must be a price"},
        {"no price", setGenerated(g, QStringLiteral("price"), QJsonValue::Undefined), "\"price\" is missing"},
        {"prices too high", setGenerated(g, QStringLiteral("price"), QJsonObject{{"first", "999999999.00"}, {"step", "0.50"}}),
         "the prices grow past 999999999.99"},
        {"no pictures", setGenerated(g, QStringLiteral("pictures"), QJsonArray()), "\"pictures\" is empty"},
        {"bad picture", setGenerated(g, QStringLiteral("pictures"), QJsonArray{"../x.jpg"}), "picture \"../x.jpg\""},
        {"no title", setGenerated(g, QStringLiteral("title"), QJsonValue::Undefined), "\"title\" is missing"},
        {"no categories", setGenerated(QString(), QStringLiteral("categories"), QJsonArray()), "needs at least one category"},
        {"no generator", setGenerated(QString(), g, QJsonValue::Undefined), "generatedShops[0]: \"generate\" is missing"},
        {"taken item id", setGenerated(g, QStringLiteral("firstId"), QStringLiteral("612345678901")), "item id appears twice"},
        {"taken shop id", setGenerated(QString(), QStringLiteral("id"), QStringLiteral("1001")), "shop id 1001 appears twice"},
        {"unknown style", setGenerated(l, QStringLiteral("style"), QStringLiteral("tiles")), "\"style\" must be grid, list, async"},
        {"no page size", setGenerated(l, QStringLiteral("pageSize"), QJsonValue::Undefined), "\"pageSize\" is missing"},
        {"page size 0", setGenerated(l, QStringLiteral("pageSize"), 0), "\"pageSize\" must be from 1"},
        {"unknown layout", setGenerated(l, QStringLiteral("evenPageLayout"), QStringLiteral("cards")),
         "\"evenPageLayout\" must be grid, list or items"},
        {"async in grid", [&](QJsonObject &root) {
             // The two edits apply in order, so the listing ends with style async and layout grid
             // together.
             setGenerated(l, QStringLiteral("style"), QStringLiteral("async"))(root);
             setGenerated(l, QStringLiteral("layout"), QStringLiteral("grid"))(root);
         }, "an async list is in layout list"},
        {"listTitle not a flag", setItem(QStringLiteral("listTitle"), QStringLiteral("no")), "\"listTitle\" must be true or false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject root = withGeneratedShop(smallCatalog());
        c.edit(root);
        QStringList errors;
        EXPECT_FALSE(Catalog::fromJson(QJsonDocument(root).toJson(), &errors).has_value());
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.join(QLatin1Char('\n')).contains(QLatin1String(c.expected)))
            << qPrintable(errors.join(QLatin1Char('\n')));
        // A mistake in the pattern is named once, not once per item.
        EXPECT_LE(errors.size(), 3) << qPrintable(errors.join(QLatin1Char('\n')));
    }

    // A mistake in the shop part does not repeat in each of its items.
    QJsonObject root = withGeneratedShop(smallCatalog());
    // With location removed and 500 items to generate, exactly one error must result, so a
    // shop-level mistake is reported once rather than 500 times.
    setGenerated(QString(), QStringLiteral("location"), QJsonValue::Undefined)(root);
    setGenerated(g, QStringLiteral("count"), 500)(root);
    QStringList errors;
    EXPECT_FALSE(Catalog::fromJson(QJsonDocument(root).toJson(), &errors).has_value());
    EXPECT_EQ(errors, QStringList{QStringLiteral("generatedShops[0]: \"location\" is missing")});
}
