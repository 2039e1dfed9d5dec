#pragma once

#include "HttpResponse.h"

class Catalog;
class Router;

// The marketplace's own pages on the main host, all GBK like the real ones.
class MarketSite
{
public:
    static constexpr const char *LoginPath = "/member/login.jhtml";
    // Where the login form goes (a GET, as the marketplace's old form did).
    static constexpr const char *LoginSubmitPath = "/member/login.do";
    // The login cookie; a request carrying it with a value gets past the
    // captcha fault, as a logged-in browser would.
    static constexpr const char *LoginCookie = "sim_login";
    // The page on a shop host that sets the login cookie for that host and
    // sends the visitor on: "?to=<percent-encoded address on that host>".
    static constexpr const char *ShopPassPath = "/member/pass.htm";
    // The home page names every shop but only this many of its items.
    static constexpr int HomeItemsPerShop = 20;

    explicit MarketSite(const Catalog &catalog);
    void install(Router &router);

    HttpResponse home(const HttpRequest &request) const;
    // The login form. The query's redirectURL (form-encoded GBK, the way
    // the client builds it) rides along in a hidden field.
    static HttpResponse loginPage(const HttpRequest &request);
    // The form's answer: with a user name, the login cookie and a redirect
    // to redirectURL (or "/" when there is none or it is no web address);
    // without one, the form again with a note. A cookie of this host does
    // not reach a shop host, so a target there goes round that host's
    // pass page (ShopPassPath) first.
    static HttpResponse loginSubmit(const HttpRequest &request);
    // A query value decoded the way a GBK form sends it: "+" is a space and
    // the percent escapes are GBK bytes. Empty when the key is absent.
    static QString gbkQueryValue(const QByteArray &query, const QByteArray &key);

    // The address of a shop's page on the main host.
    static QString shopPath(const QString &shopId);
    static QString itemPath(const QString &itemId);

    // The pages the marketplace shows instead of the one asked for.
    static HttpResponse captchaPage(const HttpRequest &request);
    static HttpResponse restrictedPage();

private:
    const Catalog &m_catalog;
};
