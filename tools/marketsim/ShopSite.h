#pragma once

#include "Catalog.h"
#include "HttpResponse.h"

#include <QByteArray>
#include <QList>
#include <QString>

class Router;

// The shops' own hosts. Every shop of the catalog has one (SimHosts::
// shopAddress), as every marketplace shop had its shopNNN host; the pages
// find their shop by the address the request came in on. All pages are GBK.
//
// - "/" and "/index.htm": the shop's home page. It names the seller nick
//   (<div class="shop-nick" data-nick="NICK">), the shop name and links to
//   "/search.htm?search=y" and every "/category-CID.htm?search=y", and holds
//   no list and no mark of one.
// - "/search.htm" (the whole shop) and "/category-CID.htm" (the items whose
//   shop categories hold CID, CID one of the shop's): the list pages. The
//   page is the query's last "pageNo" value (1 when it is missing or no
//   whole number above 0); other query keys do not matter. A page holds
//   pageSize items in catalog order; there are ceil(items / pageSize)
//   pages, at least one, and a page past the last shows an empty list with
//   its marks.
//
// The list itself is in one of three layouts, byte for byte what the crawl
// rule page (rules/kavrel/velmora_rules_v1/copy_fwz39.htm) cuts:
//   grid:  <div class="shop-hesper-bd grid"> <dl class="item" ...> ... </div><!--hesper-end-->
//   list:  <ul class="shop-list"> <li class="item-line"> ... </ul><!--list-end-->
//   items: <div class="J_TItems"> <div class="item-box"> ... </div><!--items-end-->
// followed by the page count: <div class="pagination"><span class="page-info">P/N</span></div>
// after grid and items, <input type="hidden" id="J_TotalPage" value="N"> after list.
// Item links go to the main host's item page; titles are escaped for GBK
// with "新款" in <span class="red">. An item with "listTitle": false shows
// an empty title.
//
// How a shop lists depends on its listing style (CatalogShopListing):
// - grid, list: the list pages as above; a shop may switch layout on even
//   pages and may show its first item again at the end of its last
//   whole-shop page.
// - async: the list pages are frames that name the list's address in
//   <div class="J_TAsyncWidget" data-url="/i/asynSearch.htm?mid=w-8451-0&amp;search=y[&amp;scid=CID]">;
//   that address (plus "&pageNo=P") answers the list in layout list as a
//   script string fragment: every '"' written '\"'.
// - captcha: the list pages answer the captcha page unless the request
//   carries the login cookie. Logging in on the main host comes back
//   through "/member/pass.htm?to=ADDRESS" on the shop host, which sets the
//   cookie there and sends the visitor on to ADDRESS (on that host only;
//   anything else goes to "/").
// - none: the list pages say "本店暂无宝贝分类页" and hold no list; the items
//   are found through the shop search on the main host (ShopSearch.h).
//
// The main host's "/shop/ID.htm" sends the visitor to the shop's home.
class ShopSite
{
public:
    using Layout = CatalogShopListing::Layout;

    static constexpr const char *AsyncListPath = "/i/asynSearch.htm";
    static constexpr const char *NoListText = "本店暂无宝贝分类页";

    explicit ShopSite(const Catalog &catalog);
    void install(Router &router);

    HttpResponse home(const HttpRequest &request) const;
    QString ownNavigation(const CatalogShop &shop, quint16 port) const;
    // Whether a category's list shows the item.
    static bool inCategory(const CatalogShop &shop, const CatalogItem &item, const QString &categoryId);
    HttpResponse wholeShopList(const HttpRequest &request) const;
    HttpResponse categoryList(const HttpRequest &request) const;
    HttpResponse asyncList(const HttpRequest &request) const;
    static HttpResponse pass(const HttpRequest &request);
    // "/shop/ID.htm" on the main host.
    HttpResponse shopRedirect(const HttpRequest &request) const;

    // Every shop with its address, listing style and counts, for tests:
    // [{"id", "nick", "name", "home", "list", "itemCount",
    //   "categories": [{"id", "name", "itemCount"}]}].
    QByteArray shopsJson(quint16 port) const;
    // "http://127.0.1.N:PORT/", or empty for an unknown shop.
    QString homeAddress(const QString &shopId, quint16 port) const;

    // The last "pageNo" of a raw query, 1 when there is none or it is no
    // whole number above 0.
    static int pageNumber(const QByteArray &query);
    // The list area and the page count mark after it.
    static QString listHtml(const QList<const CatalogItem *> &items, Layout layout, int page, int pageCount,
                            quint16 port);
    // The item's link on the main host, with the list's tracking token
    // ("&rn=", written "&amp;rn=") or without.
    static QString itemLink(const QString &itemId, quint16 port, bool withToken);

private:
    struct ListPage {
        QList<const CatalogItem *> items;
        int pageCount = 1;
    };

    const CatalogShop *shopOf(const HttpRequest &request) const;
    bool hasCategory(const CatalogShop &shop, const QString &categoryId) const;
    // What page `page` of the shop's list (or one category's) shows.
    ListPage listPage(const CatalogShop &shop, const QString &categoryId, int page) const;
    HttpResponse listResponse(const HttpRequest &request, const CatalogShop &shop, const QString &categoryId) const;

    const Catalog &m_catalog;
};
