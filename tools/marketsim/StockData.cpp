/*
 * Serves the item stock data by looking up the request's itemId in the shared catalog, which must
 * outlive this object, and returning json() or notFoundJson() as GBK bytes. address() builds the
 * matching URL that item pages embed.
 */
#include "StockData.h"

#include "Catalog.h"
#include "GbkText.h"
#include "SimHosts.h"

#include <QUrl>
#include <QUrlQuery>

StockData::StockData(const Catalog &catalog)
    : m_catalog(catalog)
{
}

QString StockData::address(const CatalogItem &item, const CatalogShop &shop, quint16 port)
{
    return SimHosts::baseUrl(HostRole::ItemDetail, port) + QString::fromLatin1(Path) + QStringLiteral("?itemId=")
           + item.id + QStringLiteral("&sellerId=") + shop.id
           + QStringLiteral("&modules=dynStock,originalPrice,promotion");
}

QString StockData::json(const CatalogItem &item)
{
    QString stock;
    QString prices;
    QString promotions;
    if (!item.promoPrice.isEmpty()) {
        // Promotion data opens with "def" when there is a promo price, so each SKU offer added
        // later needs a leading comma.
        promotions = QStringLiteral("\"def\":[{\"price\":\"%1\",\"type\":\"促销价\"}]").arg(item.promoPrice);
    }
    for (qsizetype i = 0; i < item.skus.size(); ++i) {
        const CatalogSku &sku = item.skus.at(i);
        // A SKU key "1:2" becomes the quoted JSON key ";1:2;".
        const QString key = QStringLiteral("\";%1;\"").arg(sku.key);
        if (i > 0) {
            stock += QLatin1Char(',');
            prices += QLatin1Char(',');
        }
        // Both %1 take the same quantity: unquoted as a number, quoted as a string.
        stock += key + QStringLiteral(":{\"sellableQuantity\":%1,\"stock\":\"%1\"}").arg(sku.quantity);
        prices += key + QStringLiteral(":{\"price\":\"%1\"}").arg(sku.price);
        if (!item.promoPrice.isEmpty())
            promotions += QLatin1Char(',') + key + QStringLiteral(":[{\"price\":\"%1\",\"type\":\"促销价\"}]").arg(item.promoPrice);
    }
    // The item's "def" price goes after the SKU prices, with a comma only when there were SKUs.
    if (!prices.isEmpty())
        prices += QLatin1Char(',');
    prices += QStringLiteral("\"def\":{\"price\":\"%1\"}").arg(item.price);
    return QStringLiteral("{\"code\":{\"code\":0,\"message\":\"SUCCESS\"},\"data\":{"
                          "\"dynStock\":{\"holdQuantity\":0,\"sellableQuantity\":%1,\"stock\":%1,\"sku\":{%2}},"
                          "\"originalPrice\":{%3},"
                          "\"promotion\":{\"promoData\":{%4}}}}")
        .arg(QString::number(item.stock), stock, prices, promotions);
}

QString StockData::notFoundJson()
{
    return QStringLiteral("{\"code\":{\"code\":1,\"message\":\"ITEM_NOT_FOUND\"},\"data\":{}}");
}

HttpResponse StockData::answer(const HttpRequest &request) const
{
    if (request.header("Referer").trimmed().isEmpty())
        return HttpResponse::make(200, "application/json; charset=gbk", QByteArray());
    const CatalogItem *item
        = m_catalog.item(request.queryItems().queryItemValue(QStringLiteral("itemId"), QUrl::FullyDecoded));
    const QString text = item ? json(*item) : notFoundJson();
    return HttpResponse::make(200, "application/json; charset=gbk", GbkText::encode(text));
}
