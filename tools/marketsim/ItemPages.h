#pragma once

#include "HttpResponse.h"
#include "SimHosts.h"
#include "StockData.h"

#include <QString>

class Catalog;
class Router;
struct CatalogItem;
struct CatalogShop;

// The item pages of the three hosts that show items, rendered from the
// catalog the way the marketplace of the time wrote them:
//
// - main host "/item.htm?id=N": the classic item page, GBK. Items of mall
//   shops are sent on to the mall host, as the marketplace does.
// - mall host "/item.htm?id=N": the mall's page, GBK, whose location is not
//   in the page but in the detail data at "/initItemDetail.htm?itemId=N";
//   items of other shops are sent on to the main host.
// - regional host "/item/N.htm": the regional page, UTF-8, for every item.
//
// Every page carries what the item rule page (rules/kavrel/getsp46.htm)
// reads: title block, selling point, prices, location, category, shop
// categories, thumbnails with size suffixes, SKU properties with their
// property:value ids and colour pictures, the attribute list, production
// dates of food, and the description address on the item detail host.
// The shop categories are in `var rstShopcatlist = "c1,c2";` on every
// page, and a footer link "#J_Top" after it is the page's last "#".
// An unknown item gets the host's "not found" page with status 404. Pages
// depend only on the catalog and the port, so tests can compare them.
//
// Both GBK item pages also name the item's stock data (StockData.h), which
// the item detail host answers; the regional page does not.
//
// The description address on the item detail host, "/i7/N/desc.htm",
// answers the description as the marketplace sent it: a script string
// `var desc='...';` in GBK whose lines each end with a backslash.
class ItemPages
{
public:
    enum class Flavor { Market, Mall, Regional };

    static constexpr const char *ItemPath = "/item.htm";
    static constexpr const char *DetailDataPath = "/initItemDetail.htm";

    explicit ItemPages(const Catalog &catalog);
    void install(Router &router);

    HttpResponse marketItem(const HttpRequest &request) const;
    HttpResponse mallItem(const HttpRequest &request) const;
    HttpResponse regionalItem(const HttpRequest &request) const;
    HttpResponse mallDetailData(const HttpRequest &request) const;
    HttpResponse descriptionPage(const HttpRequest &request) const;

    // The page of an item of `shop` for a server on `port`.
    static QString page(const CatalogItem &item, const CatalogShop &shop, Flavor flavor, quint16 port);
    static QString notFoundPage(Flavor flavor);
    // The mall's detail data of an item: location, stock and prices (GBK JSON).
    static QString detailData(const CatalogItem &item, const CatalogShop &shop);
    // The description with its pictures, links and other pictures on the
    // hosts of a server on `port`.
    static QString descriptionHtml(const CatalogItem &item, quint16 port);
    // What the description address answers: the description as a script
    // string, one line per paragraph.
    static QString descriptionScript(const CatalogItem &item, quint16 port);

    // Addresses the pages name, for a server on `port`.
    static QString itemAddress(const QString &itemId, Flavor flavor, quint16 port);
    static QString descriptionAddress(const QString &itemId, quint16 port);
    static QString detailDataAddress(const QString &itemId, quint16 port);
    // "/item/N.htm" of the regional host.
    static QString regionalPath(const QString &itemId);

    // The location as the pages write it: province and city, or the
    // province alone when the city bears its name (上海, 北京, ...).
    static QString locationText(const CatalogItem &item);

private:
    HttpResponse itemResponse(const HttpRequest &request, const QString &itemId, Flavor flavor) const;

    const Catalog &m_catalog;
    StockData m_stockData;
};
