#pragma once

#include "HttpResponse.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class Catalog;
class Router;
struct CatalogItem;

// The shop search of the main host, GBK:
//   /search?app=shopsearch&nick=NICK&s=OFFSET&filter=reserve_price%5BLOW%2CHIGH%5D[&q=KEYWORD]
// The results are the items of the seller with that nick, in catalog order,
// whose price lies in [LOW, HIGH] (no limit when the filter is missing or
// unreadable) and, with a keyword, whose title holds it (as written, case
// and all). A page shows results [s, s + 48), each as
//   <div class="item" data-nid="N"><h3 class="item-title">TITLE</h3>
//   <a class="item-link" href="MARKET/item.htm?id=N" target="_blank">查看宝贝</a><div class="price">PRICE</div></div>
// (on one line) with the keyword in TITLE as <span class="H">keyword</span>.
// A page past the results says "没有找到相关宝贝" and has no item title.
// The search rule page (rules/kavrel/velmora_rules_v1/copy_fdp49.htm) reads
// it. Nick and keyword are percent-encoded UTF-8, or GBK when the bytes are
// no UTF-8; "+" is a space.
class ShopSearch
{
public:
    static constexpr const char *Path = "/search";
    static constexpr int PageSize = 48;
    static constexpr const char *NoResultText = "没有找到相关宝贝";

    struct Query {
        QString nick;
        QString keyword;
        int offset = 0;
        std::optional<double> low;   // both or neither
        std::optional<double> high;
    };

    explicit ShopSearch(const Catalog &catalog);
    void install(Router &router);

    HttpResponse answer(const HttpRequest &request) const;

    static Query parse(const QByteArray &query);
    // Every result of the query, not only one page's.
    QList<const CatalogItem *> results(const Query &query) const;
    // A query value as the search box sends it; empty when absent.
    static QString queryText(const QByteArray &query, const QByteArray &key);

private:
    const Catalog &m_catalog;
};
