#include "MarketSite.h"

#include "Catalog.h"
#include "Router.h"
#include "SimHosts.h"

#include <QUrl>

MarketSite::MarketSite(const Catalog &catalog)
    : m_catalog(catalog)
{
}

void MarketSite::install(Router &router)
{
    router.addExact(HostRole::Market, QStringLiteral("/"), [this](const HttpRequest &request) { return home(request); });
}

QString MarketSite::shopPath(const QString &shopId)
{
    return QStringLiteral("/shop/%1.htm").arg(shopId);
}

QString MarketSite::itemPath(const QString &itemId)
{
    return QStringLiteral("/item.htm?id=%1").arg(itemId);
}

HttpResponse MarketSite::home(const HttpRequest &) const
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>淘宝网 - 淘！我喜欢</title>\n</head>\n<body>\n"
        "<div class=\"site-nav\"><a href=\"%1\">亲，请登录</a></div>\n"
        "<h1>热门店铺</h1>\n<ul class=\"shop-list\">\n")
                       .arg(QString::fromLatin1(LoginPath));
    for (const CatalogShop &shop : m_catalog.shops()) {
        const auto items = m_catalog.itemsOfShop(shop.id);
        html += QStringLiteral("<li class=\"shop\" data-id=\"%1\"><a href=\"%2\">%3</a> 掌柜：%4 %5 %6 %7 件宝贝%8\n")
                    .arg(shop.id, shopPath(shop.id), shop.name.toHtmlEscaped(), shop.nick.toHtmlEscaped(),
                         shop.location.province, shop.location.city)
                    .arg(items.size())
                    .arg(shop.mall ? QStringLiteral(" <span class=\"mall\">天猫</span>") : QString());
        html += QStringLiteral("<ul class=\"items\">\n");
        for (const CatalogItem *item : items) {
            html += QStringLiteral("<li><a href=\"%1\">%2</a> <em>￥%3</em></li>\n")
                        .arg(itemPath(item->id).toHtmlEscaped(), item->title.toHtmlEscaped(), item->price);
        }
        html += QStringLiteral("</ul></li>\n");
    }
    html += QStringLiteral("</ul>\n</body>\n</html>\n");
    return HttpResponse::gbkHtml(200, html);
}

HttpResponse MarketSite::captchaPage(const HttpRequest &request)
{
    // The login link goes back to the page that was asked for, the way the
    // marketplace sends people round after the check.
    const QString asked = QStringLiteral("http://%1%2").arg(QString::fromLatin1(request.header("Host")),
                                                              QString::fromLatin1(request.target));
    const QString login = SimHosts::baseUrl(HostRole::Market, request.localPort) + QString::fromLatin1(LoginPath)
                          + QStringLiteral("?redirectURL=") + QString::fromLatin1(QUrl::toPercentEncoding(asked));
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>验证码</title>\n</head>\n<body>\n"
        "<div class=\"captcha\" data-host=\"%1\">\n<p>请提交验证码后继续</p>\n"
        "<p><a href=\"%2\">登录</a></p>\n</div>\n</body>\n</html>\n")
                             .arg(SimHosts::address(HostRole::Security), login.toHtmlEscaped());
    return HttpResponse::gbkHtml(200, html);
}

HttpResponse MarketSite::restrictedPage()
{
    return HttpResponse::gbkHtml(200, QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n"
                                                     "<title>访问受限</title>\n</head>\n<body>\n"
                                                     "<p>亲，访问受限了</p>\n</body>\n</html>\n"));
}
