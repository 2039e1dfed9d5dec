/*
 * Reads a hand-written JSON catalog of shops, items, pattern-generated shops and app key pairs
 * into a Catalog. Every field is checked, and all problems are collected, each prefixed by a path
 * such as "items[3] (id 612345678901).location". A Reader wraps typed reads that record an error
 * and return an empty value, so reading always runs to the end; the read* functions build shops,
 * listings, items, SKUs and food data on top of it. fromJson reads shops, generated shops, written
 * items, generated items and then apps, filling the id-to-position indexes as it goes. Any error
 * discards the catalog and hands back the whole list.
 */
#include "Catalog.h"

#include <algorithm>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace {

// A price has 1 to 9 whole digits and exactly two decimals: "128.00" passes, while "128.5" and
// "1234567890.00" do not.
const QRegularExpression &priceFormat()
{
    static const QRegularExpression re(QStringLiteral("^\\d{1,9}\\.\\d{2}$"));
    return re;
}

// Ids are 1 to 20 decimal digits, with no sign and no spaces.
const QRegularExpression &digitsFormat()
{
    static const QRegularExpression re(QStringLiteral("^\\d{1,20}$"));
    return re;
}

// Walks the JSON and collects every problem with the place it was found, so
// one run names all mistakes in a hand-edited catalog.
class Reader
{
public:
    // The error list belongs to the caller and the Reader only appends to it, so the list must
    // stay alive while the Reader is in use.
    explicit Reader(QStringList *errors) : m_errors(errors) {}

    void error(const QString &where, const QString &what) { m_errors->append(where + QStringLiteral(": ") + what); }
    // ok and errorCount look at the whole shared list; callers compare errorCount before and after
    // a step to see whether that step failed.
    bool ok() const { return m_errors->isEmpty(); }
    qsizetype errorCount() const { return m_errors->size(); }

    // Absent and null are treated alike: they are an error only if the key is required, and the
    // result is empty either way. A value of the wrong type is always an error. A required string
    // made only of spaces is reported but still returned as it is.
    QString text(const QJsonObject &o, const QString &where, const QString &key, bool required = true)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) {
            if (required)
                error(where, QStringLiteral("\"%1\" is missing").arg(key));
            return {};
        }
        if (!v.isString()) {
            error(where, QStringLiteral("\"%1\" must be a string").arg(key));
            return {};
        }
        if (required && v.toString().trimmed().isEmpty())
            error(where, QStringLiteral("\"%1\" is empty").arg(key));
        return v.toString();
    }

    QString digits(const QJsonObject &o, const QString &where, const QString &key)
    {
        // A JSON number is refused even when it is whole, so an id must be written in quotes. The
        // string is then always required, because text is called with its default.
        if (o.value(key).isDouble()) {
            error(where, QStringLiteral("\"%1\" must be a string of digits, not a number").arg(key));
            return {};
        }
        const QString s = text(o, where, key);
        // An empty result was already reported by text, so only a non-empty mismatch adds a second
        // message.
        if (!s.isEmpty() && !digitsFormat().match(s).hasMatch())
            error(where, QStringLiteral("\"%1\" must be a string of digits, not \"%2\"").arg(key, s));
        return s;
    }

    QString price(const QJsonObject &o, const QString &where, const QString &key, bool required = true)
    {
        // An optional price may be absent, but when present it must match priceFormat.
        const QString s = text(o, where, key, required);
        if (!s.isEmpty() && !priceFormat().match(s).hasMatch())
            error(where, QStringLiteral("\"%1\" must be a price such as \"128.00\", not \"%2\"").arg(key, s));
        return s;
    }

    int count(const QJsonObject &o, const QString &where, const QString &key, bool required = true)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) {
            if (required)
                error(where, QStringLiteral("\"%1\" is missing").arg(key));
            return 0;
        }
        // For example, 3 passes, while 3.5 fails because qint64(3.5) is 3, and -1, a string, null
        // and 200000000 all fail. An absent optional count gives 0 without an error, and every
        // failure also gives 0.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d != double(qint64(d)) || d > 100000000) {
            error(where, QStringLiteral("\"%1\" must be a whole number of at least 0").arg(key));
            return 0;
        }
        return int(d);
    }

    QJsonArray array(const QJsonObject &o, const QString &where, const QString &key, bool required = true)
    {
        const QJsonValue v = o.value(key);
        // An absent optional array yields an empty one, so callers can loop over it without a
        // check.
        if (v.isUndefined()) {
            if (required)
                error(where, QStringLiteral("\"%1\" is missing").arg(key));
            return {};
        }
        if (!v.isArray()) {
            error(where, QStringLiteral("\"%1\" must be an array").arg(key));
            return {};
        }
        return v.toArray();
    }

    QJsonObject object(const QJsonValue &v, const QString &where)
    {
        // A non-object yields an empty object, so the reads that follow on it also report each
        // required key as missing.
        if (!v.isObject()) {
            error(where, QStringLiteral("must be an object"));
            return {};
        }
        return v.toObject();
    }

    CatalogLocation location(const QJsonObject &o, const QString &where)
    {
        // location is always required. A location that is present but not an object reports that,
        // and then reports both province and city as missing.
        if (!o.contains(QStringLiteral("location"))) {
            error(where, QStringLiteral("\"location\" is missing"));
            return {};
        }
        const QString at = where + QStringLiteral(".location");
        const QJsonObject l = object(o.value(QStringLiteral("location")), at);
        return {text(l, at, QStringLiteral("province")), text(l, at, QStringLiteral("city"))};
    }

    QDate date(const QJsonObject &o, const QString &where, const QString &key)
    {
        // The regex demands zero-padded fields and the parse rejects impossible days, so
        // "2026-2-1" and "2026-02-30" both fail. An empty or absent string gives an invalid QDate,
        // which text has already reported.
        const QString s = text(o, where, key);
        static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
        if (!s.isEmpty() && (!d.isValid() || !shape.match(s).hasMatch()))
            error(where, QStringLiteral("\"%1\" must be a date such as \"2026-10-01\", not \"%2\"").arg(key, s));
        return d;
    }

private:
    QStringList *m_errors;
};

// "items[3] (id 612345678901)": where an item is, for messages.
QString itemPlace(const QString &where, const QString &id)
{
    // Before an item's id is known, or when the id is empty, messages carry only the array
    // position.
    return id.isEmpty() ? where : QStringLiteral("%1 (id %2)").arg(where, id);
}

std::optional<CatalogShopListing::Layout> layoutNamed(const QString &name)
{
    // Maps a name back to its layout by comparing it with layoutName, so the two mappings stay in
    // step; an unknown name gives nullopt.
    for (auto layout : {CatalogShopListing::Layout::Grid, CatalogShopListing::Layout::List,
                        CatalogShopListing::Layout::Items}) {
        if (CatalogShopListing::layoutName(layout) == name)
            return layout;
    }
    return std::nullopt;
}

CatalogShopListing readListing(Reader &r, const QJsonObject &shop, const QString &where)
{
    using Style = CatalogShopListing::Style;
    using Layout = CatalogShopListing::Layout;
    CatalogShopListing listing;
    // A shop without "list" keeps the listing exactly as default-constructed.
    if (!shop.contains(QStringLiteral("list")))
        return listing;
    const QString at = where + QStringLiteral(".list");
    const QJsonObject o = r.object(shop.value(QStringLiteral("list")), at);
    // Once list is given, style is required. An unknown style is reported, and listing.style keeps
    // its constructed value.
    const QString style = r.text(o, at, QStringLiteral("style"));
    bool known = false;
    for (auto s : {Style::None, Style::Grid, Style::List, Style::Async, Style::Captcha}) {
        if (CatalogShopListing::styleName(s) == style) {
            listing.style = s;
            known = true;
        }
    }
    if (!style.isEmpty() && !known)
        r.error(at, QStringLiteral("\"style\" must be grid, list, async, captcha or none, not \"%1\"").arg(style));
    // When the style is none, nothing else in list is read, so a stray pageSize or layout is
    // neither used nor checked.
    if (listing.style == Style::None)
        return listing;

    listing.pageSize = r.count(o, at, QStringLiteral("pageSize"));
    // pageSize is required for every other style and must lie in 1..1000. The range check runs
    // only for a numeric value, since count has already reported every other shape.
    if (o.value(QStringLiteral("pageSize")).isDouble() && (listing.pageSize < 1 || listing.pageSize > 1000))
        r.error(at, QStringLiteral("\"pageSize\" must be from 1 to 1000"));
    // Each style picks a default layout: grid gives Grid, list and async give List, and captcha
    // gives Items. The None case cannot be reached after the early return.
    switch (listing.style) {
    case Style::Grid: listing.layout = Layout::Grid; break;
    case Style::List:
    case Style::Async: listing.layout = Layout::List; break;
    case Style::Captcha:
    case Style::None: listing.layout = Layout::Items; break;
    }
    const auto layout = [&](const QString &key) -> std::optional<Layout> {
        const QString name = r.text(o, at, key, false);
        if (name.isEmpty())
            return std::nullopt;
        const auto found = layoutNamed(name);
        if (!found)
            r.error(at, QStringLiteral("\"%1\" must be grid, list or items, not \"%2\"").arg(key, name));
        return found;
    };
    // An explicit layout overrides the default; a bad name is reported and the default stays.
    // evenLayout stays nullopt when its key is absent.
    listing.layout = layout(QStringLiteral("layout")).value_or(listing.layout);
    listing.evenLayout = layout(QStringLiteral("evenPageLayout"));
    // The asynchronous list is the list layout, written into a script.
    if (listing.style == Style::Async
        && (listing.layout != Layout::List || listing.evenLayout.value_or(Layout::List) != Layout::List))
        r.error(at, QStringLiteral("an async list is in layout list"));
    const QJsonValue repeat = o.value(QStringLiteral("repeatFirstItem"));
    if (!repeat.isUndefined() && !repeat.isBool())
        r.error(at, QStringLiteral("\"repeatFirstItem\" must be true or false"));
    // repeatFirstItem defaults to false; a non-boolean value is reported and also read as false.
    listing.repeatFirstItem = repeat.toBool(false);
    return listing;
}

CatalogShop readShop(Reader &r, const QJsonObject &o, const QString &at)
{
    CatalogShop shop;
    shop.raw = o;
    shop.id = r.digits(o, at, QStringLiteral("id"));
    shop.nick = r.text(o, at, QStringLiteral("nick"));
    shop.name = r.text(o, at, QStringLiteral("name"));
    // mall is optional and is false unless true is written.
    const QJsonValue mall = o.value(QStringLiteral("mall"));
    if (!mall.isUndefined() && !mall.isBool())
        r.error(at, QStringLiteral("\"mall\" must be true or false"));
    shop.mall = mall.toBool(false);
    shop.location = r.location(o, at);
    QSet<QString> seen;
    // categories is required but may be empty. Each category needs an id and a name, and parent is
    // read only when its key is present.
    const QJsonArray categories = r.array(o, at, QStringLiteral("categories"));
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const QString cat = at + QStringLiteral(".categories[%1]").arg(i);
        const QJsonObject c = r.object(categories[i], cat);
        CatalogShopCategory category{r.digits(c, cat, QStringLiteral("id")), r.text(c, cat, QStringLiteral("name")), {}};
        if (c.contains(QStringLiteral("parent")))
            category.parent = r.digits(c, cat, QStringLiteral("parent"));
        // A duplicate category id is reported, and the category is still added.
        if (seen.contains(category.id))
            r.error(cat, QStringLiteral("category id %1 appears twice").arg(category.id));
        seen.insert(category.id);
        shop.categories.append(category);
    }
    // A parent is a top-level category of the same shop.
    for (const CatalogShopCategory &category : shop.categories) {
        if (category.parent.isEmpty())
            continue;
        // This check runs after all categories are read, so a parent may be listed after its
        // child. Only two levels exist: a parent that itself has a parent is refused, just like an
        // unknown one.
        const auto parent = std::find_if(shop.categories.cbegin(), shop.categories.cend(),
                                         [&category](const CatalogShopCategory &c) { return c.id == category.parent; });
        if (parent == shop.categories.cend() || !parent->parent.isEmpty())
            r.error(at, QStringLiteral("category %1 has no top-level parent %2").arg(category.id, category.parent));
    }
    shop.listing = readListing(r, o, at);
    return shop;
}

// The ids of the shop's own categories the item is listed under.
QStringList readShopCategoryIds(Reader &r, const QJsonObject &o, const QString &at)
{
    QStringList ids;
    // Optional; non-string entries are reported and skipped. Whether each id belongs to the item's
    // shop is checked later in fromJson, once the shop is known.
    for (const QJsonValue &v : r.array(o, at, QStringLiteral("shopCategories"), false)) {
        if (!v.isString())
            r.error(at, QStringLiteral("\"shopCategories\" must hold category ids as strings"));
        else
            ids.append(v.toString());
    }
    return ids;
}

QStringList readPictures(Reader &r, const QJsonObject &o, const QString &at)
{
    QStringList names;
    const QJsonArray pictures = r.array(o, at, QStringLiteral("pictures"));
    // Required, with 1 to MaxPictures names. The size check applies only when the value is an
    // array, since array has already reported other shapes. Names that fail isPictureName are
    // reported and left out of the result.
    if (o.value(QStringLiteral("pictures")).isArray() && (pictures.isEmpty() || pictures.size() > Catalog::MaxPictures))
        r.error(at, QStringLiteral("\"pictures\" must hold 1 to %1 names").arg(Catalog::MaxPictures));
    for (const QJsonValue &v : pictures) {
        if (!Catalog::isPictureName(v.toString()))
            r.error(at, QStringLiteral("picture \"%1\" is not a name like \"abc_1.jpg\"").arg(v.toString()));
        else
            names.append(v.toString());
    }
    return names;
}

// The category properties; "货号" is typed in unless the entry says otherwise.
QList<CatalogProp> readProps(Reader &r, const QJsonObject &o, const QString &at)
{
    QList<CatalogProp> result;
    const QJsonArray props = r.array(o, at, QStringLiteral("props"), false);
    for (qsizetype i = 0; i < props.size(); ++i) {
        const QString p = at + QStringLiteral(".props[%1]").arg(i);
        const QJsonObject po = r.object(props[i], p);
        CatalogProp prop{r.digits(po, p, QStringLiteral("pid")), r.text(po, p, QStringLiteral("name")),
                         r.digits(po, p, QStringLiteral("vid")), r.text(po, p, QStringLiteral("value"))};
        const QJsonValue input = po.value(QStringLiteral("input"));
        if (!input.isUndefined() && !input.isBool())
            r.error(p, QStringLiteral("\"input\" must be true or false"));
        // input defaults to true only for the article-number property name; an explicit boolean
        // overrides that default either way.
        prop.input = input.toBool(prop.name == QStringLiteral("货号"));
        result.append(prop);
    }
    return result;
}

// One SKU property with its values; each "pid:vid" it offers goes into
// skuPairs, for the SKU keys to be checked against.
CatalogSkuProp readSkuProp(Reader &r, const QJsonObject &po, const QString &p, QSet<QString> &skuPairs)
{
    CatalogSkuProp prop;
    prop.pid = r.digits(po, p, QStringLiteral("pid"));
    prop.name = r.text(po, p, QStringLiteral("name"));
    const QJsonArray values = r.array(po, p, QStringLiteral("values"));
    // values must hold at least one entry. A value's picture is optional, but when set it must be
    // a valid picture name.
    if (po.value(QStringLiteral("values")).isArray() && values.isEmpty())
        r.error(p, QStringLiteral("\"values\" is empty"));
    for (qsizetype j = 0; j < values.size(); ++j) {
        const QString vp = p + QStringLiteral(".values[%1]").arg(j);
        const QJsonObject vo = r.object(values[j], vp);
        CatalogSkuValue value{r.digits(vo, vp, QStringLiteral("vid")), r.text(vo, vp, QStringLiteral("name")),
                              r.text(vo, vp, QStringLiteral("picture"), false)};
        if (!value.picture.isEmpty() && !Catalog::isPictureName(value.picture))
            r.error(vp, QStringLiteral("picture \"%1\" is not a name like \"abc_1.jpg\"").arg(value.picture));
        // Each value's pid:vid is recorded even when that value had errors.
        skuPairs.insert(prop.pid + QLatin1Char(':') + value.vid);
        prop.values.append(value);
    }
    return prop;
}

QList<CatalogSkuProp> readSkuProps(Reader &r, const QJsonObject &o, const QString &at, QSet<QString> &skuPairs)
{
    QList<CatalogSkuProp> result;
    const QJsonArray skuProps = r.array(o, at, QStringLiteral("skuProps"), false);
    for (qsizetype i = 0; i < skuProps.size(); ++i) {
        const QString p = at + QStringLiteral(".skuProps[%1]").arg(i);
        result.append(readSkuProp(r, r.object(skuProps[i], p), p, skuPairs));
    }
    return result;
}

// The SKUs: each key names one offered value of every SKU property, and no
// key repeats.
QList<CatalogSku> readSkus(Reader &r, const QJsonObject &o, const QString &at, qsizetype skuPropCount,
                           const QSet<QString> &skuPairs)
{
    QList<CatalogSku> result;
    const QJsonArray skus = r.array(o, at, QStringLiteral("skus"), false);
    QSet<QString> keys;
    for (qsizetype i = 0; i < skus.size(); ++i) {
        const QString p = at + QStringLiteral(".skus[%1]").arg(i);
        const QJsonObject so = r.object(skus[i], p);
        CatalogSku sku{r.text(so, p, QStringLiteral("key")), r.price(so, p, QStringLiteral("price")),
                       r.count(so, p, QStringLiteral("quantity"))};
        // For example, with two SKU properties the key "1627207:28341;20509:28315" splits into two
        // parts, and each part must be a recorded pid:vid. A key with only one part, or one naming
        // a value that is not offered, is reported.
        const QStringList pairs = sku.key.split(QLatin1Char(';'));
        if (!sku.key.isEmpty() && pairs.size() != skuPropCount)
            r.error(p, QStringLiteral("key \"%1\" must name one value of each of the %2 SKU properties")
                           .arg(sku.key).arg(skuPropCount));
        for (const QString &pair : pairs) {
            if (!sku.key.isEmpty() && !skuPairs.contains(pair))
                r.error(p, QStringLiteral("key part \"%1\" is not a pid:vid of skuProps").arg(pair));
        }
        // Duplicate keys are reported, and each SKU is still kept.
        if (keys.contains(sku.key))
            r.error(p, QStringLiteral("key \"%1\" appears twice").arg(sku.key));
        keys.insert(sku.key);
        result.append(sku);
    }
    return result;
}

CatalogFood readFood(Reader &r, const QJsonObject &o, const QString &at)
{
    const QString p = at + QStringLiteral(".food");
    // food is read only when the item contains it; a non-object value makes every required field
    // report as missing.
    const QJsonObject fo = r.object(o.value(QStringLiteral("food")), p);
    CatalogFood food;
    // producer, address, license, shelfLife and both dates are required; the remaining fields are
    // optional.
    food.producer = r.text(fo, p, QStringLiteral("producer"));
    food.address = r.text(fo, p, QStringLiteral("address"));
    food.license = r.text(fo, p, QStringLiteral("license"));
    food.shelfLife = r.text(fo, p, QStringLiteral("shelfLife"));
    food.productionDate = r.date(fo, p, QStringLiteral("productionDate"));
    food.expiryDate = r.date(fo, p, QStringLiteral("expiryDate"));
    food.contact = r.text(fo, p, QStringLiteral("contact"), false);
    food.designCode = r.text(fo, p, QStringLiteral("designCode"), false);
    food.additive = r.text(fo, p, QStringLiteral("additive"), false);
    food.mix = r.text(fo, p, QStringLiteral("mix"), false);
    food.storage = r.text(fo, p, QStringLiteral("storage"), false);
    food.supplier = r.text(fo, p, QStringLiteral("supplier"), false);
    // Checked only when both dates parsed; an expiry on the production day itself is allowed.
    if (food.productionDate.isValid() && food.expiryDate.isValid() && food.expiryDate < food.productionDate)
        r.error(p, QStringLiteral("\"expiryDate\" lies before \"productionDate\""));
    return food;
}

CatalogItem readItem(Reader &r, const QJsonObject &o, const QString &where)
{
    CatalogItem item;
    item.raw = o;
    // The id is read first so later messages can name it; errors about the id itself carry only
    // the position.
    item.id = r.digits(o, where, QStringLiteral("id"));
    const QString at = itemPlace(where, item.id);
    item.shop = r.text(o, at, QStringLiteral("shop"));
    item.title = r.text(o, at, QStringLiteral("title"));
    item.subtitle = r.text(o, at, QStringLiteral("subtitle"), false);
    item.price = r.price(o, at, QStringLiteral("price"));
    item.promoPrice = r.price(o, at, QStringLiteral("promoPrice"), false);
    item.stock = r.count(o, at, QStringLiteral("stock"));
    item.sold = r.count(o, at, QStringLiteral("sold"), false);
    item.location = r.location(o, at);
    item.cid = r.digits(o, at, QStringLiteral("cid"));
    item.description = r.text(o, at, QStringLiteral("description"));
    item.postage = r.price(o, at, QStringLiteral("postage"), false);
    const QJsonValue listTitle = o.value(QStringLiteral("listTitle"));
    if (!listTitle.isUndefined() && !listTitle.isBool())
        r.error(at, QStringLiteral("\"listTitle\" must be true or false"));
    // listTitle defaults to true; a non-boolean value is reported and read as true.
    item.listTitle = listTitle.toBool(true);

    item.shopCategories = readShopCategoryIds(r, o, at);
    item.pictures = readPictures(r, o, at);
    item.props = readProps(r, o, at);
    QSet<QString> skuPairs;  // "pid:vid" that SKU keys may use
    item.skuProps = readSkuProps(r, o, at, skuPairs);
    // SKU properties must be read before the SKUs, because they fill skuPairs and give the number
    // of parts each key must have.
    item.skus = readSkus(r, o, at, item.skuProps.size(), skuPairs);
    // food stays empty unless the key is present.
    if (o.contains(QStringLiteral("food")))
        item.food = readFood(r, o, at);
    return item;
}

qint64 cents(const QString &price)
{
    const qsizetype dot = price.indexOf(QLatin1Char('.'));
    // No checks are made here: callers pass only prices that passed priceFormat, so there is
    // always a dot followed by two digits. "12.50" gives 1250.
    return price.left(dot).toLongLong() * 100 + price.mid(dot + 1).toLongLong();
}

QString priceText(qint64 cents)
{
    // 1250 gives "12.50" and 7 gives "0.07".
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// The items of a generated shop as catalog entries, read like written
// ones; none when the pattern has a mistake, which is reported once
// rather than once per item.
QList<QJsonObject> generatedItems(Reader &r, const QJsonObject &entry, const CatalogShop &shop, const QString &where)
{
    // Records the error count, so a problem found anywhere in this pattern stops item generation.
    const qsizetype errorsBefore = r.errorCount();
    const QString at = where + QStringLiteral(".generate");
    if (!entry.contains(QStringLiteral("generate"))) {
        r.error(where, QStringLiteral("\"generate\" is missing"));
        return {};
    }
    const QJsonObject g = r.object(entry.value(QStringLiteral("generate")), at);
    const int count = r.count(g, at, QStringLiteral("count"));
    // count must be 1..MaxGeneratedItems; other shapes were already reported by count.
    if (g.value(QStringLiteral("count")).isDouble() && (count < 1 || count > Catalog::MaxGeneratedItems))
        r.error(at, QStringLiteral("\"count\" must be from 1 to %1").arg(Catalog::MaxGeneratedItems));
    const QString firstId = r.digits(g, at, QStringLiteral("firstId"));
    bool idOk = false;
    const quint64 first = firstId.toULongLong(&idOk);
    // The last id, firstId + count - 1, must fit in 64 bits. A 20-digit string beyond that range
    // fails toULongLong and is reported the same way.
    if (!firstId.isEmpty() && (!idOk || first > std::numeric_limits<quint64>::max() - quint64(count)))
        r.error(at, QStringLiteral("\"firstId\" %1 is too large").arg(firstId));
    const QString title = r.text(g, at, QStringLiteral("title"));
    const QString description = r.text(g, at, QStringLiteral("description"));
    const QString cid = r.digits(g, at, QStringLiteral("cid"));
    const int stock = r.count(g, at, QStringLiteral("stock"));
    const int sold = r.count(g, at, QStringLiteral("sold"), false);

    const QString priceAt = at + QStringLiteral(".price");
    // Without price, the reads below run on an empty object and also report "first" as missing.
    const QJsonObject price = g.contains(QStringLiteral("price")) ? r.object(g.value(QStringLiteral("price")), priceAt)
                                                                   : QJsonObject();
    if (!g.contains(QStringLiteral("price")))
        r.error(at, QStringLiteral("\"price\" is missing"));
    const QString firstPrice = r.price(price, priceAt, QStringLiteral("first"));
    const QString step = r.price(price, priceAt, QStringLiteral("step"), false);
    // cycle is optional; when it is 0 or absent, prices never wrap.
    const int cycle = r.count(price, priceAt, QStringLiteral("cycle"), false);

    QStringList pictures;
    const QJsonArray pictureNames = r.array(g, at, QStringLiteral("pictures"));
    if (g.value(QStringLiteral("pictures")).isArray() && pictureNames.isEmpty())
        r.error(at, QStringLiteral("\"pictures\" is empty"));
    for (const QJsonValue &v : pictureNames) {
        if (!Catalog::isPictureName(v.toString()))
            r.error(at, QStringLiteral("picture \"%1\" is not a name like \"abc_1.jpg\"").arg(v.toString()));
        // Bad names are reported; since any error ends generation, they never reach an item.
        pictures.append(v.toString());
    }
    if (shop.categories.isEmpty())
        r.error(where, QStringLiteral("a generated shop needs at least one category"));
    // From here on, every value has passed its checks: pictures and categories are non-empty and
    // count is at least 1, so cents and the modulo operations below have valid input.
    if (r.errorCount() > errorsBefore)
        return {};

    const qint64 firstCents = cents(firstPrice);
    const qint64 stepCents = step.isEmpty() ? 0 : cents(step);
    // The largest step count sets the top price: with count 10 and cycle 3 it is 2, and without a
    // cycle it is 9.
    const qint64 mostSteps = (cycle > 0 ? qMin(cycle, count) : count) - 1;
    // For example, first 999999999.00, step 1.00 and count 2 reach 100000000000 cents, past the
    // limit of 99999999999, so the whole pattern is refused.
    if (firstCents + stepCents * mostSteps > cents(QStringLiteral("999999999.99"))) {
        r.error(priceAt, QStringLiteral("the prices grow past 999999999.99"));
        return {};
    }
    const QJsonValue location = entry.value(QStringLiteral("location"));
    QList<QJsonObject> items;
    items.reserve(count);
    for (int n = 1; n <= count; ++n) {
        const QString number = QString::number(n);
        // Prices repeat every cycle items: first 10.00, step 1.50 and cycle 3 give 10.00, 11.50,
        // 13.00, then 10.00 again.
        const qint64 steps = cycle > 0 ? (n - 1) % cycle : n - 1;
        // Each entry is built in catalog form and later read by readItem like a hand-written one.
        // Ids count up from firstId, {n} in the title and description becomes the one-based
        // number, categories and pictures are handed out round-robin, and location is copied from
        // the shop entry.
        QJsonObject item{
            {QStringLiteral("id"), QString::number(first + quint64(n - 1))},
            {QStringLiteral("shop"), shop.id},
            {QStringLiteral("title"), QString(title).replace(QStringLiteral("{n}"), number)},
            {QStringLiteral("price"), priceText(firstCents + stepCents * steps)},
            {QStringLiteral("stock"), stock},
            {QStringLiteral("location"), location},
            {QStringLiteral("cid"), cid},
            {QStringLiteral("shopCategories"), QJsonArray{shop.categories.at((n - 1) % shop.categories.size()).id}},
            {QStringLiteral("pictures"), QJsonArray{pictures.at((n - 1) % pictures.size())}},
            {QStringLiteral("description"), QString(description).replace(QStringLiteral("{n}"), number)},
        };
        // sold is added only when the pattern names it, so otherwise readItem sees it as absent.
        if (g.contains(QStringLiteral("sold")))
            item.insert(QStringLiteral("sold"), sold);
        items.append(item);
    }
    return items;
}

} // namespace

std::optional<Catalog> Catalog::fromJson(const QByteArray &json, QStringList *errors)
{
    QStringList found;
    Reader r(&found);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // Give a line number; an offset alone is no help in a long file.
        const QByteArray before = json.left(parseError.offset);
        const qsizetype line = before.count('\n') + 1;
        r.error(QStringLiteral("line %1").arg(line), QStringLiteral("not valid JSON: %1").arg(parseError.errorString()));
    } else if (!doc.isObject()) {
        r.error(QStringLiteral("catalog"), QStringLiteral("must be a JSON object with \"shops\" and \"items\""));
    }
    // Without a usable root nothing more can be read, so the load ends here. errors must not be
    // null, since it is written on every return.
    if (!r.ok()) {
        *errors = found;
        return std::nullopt;
    }

    Catalog catalog;
    const QJsonObject root = doc.object();
    const QString top = QStringLiteral("catalog");
    // shops and items are both required arrays; apps and generatedShops are optional.
    const QJsonArray shops = r.array(root, top, QStringLiteral("shops"));
    const QJsonArray items = r.array(root, top, QStringLiteral("items"));

    const auto addShop = [&](const CatalogShop &shop, const QString &at) {
        if (catalog.m_shopIndex.contains(shop.id))
            r.error(at, QStringLiteral("shop id %1 appears twice").arg(shop.id));
        // Each index maps an id to its position in the list, so the position is taken before
        // appending.
        catalog.m_shopIndex.insert(shop.id, catalog.m_shops.size());
        catalog.m_shops.append(shop);
    };
    const auto addItem = [&](const CatalogItem &item, const QString &at) {
        if (catalog.m_itemIndex.contains(item.id))
            r.error(at, QStringLiteral("item id appears twice"));
        // The owner can be found because every shop is added before any item. An empty shop name
        // was already reported by text, so only a non-empty unknown name is reported here.
        const CatalogShop *owner = catalog.shop(item.shop);
        if (!item.shop.isEmpty() && !owner) {
            r.error(at, QStringLiteral("shop \"%1\" is not among the shops").arg(item.shop));
        } else if (owner) {
            // Each of the item's shop categories must belong to its own shop, whether as a
            // top-level category or a child.
            for (const QString &category : std::as_const(item.shopCategories)) {
                bool known = false;
                for (const CatalogShopCategory &c : owner->categories)
                    known = known || c.id == category;
                if (!known)
                    r.error(at, QStringLiteral("shop category \"%1\" is not a category of shop %2").arg(category, owner->id));
            }
        }
        catalog.m_itemIndex.insert(item.id, catalog.m_items.size());
        catalog.m_items.append(item);
    };

    for (qsizetype i = 0; i < shops.size(); ++i) {
        const QString at = QStringLiteral("shops[%1]").arg(i);
        addShop(readShop(r, r.object(shops[i], at), at), at);
    }
    // An empty shops array is an error; an absent or wrongly typed one was already reported by
    // array.
    if (shops.isEmpty() && root.value(QStringLiteral("shops")).isArray())
        r.error(top, QStringLiteral("\"shops\" is empty"));

    // Generated shops come after the written ones, their items after the
    // written items, so adding them moves nothing that was there before.
    QList<QPair<QString, QList<QJsonObject>>> generated;
    const QJsonArray generators = r.array(root, top, QStringLiteral("generatedShops"), false);
    for (qsizetype i = 0; i < generators.size(); ++i) {
        const QString at = QStringLiteral("generatedShops[%1]").arg(i);
        const qsizetype errorsBefore = r.errorCount();
        const QJsonObject entry = r.object(generators[i], at);
        // A generated shop is read like a written one and added at once, so later entries and all
        // items can find it.
        const CatalogShop shop = readShop(r, entry, at);
        addShop(shop, at);
        QList<QJsonObject> entries = generatedItems(r, entry, shop, at);
        // Items of a shop with a mistake would each repeat it.
        if (r.errorCount() > errorsBefore)
            entries.clear();
        // Entries are held back here, so generated items are added only after every written item.
        generated.append({at, entries});
    }

    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString where = QStringLiteral("items[%1]").arg(i);
        // Items are checked against the full shop list, generated shops included.
        const CatalogItem item = readItem(r, r.object(items[i], where), where);
        addItem(item, itemPlace(where, item.id));
    }
    for (const auto &[at, entries] : std::as_const(generated)) {
        for (qsizetype n = 0; n < entries.size(); ++n) {
            // A generated item's place reads like "generatedShops[0] item 4", with the id added
            // once it is known.
            const QString where = at + QStringLiteral(" item %1").arg(n + 1);
            const CatalogItem item = readItem(r, entries.at(n), where);
            addItem(item, itemPlace(where, item.id));
        }
    }

    // The app pairs are optional: a catalog without them has a gateway that
    // turns every key away.
    const QJsonArray apps = r.array(root, top, QStringLiteral("apps"), false);
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const QString at = QStringLiteral("apps[%1]").arg(i);
        const QJsonObject o = r.object(apps[i], at);
        // key must be a digit string and secret a required text. A repeated key is reported, and
        // app() would return the first one.
        CatalogApp app{r.digits(o, at, QStringLiteral("key")), r.text(o, at, QStringLiteral("secret"))};
        if (catalog.app(app.key))
            r.error(at, QStringLiteral("app key %1 appears twice").arg(app.key));
        catalog.m_apps.append(app);
    }

    if (!r.ok()) {
        *errors = found;
        return std::nullopt;
    }
    // On success the caller's error list is emptied, so no messages from an earlier load remain.
    errors->clear();
    return catalog;
}

std::optional<Catalog> Catalog::load(const QString &path, QStringList *errors)
{
    QFile file(path);
    // A file that cannot be opened yields a single message naming the path and the reason.
    if (!file.open(QIODevice::ReadOnly)) {
        *errors = {QStringLiteral("%1: cannot read: %2").arg(path, file.errorString())};
        return std::nullopt;
    }
    auto catalog = fromJson(file.readAll(), errors);
    if (!catalog) {
        // Each message is prefixed with the path, such as "catalog.json: items[2] (id 61):
        // \"price\" is missing".
        for (QString &line : *errors)
            line = path + QStringLiteral(": ") + line;
    }
    return catalog;
}

const CatalogShop *Catalog::shop(const QString &id) const
{
    const auto it = m_shopIndex.constFind(id);
    // Returns null for an unknown id; otherwise a pointer into the catalog's own shop list.
    return it == m_shopIndex.constEnd() ? nullptr : &m_shops[*it];
}

qsizetype Catalog::shopIndex(const QString &id) const
{
    // Returns -1 for an unknown id; otherwise the position in the order the shops were added.
    return m_shopIndex.value(id, -1);
}

const CatalogItem *Catalog::item(const QString &id) const
{
    const auto it = m_itemIndex.constFind(id);
    return it == m_itemIndex.constEnd() ? nullptr : &m_items[*it];
}

const CatalogApp *Catalog::app(const QString &key) const
{
    // A linear scan; when keys repeat, the first app in the file wins.
    for (const CatalogApp &app : m_apps) {
        if (app.key == key)
            return &app;
    }
    return nullptr;
}

QList<const CatalogItem *> Catalog::itemsOfShop(const QString &shopId) const
{
    QList<const CatalogItem *> result;
    // Scans every item and keeps catalog order: written items first, then generated ones.
    for (const CatalogItem &item : m_items) {
        if (item.shop == shopId)
            result.append(&item);
    }
    return result;
}

QString Catalog::description(const CatalogItem &item, const QString &pictureBase)
{
    // Replaces every {img} with the picture base; only the local copy is edited, so the stored
    // description stays unchanged.
    QString html = item.description;
    return html.replace(QStringLiteral("{img}"), pictureBase);
}

QString Catalog::description(const CatalogItem &item, const QString &pictureBase, const QString &otherPictureBase,
                             const QString &marketBase)
{
    // The three placeholders are replaced in turn: {img} first, then {otherimg}, then {market}.
    return description(item, pictureBase)
        .replace(QStringLiteral("{otherimg}"), otherPictureBase)
        .replace(QStringLiteral("{market}"), marketBase);
}

QString CatalogShopListing::styleName(Style style)
{
    switch (style) {
    case Style::None: return QStringLiteral("none");
    case Style::Grid: return QStringLiteral("grid");
    case Style::List: return QStringLiteral("list");
    case Style::Async: return QStringLiteral("async");
    case Style::Captcha: return QStringLiteral("captcha");
    }
    return QString();
}

QString CatalogShopListing::layoutName(Layout layout)
{
    switch (layout) {
    case Layout::Grid: return QStringLiteral("grid");
    case Layout::List: return QStringLiteral("list");
    case Layout::Items: return QStringLiteral("items");
    }
    return QString();
}

bool Catalog::isPictureName(const QString &name)
{
    // A name of letters, digits, underscores or hyphens, then a lower-case jpg, png or gif
    // extension: "abc_1.jpg" passes, while "a.JPG" and "a b.jpg" do not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]+\\.(jpg|png|gif)$"));
    return re.match(name).hasMatch();
}
