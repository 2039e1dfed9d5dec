/*
 * Shares one QNetworkCookieJar between threads by keeping it behind a mutex. CookieStore owns the
 * jar and locks around each read and write. Each CookieJarView overrides four jar calls and
 * forwards them to a CookieStore it only points to, so the per-manager jars hold no cookies of
 * their own.
 */
#include "web/CookieStore.h"

#include <QMutexLocker>

namespace velmora {

// QNetworkCookieJar already knows the domain, path and expiry rules; the
// store keeps one, unparented, and only touches it under its lock.
class CookieStore::Jar : public QNetworkCookieJar
{
};

CookieStore::CookieStore() : m_jar(new Jar) {}

CookieStore::~CookieStore()
{
    delete m_jar;
}

QList<QNetworkCookie> CookieStore::CookiesForUrl(const QUrl &url) const
{
    QMutexLocker lock(&m_mutex);
    return m_jar->cookiesForUrl(url);
}

bool CookieStore::SetCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    QMutexLocker lock(&m_mutex);
    return m_jar->setCookiesFromUrl(cookies, url);
}

bool CookieStore::Insert(const QNetworkCookie &cookie)
{
    QMutexLocker lock(&m_mutex);
    return m_jar->insertCookie(cookie);
}

bool CookieStore::Remove(const QNetworkCookie &cookie)
{
    QMutexLocker lock(&m_mutex);
    return m_jar->deleteCookie(cookie);
}

void CookieStore::Clear()
{
    QMutexLocker lock(&m_mutex);
    // The old jar is deleted and a fresh one put in under the same lock, so no caller can reach
    // the deleted jar.
    delete m_jar;
    m_jar = new Jar;
}

// The view does not own the store, so the store must outlive every view that points to it.
CookieJarView::CookieJarView(CookieStore *store, QObject *parent)
    : QNetworkCookieJar(parent), m_store(store)
{
}

QList<QNetworkCookie> CookieJarView::cookiesForUrl(const QUrl &url) const
{
    return m_store->CookiesForUrl(url);
}

bool CookieJarView::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    return m_store->SetCookiesFromUrl(cookieList, url);
}

bool CookieJarView::insertCookie(const QNetworkCookie &cookie)
{
    return m_store->Insert(cookie);
}

bool CookieJarView::deleteCookie(const QNetworkCookie &cookie)
{
    return m_store->Remove(cookie);
}

} // namespace velmora
