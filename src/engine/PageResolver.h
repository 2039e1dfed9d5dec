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
    // empty at once, and so does an address whose answer the web client cut
    // for its size. Waits the long page limit (or until the program quits),
    // then stops the page and gives the address reached so far. A load that
    // makes the browser's processes grow past GrowthLimit is stopped, its
    // page emptied, and gives empty; so does an address longer than the
    // answer size limit.
    QString Resolve(const QString &address);

    // How much the browser's processes may grow while one address loads:
    // a few times the answer size limit, plus room for an ordinary page's
    // scripts, layout and pictures.
    qint64 GrowthLimit() const;
    static constexpr qint64 kGrowthPerAnswerByte = 4;
    static constexpr qint64 kOrdinaryPageBytes = 64LL * 1024 * 1024;
    // How often the browser's memory is looked at while a load runs.
    static constexpr int kMemoryPollMs = 40;

private:
    // At once on the resolver's thread, else queued without waiting: the
    // caller waits on its own terms, with its limit and the quit flag.
    void OnOwnThread(std::function<void()> work);
    void Start(const QUrl &url, const std::shared_ptr<ResolveProgress> &resolve);
    // Stops the load once the browser's processes grew past the limit.
    void WatchMemory(QObject *watch, const std::shared_ptr<ResolveProgress> &resolve);
    void Stop();
    // Whether the web client cut the answer of the address for its size,
    // as a page or as a download.
    bool CutForSize(const QUrl &url) const;

    WebContext &m_web;
    PageSource m_pageSource;
    QPointer<QWebEnginePage> m_page;
    // The connections that report the active resolve's progress.
    QPointer<QObject> m_watch;
    std::shared_ptr<ResolveProgress> m_active;
};

} // namespace velmora
