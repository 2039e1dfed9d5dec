#pragma once

#include <QList>
#include <QMutex>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

namespace velmora {

// The cookies that the page requests share with the embedded browser. The
// browser's cookie store pushes into it from the GUI thread; the web clients
// of worker threads read and add through their own CookieJarView.
class CookieStore
{
public:
    CookieStore();
    ~CookieStore();
    CookieStore(const CookieStore &) = delete;
    CookieStore &operator=(const CookieStore &) = delete;

    QList<QNetworkCookie> CookiesForUrl(const QUrl &url) const;
    bool SetCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url);
    bool Insert(const QNetworkCookie &cookie);
    bool Remove(const QNetworkCookie &cookie);
    void Clear();

private:
    class Jar;
    mutable QMutex m_mutex;
    Jar *m_jar;
};

// A per-thread cookie jar for one QNetworkAccessManager that keeps nothing
// itself and works on the shared store.
class CookieJarView : public QNetworkCookieJar
{
public:
    explicit CookieJarView(CookieStore *store, QObject *parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

private:
    CookieStore *m_store;
};

} // namespace velmora
