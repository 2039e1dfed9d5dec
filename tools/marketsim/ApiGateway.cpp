/*
 * Serves the simulated open-platform item lookup over HTTP. handle merges the query and any POST
 * body into one parameter list, checks method, app key, signature, timestamp, version, format and
 * arguments in a fixed order, and answers with either the platform's error XML or the item XML
 * from itemXml. A Selection parsed from the comma-separated fields decides which elements go out.
 * Small builders append basics, listing terms, location, properties, description, pictures, SKUs
 * and food data to one string, in that order. Every answer, error or not, carries HTTP status 200
 * and UTF-8 XML, and the clock can be replaced to make the timestamp check repeatable.
 */
#include "ApiGateway.h"

#include "Catalog.h"
#include "ItemPages.h"
#include "Router.h"
#include "SimHosts.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace {

// Every answer, errors included, is declared as UTF-8 XML; the bytes come from QString::toUtf8, so
// the declared charset and the body agree.
const QByteArray XmlType = "text/xml;charset=UTF-8";
const QString XmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");

QString escaped(const QString &text)
{
    // Qt's HTML escaping turns <, >, & and double quotes into entities, so a catalog title
    // containing & or < cannot break the XML markup it is placed in.
    return text.toHtmlEscaped();
}

QString element(const QString &name, const QString &value)
{
    // Writes <name>value</name> with the value escaped. The element is written even when the value
    // is empty, unlike ItemElements::add, which skips empty values.
    return QLatin1Char('<') + name + QLatin1Char('>') + escaped(value) + QLatin1String("</") + name
        + QLatin1Char('>');
}

// Markup that is already XML goes in as it is.
QString wrap(const QString &name, const QString &innerXml)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + innerXml + QLatin1String("</") + name + QLatin1Char('>');
}

// The four parts of an error response: the numeric code and message, plus the sub code and sub
// message, which errorXml writes only when the sub code is set.
struct Failure {
    int code;
    QString message;
    QString subCode;
    QString subMessage;
};

// Errors go out with HTTP 200, so only the error_response body tells a client that the call
// failed; the status alone shows nothing.
HttpResponse failure(const Failure &f)
{
    return HttpResponse::make(200, XmlType, ApiGateway::errorXml(f.code, f.message, f.subCode, f.subMessage));
}

Failure missingArgument(const QString &name)
{
    // Every missing business argument shares code 40, and only the sub code and message name the
    // field. For example, missingArgument("fields") gives the sub code
    // isv.missing-parameter:fields.
    return {40, QStringLiteral("Missing Required Arguments"), QStringLiteral("isv.missing-parameter:") + name,
            QStringLiteral("缺少必选参数:") + name};
}

// Which parts of a list element were asked for: "item_img" alone asks for
// all of them, "item_img.url" for the url only.
struct Selection {
    QSet<QString> fields;                 // top-level names
    QHash<QString, QSet<QString>> parts;  // list name -> sub-element names
    // has looks only at whole top-level names; a dotted request such as "location.city" does not
    // make has("location") true.
    bool has(const QString &name) const { return fields.contains(name); }
    // True when the whole list was named or this part was. With fields "item_img.url",
    // wants("item_img","url") is true and wants("item_img","id") is false; with plain "item_img"
    // both are true.
    bool wants(const QString &list, const QString &part) const
    {
        const auto it = parts.constFind(list);
        return fields.contains(list) || (it != parts.constEnd() && it->contains(part));
    }
    // Whether any part of the list is wanted at all, so a builder can leave out the whole wrapper.
    bool any(const QString &list) const { return fields.contains(list) || parts.contains(list); }
};

// Splits each field at its first dot only. " sku.price " trims to "sku.price" and lands in
// parts["sku"], while "a.b.c" gives parts["a"] the name "b.c". Empty entries from stray commas are
// skipped, and duplicates collapse in the sets.
Selection select(const QStringList &fields)
{
    Selection s;
    for (const QString &raw : fields) {
        const QString field = raw.trimmed();
        if (field.isEmpty())
            continue;
        const qsizetype dot = field.indexOf(QLatin1Char('.'));
        if (dot < 0)
            s.fields.insert(field);
        else
            s.parts[field.left(dot)].insert(field.mid(dot + 1));
    }
    return s;
}

// An optional text of the catalog entry, string or number alike.
QString rawText(const CatalogItem &item, const char *key)
{
    // Reads from the entry's raw JSON, so keys the catalog reader never checks can still reach the
    // XML. A number prints with up to 15 significant digits, so 12.5 gives "12.5" and 3 gives "3".
    // Booleans, arrays, objects and absent keys give an empty string, which add then leaves out.
    const QJsonValue v = item.raw.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return QString();
}

// An optional yes/no of the catalog entry as the platform writes it; true,
// false and the texts "true" and "false" are accepted.
QString rawFlag(const CatalogItem &item, const char *key, bool fallback)
{
    const QJsonValue v = item.raw.value(QLatin1String(key));
    // Any other value, such as "yes" or 1, keeps the fallback. The result is never empty, so a
    // requested flag is always written.
    bool flag = fallback;
    if (v.isBool())
        flag = v.toBool();
    else if (v.isString() && (v.toString() == QLatin1String("true") || v.toString() == QLatin1String("false")))
        flag = v.toString() == QLatin1String("true");
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// Postage in cents, so fees add up exactly; -1 when there is none.
qint64 cents(const QString &price)
{
    // For example, "12.50" has its dot at 2, so the whole part 12 and the fraction 50 give 1250.
    // An empty string, a string without a dot, or one that starts with the dot gives -1, which
    // callers treat as no postage.
    const qsizetype dot = price.indexOf(QLatin1Char('.'));
    bool okWhole = false, okPart = false;
    const qint64 whole = price.left(dot).toLongLong(&okWhole);
    const qint64 part = price.mid(dot + 1).toLongLong(&okPart);
    return dot > 0 && okWhole && okPart ? whole * 100 + part : -1;
}

QString priceText(qint64 cents)
{
    // Turns cents back into yuan with two decimals: 1800 gives "18.00" and 5 gives "0.05".
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString pictureUrl(const QString &base, const QString &name)
{
    return base + QStringLiteral("/img/") + name;
}

} // namespace

// The default clock is the current local time. Timestamps parsed in handle are local as well, so
// the two compare without a time-zone shift.
ApiGateway::ApiGateway(const Catalog &catalog)
    : m_catalog(catalog), m_clock([] { return QDateTime::currentDateTime(); })
{
}

void ApiGateway::install(Router &router)
{
    // Registers handle for exactly this path on the API gateway host role. The lambda captures
    // this, so the gateway must outlive any use of the router.
    router.addExact(HostRole::ApiGateway, QString::fromLatin1(Path),
                    [this](const HttpRequest &request) { return handle(request); });
}

void ApiGateway::setClock(Clock clock)
{
    // Replaces the time source for the timestamp tolerance check; a fixed clock makes the
    // too-early and too-late answers repeatable.
    m_clock = std::move(clock);
}

ApiGateway::Parameters ApiGateway::decodeForm(const QByteArray &encoded)
{
    Parameters result;
    QSet<QString> seen;
    // For example, "a=1&a=2&&b&c=x+y%2B" gives a=1, b with an empty value, and c="x y+". The
    // second a is dropped and the empty pair is skipped. "+" becomes a space before percent
    // decoding, so an encoded %2B stays a plus.
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QString decodedName = QUrl::fromPercentEncoding(name);
        // A name that decodes to nothing is dropped. The seen set keeps the first occurrence of
        // each name, so in handle a query parameter wins over a body parameter with the same name.
        if (decodedName.isEmpty() || seen.contains(decodedName))
            continue;
        seen.insert(decodedName);
        result.append({decodedName, QUrl::fromPercentEncoding(value)});
    }
    return result;
}

QString ApiGateway::sign(const Parameters &parameters, const QString &secret)
{
    Parameters sorted;
    for (const auto &p : parameters) {
        // The sign parameter itself never becomes part of the signed text.
        if (p.first != QLatin1String("sign"))
            sorted.append(p);
    }
    // Sorts by name in QString's code-unit order. The stable sort would keep input order for equal
    // names, though decodeForm never leaves any.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // For example, secret S with parameters b=2 and a=1 gives the text "Sa1b2S", whose MD5 is
    // returned as upper-case hex.
    QByteArray text = secret.toUtf8();
    for (const auto &[name, value] : sorted)
        text += name.toUtf8() + value.toUtf8();
    text += secret.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()).toUpper();
}

QByteArray ApiGateway::errorXml(int code, const QString &message, const QString &subCode, const QString &subMessage)
{
    // The body is the XML declaration followed by error_response with code and msg; sub_code and
    // sub_msg follow only when a sub code is given.
    QString xml = XmlDeclaration + QStringLiteral("<error_response>") + element(QStringLiteral("code"), QString::number(code))
        + element(QStringLiteral("msg"), message);
    if (!subCode.isEmpty())
        xml += element(QStringLiteral("sub_code"), subCode) + element(QStringLiteral("sub_msg"), subMessage);
    xml += QStringLiteral("</error_response>");
    return xml.toUtf8();
}

HttpResponse ApiGateway::handle(const HttpRequest &request) const
{
    // The form is the query, then the POST body, joined with "&". Because decodeForm keeps the
    // first of a repeated name, a query parameter overrides the same name in the body. A body sent
    // with any method other than POST is ignored.
    QByteArray form = request.query;
    if (request.method == "POST" && !request.body.isEmpty())
        form += (form.isEmpty() ? QByteArray() : QByteArray("&")) + request.body;
    const Parameters parameters = decodeForm(form);
    // A hash for quick lookups; the ordered parameter list is still what gets signed.
    QHash<QString, QString> value;
    for (const auto &[name, v] : parameters)
        value.insert(name, v);
    const auto given = [&value](const char *name) { return value.contains(QLatin1String(name)); };
    const auto text = [&value](const char *name) { return value.value(QLatin1String(name)); };

    // The checks run in a fixed order, and only the first failure is answered: method, app key,
    // sign method, signature, timestamp, version, format, then fields and num_iid. A request with
    // both a bad signature and a stale timestamp therefore gets code 25, not 31.
    if (!given("method"))
        return failure({21, QStringLiteral("Missing Method"), QStringLiteral("isv.missing-parameter:method"),
                        QStringLiteral("缺少方法名参数")});
    if (text("method") != QLatin1String(Method))
        return failure({22, QStringLiteral("Invalid Method"), QStringLiteral("isv.invalid-method"),
                        QStringLiteral("不存在的方法名")});
    // An app_key that is given but empty counts as missing (28), not as unknown (29).
    if (!given("app_key") || text("app_key").isEmpty())
        return failure({28, QStringLiteral("Missing App Key"), QStringLiteral("isv.missing-parameter:app_key"),
                        QStringLiteral("缺少AppKey参数")});
    const CatalogApp *app = m_catalog.app(text("app_key"));
    if (!app)
        return failure({29, QStringLiteral("Invalid App Key"), QStringLiteral("isv.appkey-not-exists"),
                        QStringLiteral("AppKey不存在")});
    // Like the platform, an absent sign method or format means the default.
    if (given("sign_method") && text("sign_method") != QLatin1String("md5"))
        return failure({41, QStringLiteral("Invalid Arguments"), QStringLiteral("isv.invalid-parameter:sign_method"),
                        QStringLiteral("不支持的签名方法")});
    if (!given("sign") || text("sign").isEmpty())
        return failure({24, QStringLiteral("Missing Signature"), QStringLiteral("isv.missing-parameter:sign"),
                        QStringLiteral("缺少签名参数")});
    // The comparison ignores case, so lower-case hex from a client is accepted. The signature
    // covers every decoded parameter, including ones the gateway never reads.
    if (text("sign").compare(sign(parameters, app->secret), Qt::CaseInsensitive) != 0)
        return failure({25, QStringLiteral("Invalid Signature"), QStringLiteral("isv.invalid-signature"),
                        QStringLiteral("签名无效")});

    if (!given("timestamp"))
        return failure({30, QStringLiteral("Missing Timestamp"), QStringLiteral("isv.missing-parameter:timestamp"),
                        QStringLiteral("缺少时间戳参数")});
    static const QRegularExpression stampShape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    // Both checks must pass. The regex demands exactly two digits per field and a single space,
    // and the parse rejects well-shaped but impossible times such as month 13.
    const QDateTime stamp = QDateTime::fromString(text("timestamp"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!stampShape.match(text("timestamp")).hasMatch() || !stamp.isValid())
        return failure({31, QStringLiteral("Invalid Timestamp"), QStringLiteral("isv.invalid-parameter:timestamp"),
                        QStringLiteral("时间戳格式错误")});
    // A stamp more than 600 seconds off the clock, in either direction, fails. A stamp exactly 600
    // seconds off still passes, because only a difference above the tolerance is refused.
    if (std::abs(stamp.secsTo(m_clock())) > TimestampToleranceSeconds)
        return failure({31, QStringLiteral("Invalid Timestamp"), QStringLiteral("isv.invalid-timestamp"),
                        QStringLiteral("非法的时间戳参数:与服务器时间相差超过10分钟")});

    if (!given("v"))
        return failure({32, QStringLiteral("Missing Version"), QStringLiteral("isv.missing-parameter:v"),
                        QStringLiteral("缺少版本参数")});
    if (text("v") != QLatin1String("2.0"))
        return failure({34, QStringLiteral("Unsupported Version"), QStringLiteral("isv.invalid-parameter:v"),
                        QStringLiteral("不支持的版本号")});
    // sign_method and format are both optional, but when given they must be md5 and xml.
    if (given("format") && text("format") != QLatin1String("xml"))
        return failure({23, QStringLiteral("Invalid Format"), QStringLiteral("isv.invalid-parameter:format"),
                        QStringLiteral("不支持的响应格式")});

    // A fields value made only of spaces counts as missing.
    if (!given("fields") || text("fields").trimmed().isEmpty())
        return failure(missingArgument(QStringLiteral("fields")));
    if (!given("num_iid") || text("num_iid").isEmpty())
        return failure(missingArgument(QStringLiteral("num_iid")));
    static const QRegularExpression digits(QStringLiteral("^\\d{1,20}$"));
    // num_iid must be 1 to 20 digits. A value such as "12a" gets code 41, while a well-formed id
    // that the catalog lacks gets code 15.
    if (!digits.match(text("num_iid")).hasMatch())
        return failure({41, QStringLiteral("Invalid Arguments"), QStringLiteral("isv.invalid-parameter:num_iid"),
                        QStringLiteral("参数num_iid必须是数字")});
    const CatalogItem *item = m_catalog.item(text("num_iid"));
    if (!item)
        return failure({15, QStringLiteral("Remote service error"), QStringLiteral("isv.item-not-exist:invalid-numIid"),
                        QStringLiteral("商品id对应的商品不存在")});

    // The item XML uses the port the request arrived on, so picture and description links point
    // back at the same simulated server.
    return HttpResponse::make(200, XmlType, itemXml(*item, text("fields").split(QLatin1Char(',')), request.localPort));
}

namespace {

// The item's elements as they are written: a plain element goes in only when
// it was asked for and has a value.
struct ItemElements {
    // A reference, not a copy, so an ItemElements must not outlive the Selection it was built
    // with.
    const Selection &s;
    QString xml;
    // Both conditions must hold: a requested field with an empty value is left out silently, and
    // so is a non-empty value that nobody asked for.
    void add(const char *name, const QString &value)
    {
        if (s.has(QLatin1String(name)) && !value.isEmpty())
            xml += element(QLatin1String(name), value);
    }
};

// Number, title, seller, category, price, stock, status and the identifiers
// and sizes a seller keeps, then the first picture.
void addBasics(ItemElements &out, const CatalogItem &item, const CatalogShop *shop, const QString &pictureBase)
{
    // Elements are appended in call order, which is the order they appear in the response.
    out.add("num_iid", item.id);
    out.add("title", item.title);
    // When no shop is found for the item, nick is empty and therefore left out.
    out.add("nick", shop ? shop->nick : QString());
    out.add("cid", item.cid);
    out.add("price", item.price);
    // num is always a number, so it is written whenever asked for, even for a stock of 0.
    out.add("num", QString::number(item.stock));
    const QString status = rawText(item, "approveStatus");
    // An item without approveStatus in its raw entry reports onsale.
    out.add("approve_status", status.isEmpty() ? QStringLiteral("onsale") : status);
    out.add("list_time", rawText(item, "listTime"));
    // Sellers keep their article number as the outer id.
    QString articleNumber;
    // The first property with the article-number name wins, and later ones are ignored. A raw
    // outerId takes precedence over it.
    for (const CatalogProp &p : item.props) {
        if (p.name == QStringLiteral("货号") && articleNumber.isEmpty())
            articleNumber = p.value;
    }
    const QString outerId = rawText(item, "outerId");
    out.add("outer_id", outerId.isEmpty() ? articleNumber : outerId);
    out.add("postage_id", rawText(item, "postageId"));
    out.add("sub_stock", rawText(item, "subStock"));
    out.add("item_size", rawText(item, "itemSize"));
    out.add("item_weight", rawText(item, "itemWeight"));
    // Only the first picture becomes pic_url; the full list goes to item_imgs.
    out.add("pic_url", item.pictures.isEmpty() ? QString() : pictureUrl(pictureBase, item.pictures.first()));
}

// Listing terms. The catalog may set each one; otherwise an item is new,
// sold at a fixed price for 14 days, and postage falls to the buyer exactly
// when the item states a postage above zero.
void addListingTerms(ItemElements &out, const CatalogItem &item, const CatalogShop *shop)
{
    // Returns the raw text when it is set and otherwise the default; an empty raw string also
    // falls back.
    const auto rawOr = [&item](const char *key, const QString &fallback) {
        const QString v = rawText(item, key);
        return v.isEmpty() ? fallback : v;
    };
    // seller_cids is the item's shop category ids joined by commas, such as "101,102".
    out.add("seller_cids", item.shopCategories.join(QLatin1Char(',')));
    out.add("stuff_status", rawOr("stuffStatus", QStringLiteral("new")));
    out.add("type", rawOr("type", QStringLiteral("fixed")));
    out.add("increment", rawText(item, "increment"));
    out.add("valid_thru", rawOr("validThru", QStringLiteral("14")));
    // Postage "8.00" gives 800 cents: the payer defaults to buyer, the post and express fees to
    // "8.00", and EMS to "18.00". Empty postage gives -1 and "0.00" gives 0; in both cases the
    // payer defaults to seller and every fee is "0.00".
    const qint64 postage = cents(item.postage);
    const QString payer = rawOr("freightPayer", postage > 0 ? QStringLiteral("buyer") : QStringLiteral("seller"));
    // If the catalog names the buyer as payer for an item without postage, the fees are still
    // zero, since both conditions are needed.
    const bool buyerPays = payer == QLatin1String("buyer") && postage > 0;
    out.add("freight_payer", payer);
    out.add("post_fee", rawOr("postFee", priceText(buyerPays ? postage : 0)));
    out.add("express_fee", rawOr("expressFee", priceText(buyerPays ? postage : 0)));
    // EMS costs ten yuan more than the ordinary delivery.
    out.add("ems_fee", rawOr("emsFee", priceText(buyerPays ? postage + 1000 : 0)));
    // Flags are always "true" or "false", so each one is written whenever it is asked for.
    out.add("has_invoice", rawFlag(item, "hasInvoice", false));
    out.add("has_warranty", rawFlag(item, "hasWarranty", false));
    out.add("has_discount", rawFlag(item, "hasDiscount", false));
    out.add("has_showcase", rawFlag(item, "hasShowcase", false));
    out.add("is_lightning_consignment", rawFlag(item, "lightningConsignment", false));
    // modified falls back to listTime; when both are absent, it is left out.
    out.add("modified", rawOr("modified", rawText(item, "listTime")));
    // Mall shops give back 0.5% of the price in points, others nothing.
    out.add("auction_point", rawOr("auctionPoint", shop && shop->mall ? QStringLiteral("5") : QStringLiteral("0")));
    out.add("auto_fill", rawText(item, "autoFill"));
    out.add("iid", rawText(item, "iid"));
}

// "location" alone asks for both parts, "location.city" for one.
QString locationXml(const Selection &s, const CatalogItem &item)
{
    const QString location = QStringLiteral("location");
    // Unlike a plain field, the location wrapper is written whenever any location part is asked
    // for. City and state go through element, so an empty city still appears as <city></city>. A
    // request for only an unknown part, such as location.zip, yields an empty
    // <location></location>.
    if (!s.any(location))
        return QString();
    QString parts;
    if (s.wants(location, QStringLiteral("city")))
        parts += element(QStringLiteral("city"), item.location.city);
    // The platform calls the province "state".
    if (s.wants(location, QStringLiteral("state")))
        parts += element(QStringLiteral("state"), item.location.province);
    return wrap(location, parts);
}

// The category properties with the typed-in ones, and the SKU value names.
void addProperties(ItemElements &out, const CatalogItem &item)
{
    QStringList props;
    QStringList inputPids;
    QStringList inputValues;
    // props lists every property as pid:vid joined by semicolons. input_pids and input_str hold
    // only the typed-in properties, in the same order, so their n-th entries belong together.
    for (const CatalogProp &p : item.props) {
        props << p.pid + QLatin1Char(':') + p.vid;
        if (p.input) {
            inputPids << p.pid;
            inputValues << p.value;
        }
    }
    out.add("props", props.join(QLatin1Char(';')));
    out.add("input_pids", inputPids.join(QLatin1Char(',')));
    out.add("input_str", inputValues.join(QLatin1Char(',')));
    QStringList aliases;
    // property_alias gives pid:vid:name for every SKU value, joined by semicolons, whether or not
    // any SKU uses that value.
    for (const CatalogSkuProp &p : item.skuProps) {
        for (const CatalogSkuValue &v : p.values)
            aliases << p.pid + QLatin1Char(':') + v.vid + QLatin1Char(':') + v.name;
    }
    out.add("property_alias", aliases.join(QLatin1Char(';')));
}

QString itemImgsXml(const Selection &s, const CatalogItem &item, const QString &pictureBase)
{
    const QString itemImg = QStringLiteral("item_img");
    // No wrapper is written when item_img was not asked for or when the item has no pictures.
    if (!s.any(itemImg) || item.pictures.isEmpty())
        return QString();
    QString list;
    // For each picture, id is the item id with the one-based index appended, so picture 2 of item
    // 612345678901 gives "6123456789012"; position is zero-based. An item_img element is written
    // even when none of its requested parts is known.
    for (qsizetype i = 0; i < item.pictures.size(); ++i) {
        QString one;
        if (s.wants(itemImg, QStringLiteral("id")))
            one += element(QStringLiteral("id"), item.id + QString::number(i + 1));
        if (s.wants(itemImg, QStringLiteral("position")))
            one += element(QStringLiteral("position"), QString::number(i));
        if (s.wants(itemImg, QStringLiteral("url")))
            one += element(QStringLiteral("url"), pictureUrl(pictureBase, item.pictures.at(i)));
        list += wrap(itemImg, one);
    }
    return wrap(QStringLiteral("item_imgs"), list);
}

// One entry per SKU value with a picture; nothing when no value has one.
QString propImgsXml(const Selection &s, const CatalogItem &item, const QString &pictureBase)
{
    const QString propImg = QStringLiteral("prop_img");
    if (!s.any(propImg))
        return QString();
    QString list;
    // position counts only values that have a picture, across all SKU properties, so it runs 0, 1,
    // 2 without gaps even when some values have no picture.
    int position = 0;
    for (const CatalogSkuProp &p : item.skuProps) {
        for (const CatalogSkuValue &v : p.values) {
            if (v.picture.isEmpty())
                continue;
            QString one;
            // The id is the value's vid with position + 1 appended.
            if (s.wants(propImg, QStringLiteral("id")))
                one += element(QStringLiteral("id"), v.vid + QString::number(position + 1));
            if (s.wants(propImg, QStringLiteral("position")))
                one += element(QStringLiteral("position"), QString::number(position));
            if (s.wants(propImg, QStringLiteral("properties")))
                one += element(QStringLiteral("properties"), p.pid + QLatin1Char(':') + v.vid);
            if (s.wants(propImg, QStringLiteral("url")))
                one += element(QStringLiteral("url"), pictureUrl(pictureBase, v.picture));
            list += wrap(propImg, one);
            ++position;
        }
    }
    // When no value has a picture, no prop_imgs wrapper is written at all.
    return list.isEmpty() ? QString() : wrap(QStringLiteral("prop_imgs"), list);
}

QString skusXml(const Selection &s, const CatalogItem &item)
{
    const QString sku = QStringLiteral("sku");
    if (!s.any(sku) || item.skus.isEmpty())
        return QString();
    QString list;
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        const CatalogSku &k = item.skus.at(i);
        QString one;
        // One sku element is written per SKU, in catalog order; only the requested parts go inside
        // it.
        if (s.wants(sku, QStringLiteral("price")))
            one += element(QStringLiteral("price"), k.price);
        if (s.wants(sku, QStringLiteral("properties")))
            one += element(QStringLiteral("properties"), k.key);
        if (s.wants(sku, QStringLiteral("quantity")))
            one += element(QStringLiteral("quantity"), QString::number(k.quantity));
        // sku_id is the last six characters of the item id followed by the one-based index padded
        // to four digits; the first SKU of item 612345678901 gives "6789010001".
        if (s.wants(sku, QStringLiteral("sku_id")))
            one += element(QStringLiteral("sku_id"), item.id.right(6) + QString::number(i + 1).rightJustified(4, QLatin1Char('0')));
        list += wrap(sku, one);
    }
    return wrap(QStringLiteral("skus"), list);
}

QString foodSecurityXml(const Selection &s, const CatalogItem &item)
{
    // Written only when food_security is named as a whole and the item has food data; dotted parts
    // of it are never read.
    if (!s.has(QStringLiteral("food_security")) || !item.food)
        return QString();
    const CatalogFood &f = *item.food;
    // All four date elements carry the production date as yyyy-MM-dd. An invalid date formats to
    // an empty string, which drops all four.
    const QString produced = f.productionDate.toString(QStringLiteral("yyyy-MM-dd"));
    // In the order the platform writes them; empty ones are left out.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("contact"), f.contact},
        {QStringLiteral("design_code"), f.designCode},
        {QStringLiteral("factory"), f.producer},
        {QStringLiteral("factory_site"), f.address},
        {QStringLiteral("food_additive"), f.additive},
        {QStringLiteral("mix"), f.mix},
        {QStringLiteral("period"), f.shelfLife},
        {QStringLiteral("plan_storage"), f.storage},
        {QStringLiteral("prd_license_no"), f.license},
        {QStringLiteral("product_date_end"), produced},
        {QStringLiteral("product_date_start"), produced},
        {QStringLiteral("stock_date_end"), produced},
        {QStringLiteral("stock_date_start"), produced},
        {QStringLiteral("supplier"), f.supplier},
    };
    // Only non-empty values become elements, but the food_security wrapper is always written once
    // this point is reached.
    QString food;
    for (const auto &[name, v] : values) {
        if (!v.isEmpty())
            food += element(name, v);
    }
    return wrap(QStringLiteral("food_security"), food);
}

} // namespace

QByteArray ApiGateway::itemXml(const CatalogItem &item, const QStringList &fields, quint16 port) const
{
    // The picture host's base comes from the port the request arrived on, so every URL in the
    // answer points at the same running server.
    const QString pictureBase = SimHosts::baseUrl(HostRole::Picture, port);
    const Selection s = select(fields);
    // An item whose shop id is unknown still renders; nick is then left out and auction_point
    // falls back to 0.
    const CatalogShop *shop = m_catalog.shop(item.shop);
    // The builders append in a fixed sequence, which is the element order of the response;
    // reordering these calls changes the XML that clients see.
    ItemElements out{s, QString()};
    addBasics(out, item, shop, pictureBase);
    addListingTerms(out, item, shop);
    out.xml += locationXml(s, item);
    addProperties(out, item);
    // desc goes through add, so it appears only when it is asked for and is non-empty.
    out.add("desc", ItemPages::descriptionHtml(item, port));
    out.xml += itemImgsXml(s, item, pictureBase);
    out.xml += propImgsXml(s, item, pictureBase);
    out.xml += skusXml(s, item);
    out.xml += foodSecurityXml(s, item);
    // The result is the XML declaration followed by
    // <item_get_response><item>...</item></item_get_response>, encoded as UTF-8.
    return (XmlDeclaration + wrap(QStringLiteral("item_get_response"), wrap(QStringLiteral("item"), out.xml))).toUtf8();
}
