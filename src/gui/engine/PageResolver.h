#pragma once

#include "web/BrowserWait.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWebEnginePage;

namespace velmora {

struct WebContext;

// The address as a browser's location bar gives it, percent-encoded.
QString LocationOf(const QUrl &url);

// Where a page ends up after loading an address, for the browser routes of
// the window and of velmora-cli. The resolver lives on the thread of its
// page; Resolve may be called from any thread, which then waits (handling
// its own events) while the page's thread loads.
class PageResolver : public QObject
{
    Q_OBJECT
public:
    // Gives the page to load on, made on first use; called on the
    // resolver's thread only, when an address is worth loading.
    using PageSource = std::function<QWebEnginePage *()>;

    PageResolver(WebContext &web, PageSource page, QObject *parent = nullptr);
    ~PageResolver() override;

    // "//" gets "https:" in front; anything not beginning with "http" gives
    // empty at once. Waits the long page limit (or until the program quits),
    // then stops the page and gives the address reached so far.
    QString Resolve(const QString &address);

private:
    // At once on the resolver's thread, else queued without waiting: the
    // caller waits on its own terms, with its limit and the quit flag.
    void OnOwnThread(std::function<void()> work);
    void Start(const QUrl &url, const std::shared_ptr<ResolveProgress> &resolve);
    void Stop();

    WebContext &m_web;
    PageSource m_pageSource;
    QPointer<QWebEnginePage> m_page;
    // The connections that report the active resolve's progress.
    QPointer<QObject> m_watch;
    std::shared_ptr<ResolveProgress> m_active;
};

} // namespace velmora
