#pragma once

#include "HttpResponse.h"

class Catalog;
class Router;

// The marketplace's own pages on the main host, all GBK like the real ones.
class MarketSite
{
public:
    static constexpr const char *LoginPath = "/member/login.jhtml";
    // The login cookie; a request carrying it with a value gets past the
    // captcha fault, as a logged-in browser would.
    static constexpr const char *LoginCookie = "sim_login";

    explicit MarketSite(const Catalog &catalog);
    void install(Router &router);

    HttpResponse home(const HttpRequest &request) const;

    // The address of a shop's page on the main host.
    static QString shopPath(const QString &shopId);
    static QString itemPath(const QString &itemId);

    // The pages the marketplace shows instead of the one asked for.
    static HttpResponse captchaPage(const HttpRequest &request);
    static HttpResponse restrictedPage();

private:
    const Catalog &m_catalog;
};
