/*
 * Records the addresses of oversized answers as SHA-1 digests under a mutex, dropping the oldest
 * once more than kKept are held.
 */
#include "web/BrowserBridge.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QUrl>

namespace velmora {

QByteArray OversizedAnswers::Key(const QUrl &url)
{
    // Removing the fragment makes "page#a" and "page#b" one entry.
    return QCryptographicHash::hash(url.adjusted(QUrl::RemoveFragment).toEncoded(), QCryptographicHash::Sha1);
}

void OversizedAnswers::Add(const QUrl &url)
{
    if (url.isEmpty())
        return;
    const QByteArray key = Key(url);
    QMutexLocker lock(&m_mutex);
    if (m_keys.contains(key))
        return;
    m_keys.insert(key);
    m_order.push_back(key);
    // A repeated address keeps its old place, and the 4097th distinct address evicts the first.
    if (m_order.size() > size_t(kKept)) {
        m_keys.remove(m_order.front());
        m_order.pop_front();
    }
}

bool OversizedAnswers::Contains(const QUrl &url) const
{
    if (url.isEmpty())
        return false;
    const QByteArray key = Key(url);
    QMutexLocker lock(&m_mutex);
    return m_keys.contains(key);
}

} // namespace velmora
