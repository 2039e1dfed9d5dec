/*
 * Answers the main host's shop search from the catalog. parse reads the nick, keyword, offset and
 * optional price range from the query. results collects that seller's matching items in catalog
 * order. answer cuts one page of PageSize items and renders it as GBK HTML with the keyword marked
 * in each title.
 */
#include "ShopSearch.h"

#include "Catalog.h"
#include "GbkText.h"
#include "MarketSite.h"
#include "Router.h"
#include "SimHosts.h"

#include <QRegularExpression>

namespace {

// The raw value of the first `key` in a query, or nothing.
std::optional<QByteArray> rawValue(const QByteArray &query, const QByteArray &key)
{
    // The first pair with that exact name wins; its value is returned still percent-encoded.
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if ((eq < 0 ? pair : pair.left(eq)) == key)
            return eq < 0 ? QByteArray() : pair.mid(eq + 1);
    }
    return std::nullopt;
}

} // namespace

ShopSearch::ShopSearch(const Catalog &catalog)
    : m_catalog(catalog)
{
}

void ShopSearch::install(Router &router)
{
    router.addExact(HostRole::Market, QString::fromLatin1(Path),
                    [this](const HttpRequest &request) { return answer(request); });
}

QString ShopSearch::queryText(const QByteArray &query, const QByteArray &key)
{
    std::optional<QByteArray> value = rawValue(query, key);
    if (!value)
        return QString();
    value->replace('+', ' ');
    const QByteArray bytes = QByteArray::fromPercentEncoding(*value);
    // "+" becomes a space before decoding. The bytes are read as UTF-8 when they are valid UTF-8,
    // and as GBK otherwise.
    return GbkText::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : GbkText::decode(bytes);
}

ShopSearch::Query ShopSearch::parse(const QByteArray &query)
{
    Query result;
    result.nick = queryText(query, "nick");
    // The keyword is trimmed but the nick is not, so a nick with stray spaces matches no shop.
    result.keyword = queryText(query, "q").trimmed();
    bool ok = false;
    // A negative or unreadable offset becomes 0: "s=-5" and "s=abc" both give 0, and "s=48" gives
    // 48.
    result.offset = qMax(0, queryText(query, "s").toInt(&ok));
    if (!ok)
        result.offset = 0;

    // "reserve_price[10, 99.5]" captures "10" and "99.5", with the spaces trimmed by the lazy
    // groups. If either side fails to parse, as in "[ , 50]", no range is set, so low and high are
    // both set or both unset.
    static const QRegularExpression filter(
        QStringLiteral("^reserve_price\\[\\s*([^,\\]]*?)\\s*,\\s*([^,\\]]*?)\\s*\\]$"));
    const QRegularExpressionMatch m = filter.match(queryText(query, "filter"));
    if (m.hasMatch()) {
        bool lowOk = false;
        bool highOk = false;
        const double low = m.captured(1).toDouble(&lowOk);
        const double high = m.captured(2).toDouble(&highOk);
        if (lowOk && highOk) {
            result.low = low;
            result.high = high;
        }
    }
    return result;
}

QList<const CatalogItem *> ShopSearch::results(const Query &query) const
{
    QList<const CatalogItem *> found;
    // An empty nick gives no results rather than every shop's items.
    if (query.nick.isEmpty())
        return found;
    for (const CatalogShop &shop : m_catalog.shops()) {
        // Several shops with the same nick all contribute, in catalog order.
        if (shop.nick != query.nick)
            continue;
        for (const CatalogItem *item : m_catalog.itemsOfShop(shop.id)) {
            // The bounds are inclusive, and the range is checked only when parse set both ends.
            const double price = item->price.toDouble();
            if (query.low && (price < *query.low || price > *query.high))
                continue;
            // contains is case-sensitive, so the keyword must match the title as written.
            if (!query.keyword.isEmpty() && !item->title.contains(query.keyword))
                continue;
            found.append(item);
        }
    }
    return found;
}

HttpResponse ShopSearch::answer(const HttpRequest &request) const
{
    // Any app value other than exactly "shopsearch" gives 404.
    if (queryText(request.query, "app") != QLatin1String("shopsearch"))
        return HttpResponse::notFound();
    const Query query = parse(request.query);
    const QList<const CatalogItem *> all = results(query);
    // The offset is clamped to the result count, so a page past the end is empty. With 100
    // results, s=96 shows items 96–99 and s=200 shows none.
    const QList<const CatalogItem *> shown = all.mid(qMin<qsizetype>(query.offset, all.size()), PageSize);

    // The summary shows the total number of results, not the number on this page.
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>%1-店内搜索-淘宝网</title>\n"
                                  "</head>\n<body>\n<div class=\"search-hd\">掌柜：%1</div>\n"
                                  "<div class=\"search-summary\">共找到 <em>%2</em> 件宝贝</div>\n<div class=\"item-list\">\n")
                       .arg(GbkText::htmlEscaped(query.nick))
                       .arg(all.size());
    const QString market = SimHosts::baseUrl(HostRole::Market, request.localPort);
    for (const CatalogItem *item : shown) {
        const QString title = GbkText::htmlEscapedMarked(item->title, query.keyword, QStringLiteral("<span class=\"H\">"),
                                                         QStringLiteral("</span>"));
        html += QStringLiteral("<div class=\"item\" data-nid=\"%1\"><h3 class=\"item-title\">%2</h3>"
                               "<a class=\"item-link\" href=\"%3\" target=\"_blank\">查看宝贝</a>"
                               "<div class=\"price\">%4</div></div>\n")
                    .arg(item->id, title, market + MarketSite::itemPath(item->id), item->price);
    }
    // Only an empty page carries the no-result text, so it never appears next to an item title.
    if (shown.isEmpty())
        html += QStringLiteral("<p class=\"no-result\">%1</p>\n").arg(QString::fromUtf8(NoResultText));
    html += QStringLiteral("</div>\n</body>\n</html>\n");
    return HttpResponse::gbkHtml(200, html);
}
