/*
 * Renders item pages for three host flavors (market, mall and regional), plus the mall's detail
 * data JSON and the item description script, all from Catalog items and shops. install maps paths
 * to handlers. Each item handler extracts an id, looks up the item and its shop, and redirects
 * between the market and mall hosts when the shop belongs to the other one. Otherwise it calls
 * page, which concatenates head, a flavor-specific script and the HTML blocks built by the helpers
 * in the anonymous namespace. Market and mall text goes out GBK-encoded and regional text UTF-8,
 * which is why most helpers take a gbk flag that picks the escaping. Links are built from SimHosts
 * base addresses with the port the request arrived on.
 */
#include "ItemPages.h"

#include "Catalog.h"
#include "GbkText.h"
#include "MarketSite.h"
#include "Router.h"
#include "StockData.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace {

using Flavor = ItemPages::Flavor;

// A named wrapper, so the escaping code below reads as the question it asks.
bool gbkWritable(char32_t codePoint)
{
    return GbkText::canEncode(codePoint);
}

// Calls f(code point, its UTF-16 text) for every character.
template<typename F>
void forEachCodePoint(const QString &text, F f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Joins a high surrogate and a following low surrogate into one code point; an unpaired
        // surrogate is passed on alone as its 16-bit value.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            f(QChar::surrogateToUcs4(c, text.at(i + 1)), QStringView(text).mid(i, 2));
            ++i;
        } else {
            f(char32_t(c.unicode()), QStringView(text).mid(i, 1));
        }
    }
}

// Text for HTML; see GbkText::htmlEscaped for what a GBK page cannot carry.
QString html(const QString &text, bool gbk)
{
    // In a UTF-8 page only the HTML metacharacters need escaping.
    return gbk ? GbkText::htmlEscaped(text) : text.toHtmlEscaped();
}

// Text for a quoted string in a script (valid in JSON too).
QString js(const QString &text, bool gbk)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u == '"')
            out += QStringLiteral("\\\"");
        else if (u == '\'' || u == '<' || u == '>' || u == '&' || u < 0x20
                 || (gbk && u >= 0x80 && (c.isSurrogate() || !gbkWritable(u))))
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString pictureBase(quint16 port)
{
    return SimHosts::baseUrl(HostRole::Picture, port) + QStringLiteral("/img/");
}

// A thumbnail the picture host makes from a picture: "NAME.ext_WxH.jpg".
QString thumbnail(const QString &picture, int side, quint16 port)
{
    // Example: picture "p.jpg" with side 50 gives ".../img/p.jpg_50x50.jpg", the form ImageSite
    // reads as a 50x50 JPEG thumbnail.
    return pictureBase(port) + picture + QStringLiteral("_%1x%1.jpg").arg(side);
}

// The small colour picture of a SKU value; the thumbnail form only for
// JPEG pictures, which is what the marketplace did.
QString colourPicture(const QString &picture, int side, quint16 port)
{
    // PNG and GIF value pictures link to the full picture.
    if (picture.endsWith(QLatin1String(".jpg")))
        return thumbnail(picture, side, port);
    return pictureBase(port) + picture;
}

// The displayed price: the range of the SKU prices when they differ.
QString priceShown(const CatalogItem &item)
{
    // An item without SKUs shows its own price. The comparison is numeric, but the shown text is
    // the catalog's string, and identical strings at both ends give a single price. Example: SKU
    // prices "9.90", "12.50" and "9.90" show "9.90-12.50".
    if (item.skus.isEmpty())
        return item.price;
    const auto [low, high] = std::minmax_element(item.skus.cbegin(), item.skus.cend(),
                                                 [](const CatalogSku &a, const CatalogSku &b) {
                                                     return a.price.toDouble() < b.price.toDouble();
                                                 });
    if (low->price == high->price)
        return low->price;
    return low->price + QLatin1Char('-') + high->price;
}

QString skuId(const CatalogItem &item, qsizetype index)
{
    // The last six characters of the item id plus the 1-based SKU index padded to four digits;
    // skuMap and detailData both use it, so their ids agree. Example: item "123456789" at index 0
    // gives "4567890001".
    return item.id.right(6) + QString::number(index + 1).rightJustified(4, QLatin1Char('0'));
}

bool isSizeProperty(const QString &name)
{
    return name == QStringLiteral("尺码") || name == QStringLiteral("鞋码");
}

// The attribute list: properties by name in catalog order, the values of
// one name joined by "&nbsp;", then the food labels.
QList<QPair<QString, QStringList>> attributes(const CatalogItem &item)
{
    QList<QPair<QString, QStringList>> list;
    for (const CatalogProp &prop : item.props) {
        // Names keep the order in which they first appear, and a repeated value of one name is
        // dropped.
        auto it = std::find_if(list.begin(), list.end(), [&prop](const auto &entry) { return entry.first == prop.name; });
        if (it == list.end())
            list.append({prop.name, {prop.value}});
        else if (!it->second.contains(prop.value))
            it->second.append(prop.value);
    }
    if (item.food) {
        const CatalogFood &f = *item.food;
        const QList<QPair<QString, QString>> labels = {
            {QStringLiteral("生产许可证编号"), f.license},  {QStringLiteral("产品标准号"), f.designCode},
            {QStringLiteral("厂名"), f.producer},           {QStringLiteral("厂址"), f.address},
            {QStringLiteral("厂家联系方式"), f.contact},    {QStringLiteral("配料表"), f.mix},
            {QStringLiteral("储藏方法"), f.storage},        {QStringLiteral("保质期"), f.shelfLife},
            {QStringLiteral("食品添加剂"), f.additive},
        };
        for (const auto &[label, value] : labels) {
            // An empty food field leaves out its label.
            if (!value.isEmpty())
                list.append({label, {value}});
        }
    }
    return list;
}

QString attributeList(const CatalogItem &item, Flavor flavor, bool gbk)
{
    QString out = flavor == Flavor::Mall ? QStringLiteral("<ul id=\"J_AttrUL\">\n")
                                         : QStringLiteral("<ul class=\"attributes-list\">\n");
    for (const auto &[name, values] : attributes(item)) {
        QString joined;
        for (const QString &value : values)
            joined += QStringLiteral("&nbsp;") + html(value, gbk);
        out += QStringLiteral("<li title=\"") + joined + QStringLiteral("\">") + html(name, gbk) + QLatin1Char(':')
               + joined + QStringLiteral("</li>\n");
    }
    out += QStringLiteral("</ul>\n");
    return out;
}

QString thumbnails(const CatalogItem &item, quint16 port)
{
    QString out = QStringLiteral("<ul id=\"J_UlThumb\" class=\"tb-thumb tb-clearfix\">\n");
    for (qsizetype i = 0; i < item.pictures.size(); ++i) {
        // The first thumbnail is marked selected, and data-index is the zero-based position.
        out += QStringLiteral("<li%1 data-index=\"%2\"><div class=\"tb-pic tb-s50\"><a href=\"javascript:;\">"
                              "<img src=\"%3\" alt=\"\" /></a></div></li>\n")
                   .arg(i == 0 ? QStringLiteral(" class=\"tb-selected\"") : QString(), QString::number(i),
                        thumbnail(item.pictures.at(i), 50, port));
    }
    out += QStringLiteral("</ul>\n");
    return out;
}

QString skuArea(const CatalogItem &item, Flavor flavor, bool gbk, quint16 port)
{
    // Value pictures are 40 pixels on the mall and 30 on the other flavors.
    const int colourSide = flavor == Flavor::Mall ? 40 : 30;
    QString out = QStringLiteral("<div class=\"tb-key\" id=\"J_isku\">\n<div class=\"tb-skin\">\n");
    for (const CatalogSkuProp &prop : item.skuProps) {
        bool pictured = false;
        // A property counts as pictured when any of its values has a picture, which adds the
        // colour classes to the whole list.
        for (const CatalogSkuValue &value : prop.values)
            pictured = pictured || !value.picture.isEmpty();
        out += QStringLiteral("<dl class=\"J_Prop tb-prop tb-clear%1\">\n<dt class=\"tb-property-type\">%2</dt>\n"
                              "<dd><ul data-property=\"%2\" class=\"J_TSaleProp%3 tb-clearfix\">\n")
                   .arg(pictured ? QStringLiteral(" J_Prop_Color") : QString(), html(prop.name, gbk),
                        pictured ? QStringLiteral(" tb-img") : QString());
        for (const CatalogSkuValue &value : prop.values) {
            const QString name = html(value.name, gbk);
            // data-value joins the property's pid and the value's vid with a colon.
            out += QStringLiteral("<li data-value=\"") + prop.pid + QLatin1Char(':') + value.vid + QStringLiteral("\" title=\"")
                   + name + QStringLiteral("\"><a href=\"javascript:;\"");
            if (!value.picture.isEmpty()) {
                out += QStringLiteral(" style=\"background:url(") + colourPicture(value.picture, colourSide, port)
                       + QStringLiteral(") center no-repeat;\"");
            }
            out += QStringLiteral("><span>") + name + QStringLiteral("</span></a><i>已选中</i></li>\n");
        }
        // The size chart sits among the values but is none of them.
        if (isSizeProperty(prop.name)) {
            out += QStringLiteral("<li data-value=\"size-chart\" class=\"tb-size-chart\"><a href=\"javascript:;\">"
                                  "尺码对照表</a></li>\n");
        }
        out += QStringLiteral("</ul></dd>\n</dl>\n");
    }
    out += QStringLiteral("<dl class=\"tb-amount tb-clear\"><dt class=\"tb-property-type\">数量</dt><dd>"
                          "<span class=\"tb-stock\" id=\"J_Stock\"><input id=\"J_IptAmount\" type=\"text\" "
                          "class=\"tb-text\" value=\"1\" maxlength=\"8\" title=\"请输入购买量\" />件</span>"
                          "<em>(库存<span id=\"J_SpanStock\" class=\"tb-count\">%1</span>件)</em></dd></dl>\n")
               .arg(item.stock);
    out += QStringLiteral("</div>\n</div>\n");
    return out;
}

// skuMap as the SKU script has it: ";pid:vid;pid:vid;" -> price, stock, id.
QString skuMap(const CatalogItem &item)
{
    // Each key is sku.key wrapped in semicolons, and every field, stock included, is a JSON
    // string. Example: key "1:2", price "9.90" and quantity 3 at index 0 give ";1:2;" mapped to
    // price "9.90", stock "3" and that SKU's skuId.
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        const CatalogSku &sku = item.skus.at(i);
        if (i > 0)
            out += QLatin1Char(',');
        out += QStringLiteral("\";%1;\":{\"price\":\"%2\",\"stock\":\"%3\",\"skuId\":\"%4\"}")
                   .arg(sku.key, sku.price, QString::number(sku.quantity), skuId(item, i));
    }
    out += QLatin1Char('}');
    return out;
}

QString foodBlock(const CatalogItem &item)
{
    // Only food items get this block.
    if (!item.food)
        return QString();
    const QString produced = item.food->productionDate.toString(QStringLiteral("yyyy-MM-dd"));
    // The seller states the production dates of the stock as a range; our
    // catalog has one production date, so the range starts and ends there.
    return QStringLiteral("<div class=\"tb-food-info\" id=\"J_FoodInfo\">\n<ul>\n"
                          "<li class=\"tb-food-date\">生产日期：%1 至 %1</li>\n"
                          "<li class=\"tb-food-period\">保质期：%2</li>\n</ul>\n</div>\n")
        .arg(produced, html(item.food->shelfLife, true));
}

QString shopBlock(const CatalogItem &item, const CatalogShop &shop, bool gbk, quint16 port)
{
    QString out = QStringLiteral("<div class=\"tb-shop-info\">\n<div class=\"tb-shop-name\"><strong><a href=\"%1\">%2</a>"
                                 "</strong></div>\n<div class=\"tb-shop-seller\">掌柜：%3</div>\n")
                      .arg(SimHosts::baseUrl(HostRole::Market, port) + MarketSite::shopPath(shop.id), html(shop.name, gbk),
                           html(shop.nick, gbk));
    out += QStringLiteral("<div class=\"tb-shop-cats\">\n<h4>宝贝分类</h4>\n<ul class=\"J_TCatsTree\">\n");
    for (const CatalogShopCategory &category : shop.categories) {
        // Categories the item belongs to are marked selected.
        out += QStringLiteral("<li class=\"cat%1\" data-id=\"%2\">%3</li>\n")
                   .arg(item.shopCategories.contains(category.id) ? QStringLiteral(" selected") : QString(), category.id,
                        html(category.name, gbk));
    }
    out += QStringLiteral("</ul>\n</div>\n</div>\n");
    return out;
}

QString postageText(const CatalogItem &item)
{
    // An empty postage means the seller pays shipping; otherwise the fee is shown in yuan.
    return item.postage.isEmpty() ? QStringLiteral("卖家承担运费") : QStringLiteral("快递 %1元").arg(item.postage);
}

QString head(const QString &title, Flavor flavor, bool gbk)
{
    // Indexed by int(flavor), so the order of this array must match the order of the Flavor
    // values.
    static const QString suffixes[] = {QStringLiteral("-淘宝网"), QStringLiteral("-tmall.com天猫"),
                                       QStringLiteral("-淘寶網")};
    // The escaped title appears both in the title element and in the keywords meta.
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"%1\" />\n<title>%2%3</title>\n"
                          "<meta name=\"keywords\" content=\"%2\" />\n")
        .arg(gbk ? QStringLiteral("gbk") : QStringLiteral("utf-8"), html(title, gbk), suffixes[int(flavor)]);
}

QString marketScript(const CatalogItem &item, const CatalogShop &shop, quint16 port)
{
    // %1 and %2 each appear twice: shopId and sellerId both take shop.id, and id repeats itemId.
    // The multi-argument arg fills %1 to %9 from the nine arguments in order.
    return QStringLiteral("<script>\nvar g_config = {\n"
                          "    startTime:+new Date,\n"
                          "    shopId:'%1',\n"
                          "    itemId:'%2',\n"
                          "    sellerId:'%1',\n"
                          "    sellerNick:'%3',\n"
                          "    rstShopcatlist:\"%4\",\n"
                          "    sibUrl:'%9',\n"
                          "    idata:{\n"
                          "        item:{\n"
                          "            id:'%2',\n"
                          "            cid:'%5',\n"
                          "            price:'%6',\n"
                          "            virtualQuantity:'%7',\n"
                          "            descUrl:'%8'\n"
                          "        }\n"
                          "    }\n"
                          "};\n"
                          "var rstShopcatlist = \"%4\";\n")
               .arg(shop.id, item.id, js(shop.nick, true), item.shopCategories.join(QLatin1Char(',')), item.cid,
                    item.price, QString::number(item.sold), ItemPages::descriptionAddress(item.id, port),
                    StockData::address(item, shop, port))
           + QStringLiteral("Hub.config.set('sku', {\n    valItemInfo:{\n        defSelected:-1,\n        skuMap:")
           + skuMap(item) + QStringLiteral("\n    }\n});\n</script>\n");
}

QString regionalScript(const CatalogItem &item, const CatalogShop &shop, quint16 port)
{
    return QStringLiteral("<script>\nvar itemConfig = {\"itemId\":\"%1\",\"sellerId\":\"%2\",\"catId\":\"%3\","
                          "\"price\":\"%4\",\"descUrl\":\"%5\",\"skuMap\":")
               .arg(item.id, shop.id, item.cid, item.price, ItemPages::descriptionAddress(item.id, port))
           + skuMap(item)
           + QStringLiteral("};\nvar rstShopcatlist = \"%1\";\n</script>\n").arg(item.shopCategories.join(QLatin1Char(',')));
}

QString mallScript(const CatalogItem &item, const CatalogShop &shop, quint16 port)
{
    QString brand;
    // The first property named 品牌 supplies the brand; without one, the brand stays empty.
    for (const CatalogProp &prop : item.props) {
        if (prop.name == QStringLiteral("品牌") && brand.isEmpty())
            brand = prop.value;
    }
    // Ten markers: %10, the sibUrl, takes the tenth argument, the StockData address.
    return QStringLiteral("<script>\nTShop.Setup({\n"
                          "\"api\":{\"descUrl\":\"%1\"},\n"
                          "\"initApi\":\"%2\",\n"
                          "\"sibUrl\":\"%10\",\n"
                          "\"itemDO\":{\"brand\":\"%3\",\"categoryId\":\"%4\",\"itemId\":\"%5\",\"reservePrice\":\"%6\","
                          "\"title\":\"%7\",\"userId\":\"%8\",\"sellerNickName\":\"%9\"},\n")
               .arg(ItemPages::descriptionAddress(item.id, port), ItemPages::detailDataAddress(item.id, port),
                    js(brand, true), item.cid, item.id, item.price, js(item.title, true), shop.id, js(shop.nick, true),
                    StockData::address(item, shop, port))
           + QStringLiteral("\"valItemInfo\":{\"skuMap\":") + skuMap(item)
           + QStringLiteral("}\n});\nvar rstShopcatlist = \"%1\";\n</script>\n").arg(item.shopCategories.join(QLatin1Char(',')));
}

QString titleBlock(const CatalogItem &item, Flavor flavor, bool gbk)
{
    const QString title = html(item.title, gbk);
    const QString subtitle = html(item.subtitle, gbk);
    // Mall titles use an h1. The other flavors put the title both in a data-title attribute and in
    // the h3 text.
    if (flavor == Flavor::Mall) {
        QString out = QStringLiteral("<div class=\"tb-detail-hd\">\n<h1 data-spm=\"1000983\">") + title + QStringLiteral("</h1>\n");
        if (!item.subtitle.isEmpty())
            out += QStringLiteral("<p class=\"newp\">") + subtitle + QStringLiteral("</p>\n");
        return out + QStringLiteral("</div>\n");
    }
    QString out = QStringLiteral("<div id=\"J_Title\" class=\"tb-title\">\n<h3 class=\"tb-main-title\" data-title=\"") + title
                  + QStringLiteral("\">\n    ") + title + QStringLiteral("\n</h3>\n");
    if (!item.subtitle.isEmpty()) {
        out += QStringLiteral("<div class=\"tb-subtitle-box\" id=\"J_SubTitle\"><p class=\"tb-subtitle\">") + subtitle
               + QStringLiteral("</p></div>\n");
    }
    return out + QStringLiteral("</div>\n");
}

QString priceBlock(const CatalogItem &item, Flavor flavor)
{
    // The mall shows the item's own price rather than the SKU range, and has no location line and
    // no bid form.
    if (flavor == Flavor::Mall) {
        QString out = QStringLiteral("<div class=\"tm-fcs-panel\">\n<dl class=\"tm-price-panel\" id=\"J_StrPriceModBox\">"
                                     "<dt class=\"tb-metatit\">价格</dt><dd><em class=\"tm-yen\">&yen;</em> "
                                     "<span class=\"tm-price\">%1</span></dd></dl>\n")
                          .arg(item.price);
        if (!item.promoPrice.isEmpty()) {
            out += QStringLiteral("<dl class=\"tm-promo-panel tm-promo-cur\" id=\"J_PromoPrice\"><dt class=\"tb-metatit\">促销价"
                                  "</dt><dd><div class=\"tm-promo-price\"><em class=\"tm-yen\">&yen;</em> "
                                  "<span class=\"tm-price\">%1</span></div></dd></dl>\n")
                       .arg(item.promoPrice);
        }
        return out + QStringLiteral("<dl class=\"tm-sold\"><dt>月销量</dt><dd><span class=\"tm-count\">%1</span></dd></dl>\n"
                                    "</div>\n")
                         .arg(item.sold);
    }
    QString out = QStringLiteral("<ul class=\"tb-meta\">\n<li class=\"tb-detail-price\"><span class=\"tb-property-type\">价格"
                                 "</span><strong id=\"J_StrPrice\"><em class=\"tb-rmb\">&yen;</em>"
                                 "<em class=\"tb-rmb-num\">%1</em></strong></li>\n")
                      .arg(priceShown(item));
    if (!item.promoPrice.isEmpty()) {
        out += QStringLiteral("<li id=\"J_PromoPrice\" class=\"tb-promo-price\"><span class=\"tb-property-type\">促销价</span>"
                              "<strong class=\"tb-promo-price\"><em class=\"tb-rmb\">&yen;</em>"
                              "<em id=\"J_PromoPriceNum\" class=\"tb-rmb-num\">%1</em></strong></li>\n")
                   .arg(item.promoPrice);
    }
    out += QStringLiteral("<li class=\"tb-sold-count\">月销量 <em class=\"J_TDealCount\">%1</em> 件</li>\n").arg(item.sold);
    out += QStringLiteral("<li class=\"tb-location-info\"><span class=\"tb-property-type\">运费</span>"
                          "<span id=\"J_From\" class=\"tb-location\">%1</span> 至 <span class=\"tb-to\">全国</span> "
                          "<span class=\"tb-postage\">%2</span></li>\n</ul>\n")
               .arg(ItemPages::locationText(item), postageText(item));
    // The hidden bid form carries the item id and the item's base price.
    out += QStringLiteral("<form id=\"J_FrmBid\" name=\"bidForm\" action=\"\" method=\"post\">\n"
                          "<input type=\"hidden\" name=\"item_id\" value=\"%1\" />\n"
                          "<input type=\"hidden\" name=\"auction_type\" value=\"b\" />\n"
                          "<input type=\"hidden\" name=\"current_price\" value=\"%2\" />\n</form>\n")
               .arg(item.id, item.price);
    return out;
}

QString itemIdOf(const HttpRequest &request, const QString &key)
{
    // FullyDecoded percent-decodes the value; a missing key gives an empty string.
    return request.queryItems().queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

ItemPages::ItemPages(const Catalog &catalog)
    : m_catalog(catalog)
    , m_stockData(catalog)
{
}

void ItemPages::install(Router &router)
{
    // Market and mall share ItemPath and are told apart by host role. The mall also answers detail
    // data, and the item-detail host serves stock data and descriptions.
    router.addExact(HostRole::Market, QString::fromLatin1(ItemPath),
                    [this](const HttpRequest &request) { return marketItem(request); });
    router.addExact(HostRole::Mall, QString::fromLatin1(ItemPath),
                    [this](const HttpRequest &request) { return mallItem(request); });
    router.addExact(HostRole::Mall, QString::fromLatin1(DetailDataPath),
                    [this](const HttpRequest &request) { return mallDetailData(request); });
    // The regional item and the description carry the id inside the path, so they are routed by
    // pattern rather than exact path.
    router.addPattern(HostRole::Regional, QRegularExpression(QStringLiteral("/item/[^/]*\\.htm")),
                      [this](const HttpRequest &request) { return regionalItem(request); });
    router.addExact(HostRole::ItemDetail, QString::fromLatin1(StockData::Path),
                    [this](const HttpRequest &request) { return m_stockData.answer(request); });
    router.addPattern(HostRole::ItemDetail, QRegularExpression(QStringLiteral("/i7/[^/]*/desc\\.htm")),
                      [this](const HttpRequest &request) { return descriptionPage(request); });
}

QString ItemPages::regionalPath(const QString &itemId)
{
    return QStringLiteral("/item/") + itemId + QStringLiteral(".htm");
}

QString ItemPages::itemAddress(const QString &itemId, Flavor flavor, quint16 port)
{
    switch (flavor) {
    case Flavor::Market:
        return SimHosts::baseUrl(HostRole::Market, port) + MarketSite::itemPath(itemId);
    case Flavor::Mall:
        return SimHosts::baseUrl(HostRole::Mall, port) + MarketSite::itemPath(itemId);
    case Flavor::Regional:
        break;
    }
    // Regional leaves the switch and reaches this return, so every flavor ends in a return.
    return SimHosts::baseUrl(HostRole::Regional, port) + regionalPath(itemId);
}

QString ItemPages::descriptionAddress(const QString &itemId, quint16 port)
{
    return SimHosts::baseUrl(HostRole::ItemDetail, port) + QStringLiteral("/i7/") + itemId
           + QStringLiteral("/desc.htm?var=desc");
}

QString ItemPages::detailDataAddress(const QString &itemId, quint16 port)
{
    return SimHosts::baseUrl(HostRole::Mall, port) + QString::fromLatin1(DetailDataPath) + QStringLiteral("?itemId=")
           + itemId;
}

QString ItemPages::locationText(const CatalogItem &item)
{
    // An empty city, or a city equal to its province, shows the province once; otherwise both are
    // joined without a separator. Example: province "浙江" and city "杭州" give "浙江杭州".
    if (item.location.city.isEmpty() || item.location.city == item.location.province)
        return item.location.province;
    return item.location.province + item.location.city;
}

HttpResponse ItemPages::marketItem(const HttpRequest &request) const
{
    return itemResponse(request, itemIdOf(request, QStringLiteral("id")), Flavor::Market);
}

HttpResponse ItemPages::mallItem(const HttpRequest &request) const
{
    return itemResponse(request, itemIdOf(request, QStringLiteral("id")), Flavor::Mall);
}

HttpResponse ItemPages::regionalItem(const HttpRequest &request) const
{
    // Removes the "/item/" prefix and the ".htm" suffix that the route pattern looks for. Example:
    // "/item/123.htm" gives "123".
    QString id = request.decodedPath().mid(int(qstrlen("/item/")));
    id.chop(int(qstrlen(".htm")));
    return itemResponse(request, id, Flavor::Regional);
}

HttpResponse ItemPages::itemResponse(const HttpRequest &request, const QString &itemId, Flavor flavor) const
{
    const CatalogItem *item = m_catalog.item(itemId);
    const CatalogShop *shop = item ? m_catalog.shop(item->shop) : nullptr;
    // An unknown item and an item whose shop is missing both answer 404 in the flavor's encoding.
    if (!item || !shop) {
        if (flavor == Flavor::Regional)
            return HttpResponse::make(404, "text/html; charset=utf-8", notFoundPage(flavor).toUtf8());
        return HttpResponse::gbkHtml(404, notFoundPage(flavor));
    }
    // The main host and the mall send each other's items across.
    if ((flavor == Flavor::Market && shop->mall) || (flavor == Flavor::Mall && !shop->mall)) {
        // Example: a mall shop's item requested on the market host gets a 302 to the mall host's
        // item address. localPort keeps the target on this server's port.
        const QString target = itemAddress(item->id, shop->mall ? Flavor::Mall : Flavor::Market, request.localPort);
        HttpResponse response = HttpResponse::gbkHtml(
            302, QStringLiteral("<html><body><a href=\"%1\">%1</a></body></html>").arg(target.toHtmlEscaped()));
        response.setHeader("Location", target.toLatin1());
        return response;
    }
    // The listening port is passed down so every generated link points back to this server.
    const QString text = page(*item, *shop, flavor, request.localPort);
    if (flavor == Flavor::Regional)
        return HttpResponse::make(200, "text/html; charset=utf-8", text.toUtf8());
    return HttpResponse::gbkHtml(200, text);
}

HttpResponse ItemPages::mallDetailData(const HttpRequest &request) const
{
    const CatalogItem *item = m_catalog.item(itemIdOf(request, QStringLiteral("itemId")));
    const CatalogShop *shop = item ? m_catalog.shop(item->shop) : nullptr;
    // An unknown id still answers 200, with isSuccess false.
    const QString json = item && shop ? detailData(*item, *shop) : QStringLiteral("{\"isSuccess\":false}");
    // The JSON is built as Unicode and encoded to GBK only here, matching the declared charset.
    return HttpResponse::make(200, "application/json; charset=gbk", GbkText::encode(json));
}

QString ItemPages::detailData(const CatalogItem &item, const CatalogShop &)
{
    QString quantities;
    QString prices;
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        const CatalogSku &sku = item.skus.at(i);
        // Builds two comma-separated object bodies in step: skuQuantity keyed by skuId, and
        // priceInfo keyed by ";key;" as in skuMap. With a promotion price, every SKU gets the same
        // promotion entry.
        const QString separator = i > 0 ? QStringLiteral(",") : QString();
        quantities += separator + QStringLiteral("\"%1\":{\"quantity\":%2}").arg(skuId(item, i)).arg(sku.quantity);
        prices += separator + QStringLiteral("\";%1;\":{\"price\":\"%2\"").arg(sku.key, sku.price);
        if (!item.promoPrice.isEmpty())
            prices += QStringLiteral(",\"promotionList\":[{\"price\":\"%1\",\"type\":\"促销价\"}]").arg(item.promoPrice);
        prices += QLatin1Char('}');
    }
    // Counts go out as JSON numbers. Texts pass through js with GBK escaping, because the answer
    // is GBK-encoded.
    return QStringLiteral("{\"defaultModel\":{\"deliveryDO\":{\"deliveryAddress\":\"%1\",\"destination\":\"全国\","
                          "\"postage\":\"%2\"},\"inventoryDO\":{\"totalQuantity\":%3,\"skuQuantity\":{%4}},"
                          "\"itemPriceResultDO\":{\"priceInfo\":{%5}}},\"isSuccess\":true}")
        .arg(js(locationText(item), true), js(postageText(item), true), QString::number(item.stock), quantities, prices);
}

HttpResponse ItemPages::descriptionPage(const HttpRequest &request) const
{
    // "/i7/N/desc.htm": the item number is the middle segment.
    const QString id = request.decodedPath().section(QLatin1Char('/'), 2, 2);
    // Splitting "/i7/N/desc.htm" on '/' makes section 0 the empty text before the leading slash,
    // so section 2 is N.
    const CatalogItem *item = m_catalog.item(id);
    if (!item)
        return HttpResponse::gbkHtml(404, notFoundPage(Flavor::Market));
    return HttpResponse::make(200, "application/x-javascript; charset=gbk",
                              GbkText::encode(descriptionScript(*item, request.localPort)));
}

QString ItemPages::descriptionHtml(const CatalogItem &item, quint16 port)
{
    // The description links pictures on the picture and regional hosts and pages on the market
    // host, all on this port.
    return Catalog::description(item, SimHosts::baseUrl(HostRole::Picture, port),
                                SimHosts::baseUrl(HostRole::Regional, port), SimHosts::baseUrl(HostRole::Market, port));
}

QString ItemPages::descriptionScript(const CatalogItem &item, quint16 port)
{
    // Inside a single-quoted script string; characters GBK lacks go as
    // decimal references, as the marketplace's editor stored them.
    QString html;
    // Works per code point, so a character outside the BMP becomes one decimal reference rather
    // than two halves. Example: U+1F600, if not encodable, becomes &#128512;. Backslash and single
    // quote are escaped because the result sits inside a single-quoted string.
    forEachCodePoint(descriptionHtml(item, port), [&html](char32_t cp, QStringView unit) {
        if (cp == '\\')
            html += QStringLiteral("\\\\");
        else if (cp == '\'')
            html += QStringLiteral("\\'");
        else if (gbkWritable(cp))
            html += unit;
        else
            html += QStringLiteral("&#") + QString::number(cp) + QLatin1Char(';');
    });
    // One line per paragraph. Every line but the last ends with a backslash
    // that continues the string; every other one has a space before it, as
    // the marketplace's pages had both forms.
    static const QString paragraphEnd = QStringLiteral("</p>");
    QStringList lines;
    qsizetype from = 0;
    // Cuts after each "</p>" and keeps it on its line. Example: "<p>a</p><p>b</p>" gives two lines
    // and no empty third.
    for (qsizetype end = html.indexOf(paragraphEnd); end >= 0; end = html.indexOf(paragraphEnd, from)) {
        lines << html.mid(from, end + paragraphEnd.size() - from);
        from = end + paragraphEnd.size();
    }
    // Any text after the last "</p>" becomes the final line. With no "</p>" at all, the whole text
    // does, so an empty description still yields one line.
    if (from < html.size() || lines.isEmpty())
        lines << html.mid(from);
    QString out = QStringLiteral("var desc='");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out += lines.at(i);
        // Even indices end in "\" and odd ones in " \", each followed by CRLF. The backslash
        // before the line break continues the JavaScript string, and the last line gets neither.
        if (i + 1 < lines.size())
            out += (i % 2 == 0 ? QStringLiteral("\\") : QStringLiteral(" \\")) + QStringLiteral("\r\n");
    }
    return out + QStringLiteral("';\r\n");
}

QString ItemPages::notFoundPage(Flavor flavor)
{
    // Market and mall error pages declare GBK and are sent encoded; the regional page declares
    // UTF-8, matching how itemResponse encodes each.
    switch (flavor) {
    case Flavor::Market:
        return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>淘宝网 - 淘！我喜欢</title>\n"
                              "</head>\n<body>\n<div class=\"error-notice\">\n"
                              "<h2>很抱歉，您查看的宝贝不存在，可能已下架或者被转移。</h2>\n"
                              "<p>您可以：去其他地方逛逛 <a href=\"/\">淘宝网首页</a></p>\n</div>\n</body>\n</html>\n");
    case Flavor::Mall:
        return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>天猫tmall.com--理想生活上天猫"
                              "</title>\n</head>\n<body>\n<div class=\"errorDetail\">\n"
                              "<h2>很抱歉，您查看的商品找不到了！</h2>\n</div>\n</body>\n</html>\n");
    case Flavor::Regional:
        break;
    }
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n<title>淘寶網 - 淘！我喜歡</title>\n"
                          "</head>\n<body>\n<div class=\"error-notice\">\n"
                          "<h2>很抱歉，您查看的寶貝不存在，可能已下架或者被轉移。</h2>\n</div>\n</body>\n</html>\n");
}

QString ItemPages::page(const CatalogItem &item, const CatalogShop &shop, Flavor flavor, quint16 port)
{
    // Only the regional flavor is UTF-8; this flag decides the escaping in every block below.
    const bool gbk = flavor != Flavor::Regional;
    QString out = head(item.title, flavor, gbk);
    switch (flavor) {
    case Flavor::Market:
        out += marketScript(item, shop, port);
        break;
    case Flavor::Mall:
        out += mallScript(item, shop, port);
        break;
    case Flavor::Regional:
        out += regionalScript(item, shop, port);
        break;
    }
    out += QStringLiteral("</head>\n<body>\n<div id=\"page\">\n");
    out += shopBlock(item, shop, gbk, port);
    // The booth shows the first picture's 400x400 thumbnail; value(0) gives an empty name when the
    // item has no pictures.
    out += QStringLiteral("<div id=\"detail\" class=\"tb-detail\">\n<div class=\"tb-gallery\">\n"
                          "<div class=\"tb-booth tb-pic tb-s310\"><a href=\"javascript:;\"><img id=\"J_ImgBooth\" src=\"")
           + thumbnail(item.pictures.value(0), 400, port) + QStringLiteral("\" data-hasZoom=\"700\" alt=\"\" /></a></div>\n");
    out += thumbnails(item, port);
    out += QStringLiteral("</div>\n<div class=\"tb-property\">\n");
    out += titleBlock(item, flavor, gbk);
    out += priceBlock(item, flavor);
    out += skuArea(item, flavor, gbk, port);
    out += QStringLiteral("</div>\n</div>\n");
    // foodBlock returns an empty string for non-food items, so this adds nothing for them.
    out += foodBlock(item);
    out += QStringLiteral("<div id=\"attributes\" class=\"attributes\">\n");
    out += attributeList(item, flavor, gbk);
    // The footer's link is the page's last "#": readers of the shop
    // categories cut the page there before they look.
    out += QStringLiteral("</div>\n<div id=\"description\" class=\"J_DetailSection\"><div class=\"content\">描述加载中</div></div>\n"
                          "</div>\n<div class=\"tb-footer\"><a href=\"#J_Top\">返回顶部</a></div>\n</body>\n</html>\n");
    return out;
}
