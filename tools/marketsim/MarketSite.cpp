/*
 * Serves the marketplace's main-host pages: a home page listing catalog shops and some of their
 * items, a login form, the form's submit, and the captcha and restricted pages. install registers
 * only the home page, the login page and the login submit for the Market role; captchaPage and
 * restrictedPage are static and are not registered here. Query values are read as form-encoded GBK
 * through gbkQueryValue. A successful login submit sets the login cookie and redirects. When the
 * target is on a shop host, the redirect first goes through that host's pass page.
 */
#include "MarketSite.h"

#include "Catalog.h"
#include "GbkText.h"
#include "Router.h"
#include "SimHosts.h"

#include <QUrl>

MarketSite::MarketSite(const Catalog &catalog)
    : m_catalog(catalog)
{
}

void MarketSite::install(Router &router)
{
    // Only home captures this, because it reads m_catalog, so the MarketSite must outlive the
    // router for this route; the two login handlers are static and need no object.
    router.addExact(HostRole::Market, QStringLiteral("/"), [this](const HttpRequest &request) { return home(request); });
    router.addExact(HostRole::Market, QString::fromLatin1(LoginPath), &MarketSite::loginPage);
    router.addExact(HostRole::Market, QString::fromLatin1(LoginSubmitPath), &MarketSite::loginSubmit);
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
        // The six strings fill %1 to %6 in one pass, so a "%" inside a shop name or nick is not
        // read as a marker there; the item count and the mall badge then fill %7 and %8 in turn.
        html += QStringLiteral("<li class=\"shop\" data-id=\"%1\"><a href=\"%2\">%3</a> 掌柜：%4 %5 %6 %7 件宝贝%8\n")
                    .arg(shop.id, shopPath(shop.id), shop.name.toHtmlEscaped(), shop.nick.toHtmlEscaped(),
                         shop.location.province, shop.location.city)
                    .arg(items.size())
                    .arg(shop.mall ? QStringLiteral(" <span class=\"mall\">天猫</span>") : QString());
        html += QStringLiteral("<ul class=\"items\">\n");
        // The count above is the shop's full item total, but only the first HomeItemsPerShop items
        // get links; a shop with 35 items shows "35 件宝贝" and 20 links.
        for (const CatalogItem *item : items.mid(0, HomeItemsPerShop)) {
            html += QStringLiteral("<li><a href=\"%1\">%2</a> <em>￥%3</em></li>\n")
                        .arg(itemPath(item->id).toHtmlEscaped(), item->title.toHtmlEscaped(), item->price);
        }
        html += QStringLiteral("</ul></li>\n");
    }
    html += QStringLiteral("</ul>\n</body>\n</html>\n");
    return HttpResponse::gbkHtml(200, html);
}

// The asked-for address is rebuilt from the Host header and the raw target, which includes the
// query. It is then percent-encoded whole, so its own "?" and "&" stay inside the single
// redirectURL parameter.
HttpResponse MarketSite::captchaPage(const HttpRequest &request)
{
    // The login link goes back to the page that was asked for, the way the
    // marketplace sends people round after the check.
    const QString asked = QStringLiteral("http://%1%2").arg(QString::fromLatin1(request.header("Host")),
                                                              QString::fromLatin1(request.target));
    // The login link always points at the market host on the port the request arrived on,
    // whichever host served the captcha.
    const QString login = SimHosts::baseUrl(HostRole::Market, request.localPort) + QString::fromLatin1(LoginPath)
                          + QStringLiteral("?redirectURL=") + QString::fromLatin1(QUrl::toPercentEncoding(asked));
    // The captcha block names the security host's address in data-host; the login link is
    // HTML-escaped because it sits inside an href attribute.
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

// Names are compared undecoded, so only a literal key matches. A pair with no "=" gives an empty
// value, the same as an absent key. "+" becomes a space before percent-decoding, so an encoded
// "%2B" still comes out as a plus sign.
QString MarketSite::gbkQueryValue(const QByteArray &query, const QByteArray &key)
{
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        if (name != key)
            continue;
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        value.replace('+', ' ');
        return GbkText::decode(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

namespace {

HttpResponse loginForm(const QString &redirect, const QString &note)
{
    // All three values are substituted in one pass, so a "%" in the redirect is not taken as a
    // marker. The redirect is escaped to sit inside the hidden field's value attribute. The form
    // posts by GET, so its fields arrive in the query that loginSubmit reads.
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\">\n<title>淘宝网 - 登录</title>\n</head>\n<body>\n"
        "<div class=\"login-box\">\n<h2>密码登录</h2>\n%1"
        "<form id=\"J_Form\" action=\"%2\" method=\"get\">\n"
        "<p><label for=\"TPL_username_1\">账户名</label>"
        "<input type=\"text\" id=\"TPL_username_1\" name=\"TPL_username\" value=\"\"></p>\n"
        "<p><label for=\"TPL_password_1\">登录密码</label>"
        "<input type=\"password\" id=\"TPL_password_1\" name=\"TPL_password\" value=\"\"></p>\n"
        "<input type=\"hidden\" name=\"redirectURL\" value=\"%3\">\n"
        "<p><button type=\"submit\" id=\"J_SubmitStatic\">登 录</button></p>\n"
        "</form>\n</div>\n</body>\n</html>\n")
                             .arg(note.isEmpty() ? QString() : QStringLiteral("<p class=\"error\">%1</p>\n").arg(note),
                                  QString::fromLatin1(MarketSite::LoginSubmitPath), redirect.toHtmlEscaped());
    return HttpResponse::gbkHtml(200, html);
}

} // namespace

HttpResponse MarketSite::loginPage(const HttpRequest &request)
{
    // The decoded redirectURL is carried into the hidden field; it is empty when the query has
    // none.
    return loginForm(gbkQueryValue(request.query, "redirectURL"), QString());
}

HttpResponse MarketSite::loginSubmit(const HttpRequest &request)
{
    const QString redirect = gbkQueryValue(request.query, "redirectURL");
    // A missing or whitespace-only user name shows the form again with the note and keeps the
    // redirect; the password field is never read.
    if (gbkQueryValue(request.query, "TPL_username").trimmed().isEmpty())
        return loginForm(redirect, QStringLiteral("请输入账户名"));

    // Only web addresses and paths of this host; anything else goes home.
    QByteArray location = "/";
    const QUrl target(redirect, QUrl::TolerantMode);
    const QString scheme = target.scheme().toLower();
    if (target.isValid() && !target.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        location = target.toEncoded();
    else if (redirect.startsWith(QLatin1Char('/')) && !redirect.startsWith(QLatin1String("//")) && target.isValid())
        location = target.toEncoded();
    if (location != "/" && SimHosts::shopIndex(QHostAddress(target.host()))) {
        const QUrl pass(QStringLiteral("http://%1%2").arg(target.authority(), QString::fromLatin1(ShopPassPath)));
        location = pass.toEncoded() + "?to=" + QUrl::toPercentEncoding(QString::fromLatin1(location));
    }

    // The body repeats the location as a link for clients that do not follow the Location header.
    HttpResponse response = HttpResponse::gbkHtml(
        302, QStringLiteral("<html><body><a href=\"%1\">继续</a></body></html>")
                 .arg(QString::fromLatin1(location).toHtmlEscaped()));
    response.setHeader("Location", location);
    // The cookie value is always "1", and Path=/ makes every path on this host send it back.
    response.setHeader("Set-Cookie", QByteArray(LoginCookie) + "=1; Path=/");
    return response;
}
