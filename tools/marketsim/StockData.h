#pragma once

#include "HttpResponse.h"

#include <QString>

class Catalog;
struct CatalogItem;
struct CatalogShop;

// The stock data of an item as the marketplace's detail service sent it to
// the item page's script: on the item detail host at
// "/service/getData/1/p1/item/detail/sib.htm?itemId=N&sellerId=S&modules=...",
// JSON in GBK with
//
//   data.dynStock:  the item's stock ("sellableQuantity", "stock") and one
//                   entry per SKU under "sku", keyed ";pid:vid;pid:vid;" with
//                   "sellableQuantity" as a number and "stock" as a string;
//   data.originalPrice: the SKU prices under the same keys, "def" the item's;
//   data.promotion.promoData: with a promotion, "def" (the item's promotional
//                   price) and the SKU keys, each a list of offers with
//                   "price" and "type"; without one an empty object.
//
// Like the real service it answers only a request that names the page it
// comes from: without a Referer header the answer is empty (status 200).
// Both item pages name the address: the main host's page as `sibUrl` in
// g_config, the mall's page as "sibUrl" in its TShop.Setup.
class StockData
{
public:
    static constexpr const char *Path = "/service/getData/1/p1/item/detail/sib.htm";

    explicit StockData(const Catalog &catalog);

    HttpResponse answer(const HttpRequest &request) const;

    // The address an item page names, for a server on `port`.
    static QString address(const CatalogItem &item, const CatalogShop &shop, quint16 port);
    // The JSON of an item.
    static QString json(const CatalogItem &item);
    // The JSON of an item the catalog does not have.
    static QString notFoundJson();

private:
    const Catalog &m_catalog;
};
