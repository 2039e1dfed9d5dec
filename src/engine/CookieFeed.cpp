/*
 * Mirrors the browser profile's cookie store into the store used by page requests, by turning the
 * engine's add and remove signals into Insert and Remove calls.
 */
#include "engine/CookieFeed.h"

#include "web/CookieStore.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace velmora {

void FeedCookies(QWebEngineProfile *profile, CookieStore *store)
{
    QWebEngineCookieStore *browserCookies = profile->cookieStore();
    // The profile is the context object, so both connections end when the profile is destroyed.
    QObject::connect(browserCookies, &QWebEngineCookieStore::cookieAdded, profile,
                     [store](const QNetworkCookie &cookie) { store->Insert(cookie); });
    QObject::connect(browserCookies, &QWebEngineCookieStore::cookieRemoved, profile,
                     [store](const QNetworkCookie &cookie) { store->Remove(cookie); });
}

} // namespace velmora
