#pragma once

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The shops and items that the simulated marketplace shows. Every page and
// API answer is rendered from this, so a test knows what the client should
// read back.

struct CatalogLocation {
    QString province;
    QString city;
};

struct CatalogShopCategory {
    QString id;
    QString name;
    QString parent;  // the top-level category above it; empty for a top-level one
};

// How a shop's own host lists its items: the shop's "list" entry,
//   {"style": "grid|list|async|captcha|none", "pageSize": N,
//    "layout": "grid|list|items", "evenPageLayout": "grid|list|items",
//    "repeatFirstItem": true}
// A shop without the entry lists nothing ("none").
struct CatalogShopListing {
    enum class Style {
        None,     // the list pages hold no list: items are found by the shop search only
        Grid,     // list pages in layout grid
        List,     // list pages in layout list
        Async,    // the list pages are frames; the list comes from an address they name
        Captcha,  // list pages answer the captcha page unless the visitor is logged in
    };
    enum class Layout { Grid, List, Items };

    Style style = Style::None;
    int pageSize = 0;                  // items per page, at least 1 unless the style is None
    Layout layout = Layout::Grid;      // every page's layout, or that of the odd pages
    std::optional<Layout> evenLayout;  // the layout of even pages, when they differ
    // The whole-shop list shows the shop's first item once more as the
    // last entry of its last page.
    bool repeatFirstItem = false;

    Layout layoutOfPage(int page) const { return page % 2 == 0 && evenLayout ? *evenLayout : layout; }

    static QString styleName(Style style);
    static QString layoutName(Layout layout);
};

struct CatalogShop {
    QString id;        // seller number
    QString nick;      // seller nick
    QString name;      // shop title
    bool mall = false;
    CatalogLocation location;
    QList<CatalogShopCategory> categories;
    CatalogShopListing listing;
    QJsonObject raw;   // the whole entry, for fields later pages want
};

struct CatalogProp {
    QString pid;
    QString name;
    QString vid;
    QString value;
    // Typed in by the seller rather than chosen from the category's list;
    // the open platform reports these in input_pids / input_str. Given by
    // "input" in the catalog; without it, only the article number ("货号")
    // counts as typed in, as on the real marketplace.
    bool input = false;
};

struct CatalogSkuValue {
    QString vid;
    QString name;
    QString picture;   // picture name on the picture host, may be empty
};

struct CatalogSkuProp {
    QString pid;
    QString name;
    QList<CatalogSkuValue> values;
};

struct CatalogSku {
    QString key;       // "pid:vid;pid:vid"
    QString price;
    int quantity = 0;
};

struct CatalogFood {
    QString producer;
    QString address;
    QString license;
    QString shelfLife;
    QDate productionDate;
    QDate expiryDate;
    // Optional; the open platform leaves out what is empty.
    QString contact;
    QString designCode;
    QString additive;
    QString mix;
    QString storage;
    QString supplier;
};

// An app pair that the open-platform gateway accepts.
struct CatalogApp {
    QString key;
    QString secret;
};

struct CatalogItem {
    QString id;
    QString shop;
    QString title;
    QString subtitle;
    QString price;       // "128.00"
    QString promoPrice;  // empty when the item has no promotion
    int stock = 0;
    int sold = 0;
    CatalogLocation location;
    QString cid;
    QStringList shopCategories;
    QStringList pictures;  // "<name>.jpg", first one is the main picture
    QList<CatalogProp> props;
    QList<CatalogSkuProp> skuProps;
    QList<CatalogSku> skus;
    // HTML with "{img}" for the picture host address, "{otherimg}" for a
    // host that is not the marketplace's picture host and "{market}" for
    // the main host (item links).
    QString description;
    QString postage;       // empty when not given
    // False when the shop's list pages show the item without a title
    // ("listTitle": false), so only its item page and the open platform
    // name it.
    bool listTitle = true;
    std::optional<CatalogFood> food;
    QJsonObject raw;
};

class Catalog
{
public:
    static constexpr int MaxPictures = 5;
    static constexpr int MaxGeneratedItems = 100000;

    // Reads and checks a catalog. On failure returns nothing and fills
    // *errors with one line per problem, each naming where it is.
    //
    // Besides "shops" and "items", a catalog may hold "generatedShops":
    // shops whose items are made from a pattern instead of being written
    // out, for lists too long to keep by hand. Each entry is a shop (as in
    // "shops") with a "generate" object:
    //   {"count": N, "firstId": "880000000001", "title": "...第{n}号...",
    //    "price": {"first": "29.00", "step": "1.50", "cycle": 41},
    //    "stock": 100, "cid": "50000671", "pictures": ["a_1.jpg", ...],
    //    "description": "<p>...{n}...</p>"}
    // Item n (1 to N) gets the id firstId + n - 1, "{n}" in its title and
    // description replaced by n, the price first + step * ((n - 1) % cycle)
    // (without a cycle, first + step * (n - 1)), picture (n - 1) % pictures,
    // shop category (n - 1) % categories, and the shop's location. They
    // come after the written shops and items, in that order.
    static std::optional<Catalog> fromJson(const QByteArray &json, QStringList *errors);
    static std::optional<Catalog> load(const QString &path, QStringList *errors);

    const QList<CatalogShop> &shops() const { return m_shops; }
    const QList<CatalogItem> &items() const { return m_items; }
    const QList<CatalogApp> &apps() const { return m_apps; }
    // The app with that key, or null.
    const CatalogApp *app(const QString &key) const;
    const CatalogShop *shop(const QString &id) const;
    // The shop's place in shops(), or -1.
    qsizetype shopIndex(const QString &id) const;
    const CatalogItem *item(const QString &id) const;
    QList<const CatalogItem *> itemsOfShop(const QString &shopId) const;

    // The description with "{img}" replaced by the picture host address.
    static QString description(const CatalogItem &item, const QString &pictureBase);
    // The same, with "{otherimg}" and "{market}" filled in too.
    static QString description(const CatalogItem &item, const QString &pictureBase, const QString &otherPictureBase,
                               const QString &marketBase);

    // Picture names the picture host can serve: letters, digits, "_" and
    // "-", then .jpg, .png or .gif.
    static bool isPictureName(const QString &name);

private:
    QList<CatalogShop> m_shops;
    QList<CatalogItem> m_items;
    QList<CatalogApp> m_apps;
    QHash<QString, qsizetype> m_shopIndex;
    QHash<QString, qsizetype> m_itemIndex;
};
