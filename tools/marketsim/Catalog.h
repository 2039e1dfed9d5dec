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
};

struct CatalogShop {
    QString id;        // seller number
    QString nick;      // seller nick
    QString name;      // shop title
    bool mall = false;
    CatalogLocation location;
    QList<CatalogShopCategory> categories;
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
    std::optional<CatalogFood> food;
    QJsonObject raw;
};

class Catalog
{
public:
    static constexpr int MaxPictures = 5;

    // Reads and checks a catalog. On failure returns nothing and fills
    // *errors with one line per problem, each naming where it is.
    static std::optional<Catalog> fromJson(const QByteArray &json, QStringList *errors);
    static std::optional<Catalog> load(const QString &path, QStringList *errors);

    const QList<CatalogShop> &shops() const { return m_shops; }
    const QList<CatalogItem> &items() const { return m_items; }
    const QList<CatalogApp> &apps() const { return m_apps; }
    // The app with that key, or null.
    const CatalogApp *app(const QString &key) const;
    const CatalogShop *shop(const QString &id) const;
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
