/*
 * Serves each shop's own host (home page, whole-shop and category list pages, the async list
 * fragment and the login pass-through) plus the main host's "/shop/ID.htm" redirect. install()
 * registers the handlers on the Router. The shop-host pages find their shop through shopOf() from
 * the local address the request arrived on, so an address with no catalog shop gets 404. List
 * requests go through listResponse(), which acts on the shop's listing style, then pageNumber(),
 * listPage() and listHtml() build the list inside the frame from page(). The only state is the
 * borrowed const Catalog, which shopsJson() also summarises for tests.
 */
#include "ShopSite.h"

#include "GbkText.h"
#include "MarketSite.h"
#include "Router.h"
#include "SimHosts.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

using Style = CatalogShopListing::Style;
using Layout = CatalogShopListing::Layout;

// categoryList() cuts the id back out of the path with these two constants, and shopRedirect()
// chops HtmSuffix, so changing them changes the parsing as well as the links.
const QString CategoryPrefix = QStringLiteral("/category-");
const QString HtmSuffix = QStringLiteral(".htm");

// For example, id "12" gives "/category-12.htm"; callers append "?search=y" themselves.
QString categoryPath(const QString &categoryId)
{
    return CategoryPrefix + categoryId + HtmSuffix;
}

// The top of every page of a shop: its name and its seller's nick, then
// its categories.
QString page(const CatalogShop &shop, const QString &title, const QString &body)
{
    const QString name = GbkText::htmlEscaped(shop.name);
    const QString nick = GbkText::htmlEscaped(shop.nick);
    // %2 is used twice, so the escaped shop name fills both the title and the heading. The title
    // is escaped here, but body is appended as given, so callers must pass markup that is already
    // escaped.
    QString out = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>%1-%2-淘宝网</title>\n"
                                 "</head>\n<body>\n<div class=\"shop-hd\">\n<h1 class=\"shop-name\"><a href=\"/\">%2</a></h1>\n"
                                 "<div class=\"shop-nick\" data-nick=\"%3\">掌柜：%3</div>\n</div>\n")
                      .arg(GbkText::htmlEscaped(title), name, nick);
    out += QStringLiteral("<div class=\"shop-cats\">\n<h4>宝贝分类</h4>\n<ul class=\"cats-tree\">\n"
                          "<li class=\"cat-all\"><a href=\"/search.htm?search=y\">查看所有宝贝</a></li>\n");
    // Every category is listed flat in catalog order, sub-categories included; only
    // ownNavigation() nests them under their parents.
    for (const CatalogShopCategory &category : shop.categories) {
        out += QStringLiteral("<li class=\"cat\" data-id=\"%1\"><a href=\"%2?search=y\">%3</a></li>\n")
                   .arg(category.id, categoryPath(category.id), GbkText::htmlEscaped(category.name));
    }
    out += QStringLiteral("</ul>\n</div>\n");
    return out + body + QStringLiteral("</body>\n</html>\n");
}

QString listCaption(const CatalogShop &shop, const QString &categoryId)
{
    // When no category has the id, as for the whole-shop list, the fixed all-items caption is used
    // instead.
    for (const CatalogShopCategory &category : shop.categories) {
        if (category.id == categoryId)
            return category.name;
    }
    return QStringLiteral("所有宝贝");
}

QString entry(const CatalogItem &item, Layout layout, quint16 port)
{
    const QString link = ShopSite::itemLink(item.id, port, true);
    const QString plainLink = ShopSite::itemLink(item.id, port, false);
    // Only the first picture is used. With no pictures, value(0) is empty and the URL ends in
    // "/bao/uploaded/_240x240.jpg".
    const QString picture = SimHosts::baseUrl(HostRole::Picture, port) + QStringLiteral("/bao/uploaded/")
                            + item.pictures.value(0) + QStringLiteral("_240x240.jpg");
    // With listTitle false the title is empty but the link and price are still written. Otherwise
    // every "新款" in the escaped title is wrapped in the red span.
    const QString title = item.listTitle ? GbkText::htmlEscapedMarked(item.title, QStringLiteral("新款"),
                                                                      QStringLiteral("<span class=\"red\">"),
                                                                      QStringLiteral("</span>"))
                                         : QString();
    switch (layout) {
    case Layout::Grid:
        // Grid uses the tokened link for both the photo and the name. The other layouts put the
        // plain link on the title.
        return QStringLiteral("<dl class=\"item\" data-id=\"%1\"><dt class=\"photo\"><a href=\"%2\" target=\"_blank\">"
                              "<img src=\"%3\"></a></dt><dd class=\"detail\"><a class=\"item-name\" href=\"%2\" "
                              "target=\"_blank\">%4</a><div class=\"attribute\"><span class=\"c-price\">%5</span></div>"
                              "</dd></dl>\n")
            .arg(item.id, link, picture, title, item.price);
    case Layout::List:
        return QStringLiteral("<li class=\"item-line\"><a class=\"pic\" href=\"%1\"><img src=\"%2\"></a><p class=\"title\">"
                              "<a class=\"item-name\" href=\"%3\">%4</a></p><p class=\"price\">%5</p></li>\n")
            .arg(link, picture, plainLink, title, item.price);
    case Layout::Items:
        // Items leaves the switch and uses the item-box markup returned below it.
        break;
    }
    return QStringLiteral("<div class=\"item-box\"><a class=\"photo\" href=\"%1\"><img src=\"%2\"></a>"
                          "<a class=\"item-title\" href=\"%3\">%4</a><span class=\"price\">%5</span></div>\n")
        .arg(link, picture, plainLink, title, item.price);
}

// A cookie set on another host does not count here, as in a browser.
bool loggedIn(const HttpRequest &request)
{
    // Any non-empty value of the login cookie counts as logged in; its content is not checked.
    return !request.cookie(MarketSite::LoginCookie).isEmpty();
}

HttpResponse redirect(const QByteArray &location)
{
    // The Location header keeps the raw bytes, while the body link gets the HTML-escaped Latin-1
    // reading of them.
    HttpResponse response = HttpResponse::gbkHtml(
        302, QStringLiteral("<html><body><a href=\"%1\">继续</a></body></html>")
                 .arg(QString::fromLatin1(location).toHtmlEscaped()));
    response.setHeader("Location", location);
    return response;
}

} // namespace

ShopSite::ShopSite(const Catalog &catalog)
    : m_catalog(catalog)
{
}

void ShopSite::install(Router &router)
{
    const auto homePage = [this](const HttpRequest &request) { return home(request); };
    router.addExact(HostRole::Shop, QStringLiteral("/"), homePage);
    router.addExact(HostRole::Shop, QStringLiteral("/index.htm"), homePage);
    router.addExact(HostRole::Shop, QStringLiteral("/search.htm"),
                    [this](const HttpRequest &request) { return wholeShopList(request); });
    // The pattern admits only digits as an id; categoryList() still refuses ids the shop does not
    // have.
    router.addPattern(HostRole::Shop, QRegularExpression(QStringLiteral("/category-[0-9]+\\.htm")),
                      [this](const HttpRequest &request) { return categoryList(request); });
    router.addExact(HostRole::Shop, QString::fromLatin1(AsyncListPath),
                    [this](const HttpRequest &request) { return asyncList(request); });
    // pass() is static and needs no shop, so no this is captured.
    router.addExact(HostRole::Shop, QString::fromLatin1(MarketSite::ShopPassPath), &ShopSite::pass);
    // This route is on the main host, not the shop hosts; it sends visitors from there to a shop
    // host.
    router.addPattern(HostRole::Market, QRegularExpression(QStringLiteral("/shop/[^/]+\\.htm")),
                      [this](const HttpRequest &request) { return shopRedirect(request); });
}

// Takes the last pageNo in the query: "pageNo=2&pageNo=3" gives 3, "pageNo=%33" gives 3, and
// "pageNo=0", "pageNo=x" or no pageNo give 1. Keys are compared raw, so a percent-encoded key does
// not count, and pairs without '=' are skipped.
int ShopSite::pageNumber(const QByteArray &query)
{
    QByteArray last;
    bool found = false;
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq >= 0 && pair.left(eq) == "pageNo") {
            last = QByteArray::fromPercentEncoding(pair.mid(eq + 1));
            found = true;
        }
    }
    bool ok = false;
    const int page = found ? last.toInt(&ok) : 0;
    // ok stays false when pageNo was never found, so that case also lands on 1.
    return ok && page > 0 ? page : 1;
}

QString ShopSite::itemLink(const QString &itemId, quint16 port, bool withToken)
{
    const QString link = SimHosts::baseUrl(HostRole::Market, port) + MarketSite::itemPath(itemId);
    if (!withToken)
        return link;
    // A fixed token per item, as the list's tracking value was.
    const QByteArray token = QCryptographicHash::hash(itemId.toUtf8(), QCryptographicHash::Md5).toHex().left(8);
    // The ampersand is written already HTML-escaped, so a tokened link is only fit for insertion
    // into markup.
    return link + QStringLiteral("&amp;rn=") + QString::fromLatin1(token);
}

// Wraps the entries in the layout's container and end comment, then adds the page-count mark. Page
// 3 of 5 in grid or items gives "3/5", while list gives only a hidden input holding 5.
QString ShopSite::listHtml(const QList<const CatalogItem *> &items, Layout layout, int page, int pageCount,
                           quint16 port)
{
    QString out;
    switch (layout) {
    case Layout::Grid: out = QStringLiteral("<div class=\"shop-hesper-bd grid\">\n"); break;
    case Layout::List: out = QStringLiteral("<ul class=\"shop-list\">\n"); break;
    case Layout::Items: out = QStringLiteral("<div class=\"J_TItems\">\n"); break;
    }
    for (const CatalogItem *item : items)
        out += entry(*item, layout, port);
    switch (layout) {
    case Layout::Grid: out += QStringLiteral("</div><!--hesper-end-->\n"); break;
    case Layout::List: out += QStringLiteral("</ul><!--list-end-->\n"); break;
    case Layout::Items: out += QStringLiteral("</div><!--items-end-->\n"); break;
    }
    if (layout == Layout::List)
        return out + QStringLiteral("<input type=\"hidden\" id=\"J_TotalPage\" value=\"%1\">\n").arg(pageCount);
    return out + QStringLiteral("<div class=\"pagination\"><span class=\"page-info\">%1/%2</span></div>\n")
                     .arg(page)
                     .arg(pageCount);
}

const CatalogShop *ShopSite::shopOf(const HttpRequest &request) const
{
    // A shop-range address whose index is past the catalog's shop count yields null, and the
    // handlers turn that into 404.
    const std::optional<int> index = SimHosts::shopIndex(request.localAddress);
    if (!index || *index >= m_catalog.shops().size())
        return nullptr;
    return &m_catalog.shops().at(*index);
}

bool ShopSite::hasCategory(const CatalogShop &shop, const QString &categoryId) const
{
    for (const CatalogShopCategory &category : shop.categories) {
        if (category.id == categoryId)
            return true;
    }
    return false;
}

bool ShopSite::inCategory(const CatalogShop &shop, const CatalogItem &item, const QString &categoryId)
{
    // A top-level category shows the items of the categories below it too.
    for (const CatalogShopCategory &category : shop.categories) {
        // Only one level down is covered. With top "10" and sub "11" (parent "10"), an item
        // holding "11" shows in "10", but an item under a child of "11" does not.
        if ((category.id == categoryId || category.parent == categoryId) && item.shopCategories.contains(category.id))
            return true;
    }
    return false;
}

// Filters the shop's items (catalog order) by category, then slices out one page. With pageSize 10
// and 23 items there are 3 pages, and page 3 holds items 20 to 22. Page 4 is empty but still
// reports 3 pages. No items gives 1 page that is empty.
ShopSite::ListPage ShopSite::listPage(const CatalogShop &shop, const QString &categoryId, int page) const
{
    QList<const CatalogItem *> all = m_catalog.itemsOfShop(shop.id);
    if (!categoryId.isEmpty()) {
        all.removeIf([&](const CatalogItem *item) { return !inCategory(shop, *item, categoryId); });
    }
    // A pageSize of zero or less is treated as 1, which also keeps the division below from
    // dividing by zero.
    const qsizetype size = qMax(1, shop.listing.pageSize);
    ListPage result;
    result.pageCount = int(qMax<qsizetype>(1, (all.size() + size - 1) / size));
    // A page past the last keeps an empty item list rather than failing, so the page marks are
    // still written.
    if (page <= result.pageCount)
        result.items = all.mid((page - 1) * size, size);
    // The first item is repeated only on the whole-shop list's last page, which can then hold
    // pageSize + 1 entries. A page past the last never gets it.
    if (categoryId.isEmpty() && shop.listing.repeatFirstItem && page == result.pageCount && !all.isEmpty())
        result.items.append(all.first());
    return result;
}

// The home page's own navigation, which the seller's own-shop query reads:
// every top-level category (marked "fst-cat", its number in the link) with
// its sub-categories after it (their number in "data-cid"), a separator
// entry without a name, the end of the tree, then the recommended items
// (the first one gives the shop's location) and a footer list whose
// entries look like categories but lie past the end.
QString ShopSite::ownNavigation(const CatalogShop &shop, quint16 port) const
{
    QString out = QStringLiteral("<div class=\"J_TShopNav\">\n<ul class=\"J_TCatsTree\">\n");
    const auto subEntry = [](const CatalogShopCategory &c) {
        return QStringLiteral("<li class=\"cat snd-cat\"><a class=\"cat-link\" data-cid=\"%1\" href=\"%2?search=y\">%3</a>"
                              "</li>\n")
            .arg(c.id, categoryPath(c.id), GbkText::htmlEscaped(c.name));
    };
    // Only categories with no parent start an entry. Sub-categories are found by scanning for
    // their parent's id, so a sub-category whose parent is not top-level is never shown.
    for (const CatalogShopCategory &top : shop.categories) {
        if (!top.parent.isEmpty())
            continue;
        out += QStringLiteral("<li class=\"cat fst-cat\"><a class=\"cat-name fst-cat-name\" href=\"%1?search=y\">%2</a>"
                              "</li>\n")
                   .arg(categoryPath(top.id), GbkText::htmlEscaped(top.name));
        for (const CatalogShopCategory &sub : shop.categories) {
            if (sub.parent == top.id)
                out += subEntry(sub);
        }
    }
    // The separator links to category "0" with a blank name. Its list answers 404 unless the shop
    // has a category with that id.
    out += QStringLiteral("<li class=\"cat cat-sep\"><a class=\"cat-name\" href=\"%1?search=y\"> </a></li>\n"
                          "</ul><!--cats-tree-end-->\n</div>\n<div class=\"J_TShopRecommend\">\n<ul class=\"items\">\n")
               .arg(categoryPath(QStringLiteral("0")));
    const auto items = m_catalog.itemsOfShop(shop.id);
    // At most the first four items, in catalog order, are recommended.
    for (qsizetype i = 0; i < items.size() && i < 4; ++i) {
        // Dropping "http:" leaves a scheme-relative "//address:port/..." link.
        const QString link = itemLink(items.at(i)->id, port, false).mid(QStringLiteral("http:").size());
        out += QStringLiteral("<li><a class=\"item-link\" href=\"%1\">%2</a></li>\n")
                   .arg(link, GbkText::htmlEscaped(items.at(i)->title));
    }
    // The footer's orderType key is ignored by the list pages, so this link shows the plain
    // whole-shop list.
    out += QStringLiteral("</ul>\n</div>\n<div class=\"shop-ft\">\n<ul class=\"cat-hot-list\">\n"
                          "<li class=\"cat-hot\"><a class=\"cat-name\" href=\"/search.htm?search=y&amp;orderType=hotsell\">"
                          "热卖宝贝</a></li>\n</ul>\n</div>\n");
    return out;
}

HttpResponse ShopSite::home(const HttpRequest &request) const
{
    const CatalogShop *shop = shopOf(request);
    if (!shop)
        return HttpResponse::notFound();
    return HttpResponse::gbkHtml(200, page(*shop, QStringLiteral("首页"),
                                           QStringLiteral("<div class=\"shop-intro\">\n<p>欢迎光临%1</p>\n</div>\n")
                                                   .arg(GbkText::htmlEscaped(shop->name))
                                               + ownNavigation(*shop, request.localPort)));
}

HttpResponse ShopSite::wholeShopList(const HttpRequest &request) const
{
    const CatalogShop *shop = shopOf(request);
    if (!shop)
        return HttpResponse::notFound();
    return listResponse(request, *shop, QString());
}

HttpResponse ShopSite::categoryList(const HttpRequest &request) const
{
    const CatalogShop *shop = shopOf(request);
    const QString path = request.decodedPath();
    // For "/category-12.htm" this is mid(10, 16 - 10 - 4), which gives "12".
    const QString categoryId = path.mid(CategoryPrefix.size(), path.size() - CategoryPrefix.size() - HtmSuffix.size());
    if (!shop || !hasCategory(*shop, categoryId))
        return HttpResponse::notFound();
    return listResponse(request, *shop, categoryId);
}

// None and Async return a frame with no list. Captcha falls through to the normal list only when
// the login cookie is present. Grid and List always do.
HttpResponse ShopSite::listResponse(const HttpRequest &request, const CatalogShop &shop, const QString &categoryId) const
{
    const QString title = listCaption(shop, categoryId);
    switch (shop.listing.style) {
    case Style::None:
        return HttpResponse::gbkHtml(200, page(shop, title,
                                               QStringLiteral("<div class=\"shop-list-bd\">\n<p class=\"no-list\">%1</p>\n"
                                                              "</div>\n")
                                                   .arg(QString::fromUtf8(NoListText))));
    case Style::Async: {
        // The "&amp;" is literal in the attribute, so a client reading data-url must unescape it
        // before requesting.
        QString address = QString::fromLatin1(AsyncListPath) + QStringLiteral("?mid=w-8451-0&amp;search=y");
        if (!categoryId.isEmpty())
            address += QStringLiteral("&amp;scid=") + categoryId;
        return HttpResponse::gbkHtml(200, page(shop, title,
                                               QStringLiteral("<div class=\"J_TModule\" data-title=\"宝贝列表\">"
                                                              "<div class=\"J_TAsyncWidget\" data-url=\"%1\"></div></div>\n")
                                                   .arg(address)));
    }
    case Style::Captcha:
        if (!loggedIn(request))
            return MarketSite::captchaPage(request);
        break;
    case Style::Grid:
    case Style::List:
        break;
    }
    // The same page number picks both the slice and the layout, so a shop whose layout varies by
    // page changes layout between pages.
    const int number = pageNumber(request.query);
    const ListPage list = listPage(shop, categoryId, number);
    const QString body = QStringLiteral("<div class=\"shop-list-bd\">\n")
                         + listHtml(list.items, shop.listing.layoutOfPage(number), number, list.pageCount,
                                    request.localPort)
                         + QStringLiteral("</div>\n");
    return HttpResponse::gbkHtml(200, page(shop, title, body));
}

HttpResponse ShopSite::asyncList(const HttpRequest &request) const
{
    const CatalogShop *shop = shopOf(request);
    // The fragment exists only for async shops; any other style answers 404 here even though the
    // route is installed on every shop host.
    if (!shop || shop->listing.style != Style::Async)
        return HttpResponse::notFound();
    const QString categoryId = request.queryItems().queryItemValue(QStringLiteral("scid"), QUrl::FullyDecoded);
    // An absent or empty scid means the whole shop, including the repeated first item on the last
    // page.
    if (!categoryId.isEmpty() && !hasCategory(*shop, categoryId))
        return HttpResponse::notFound();
    const int number = pageNumber(request.query);
    const ListPage list = listPage(*shop, categoryId, number);
    QString html = listHtml(list.items, shop->listing.layoutOfPage(number), number, list.pageCount, request.localPort);
    // The list arrived inside a script string.
    html.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return HttpResponse::gbkHtml(200, html);
}

HttpResponse ShopSite::pass(const HttpRequest &request)
{
    const QString to = request.queryItems().queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    const QUrl target(to, QUrl::TolerantMode);
    bool sameHost = false;
    if (target.isValid() && target.scheme().toLower() == QLatin1String("http")) {
        bool ok = false;
        const quint32 host = QHostAddress(target.host()).toIPv4Address(&ok);
        // A missing port in the target counts as 80, so on another port an address without one is
        // refused.
        sameHost = ok && host == request.localAddress.toIPv4Address() && target.port(80) == request.localPort;
    } else if (target.isValid() && target.isRelative() && to.startsWith(QLatin1Char('/'))
               && !to.startsWith(QLatin1String("//"))) {
        sameHost = true;
    }
    HttpResponse response = redirect(sameHost ? target.toEncoded() : QByteArray("/"));
    response.setHeader("Set-Cookie", QByteArray(MarketSite::LoginCookie) + "=1; Path=/");
    return response;
}

// Unknown shops (index -1) and shops past the address range both give an empty string.
QString ShopSite::homeAddress(const QString &shopId, quint16 port) const
{
    const qsizetype index = m_catalog.shopIndex(shopId);
    if (index < 0 || index >= SimHosts::MaxShops)
        return QString();
    return SimHosts::shopBaseUrl(int(index), port) + QLatin1Char('/');
}

HttpResponse ShopSite::shopRedirect(const HttpRequest &request) const
{
    // "/shop/ID.htm"
    QString id = request.decodedPath().mid(int(qstrlen("/shop/")));
    id.chop(HtmSuffix.size());
    const QString home = homeAddress(id, request.localPort);
    if (home.isEmpty())
        return HttpResponse::notFound();
    return redirect(home.toLatin1());
}

QByteArray ShopSite::shopsJson(quint16 port) const
{
    QJsonArray shops;
    for (const CatalogShop &shop : m_catalog.shops()) {
        const QList<const CatalogItem *> items = m_catalog.itemsOfShop(shop.id);
        QJsonArray categories;
        for (const CatalogShopCategory &category : shop.categories) {
            qsizetype count = 0;
            for (const CatalogItem *item : items)
                count += inCategory(shop, *item, category.id);
            categories.append(QJsonObject{{QStringLiteral("id"), category.id},
                                          {QStringLiteral("name"), category.name},
                                          {QStringLiteral("itemCount"), qint64(count)}});
        }
        shops.append(QJsonObject{
            {QStringLiteral("id"), shop.id},
            {QStringLiteral("nick"), shop.nick},
            {QStringLiteral("name"), shop.name},
            {QStringLiteral("home"), homeAddress(shop.id, port)},
            {QStringLiteral("list"), CatalogShopListing::styleName(shop.listing.style)},
            {QStringLiteral("itemCount"), qint64(items.size())},
            {QStringLiteral("categories"), categories},
        });
    }
    return QJsonDocument(shops).toJson(QJsonDocument::Compact);
}
