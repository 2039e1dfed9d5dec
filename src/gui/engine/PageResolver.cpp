/*
 * Resolve, called from any thread, hands Start to the resolver's own thread and then waits on a
 * shared ResolveProgress until it finishes, the long page limit passes or the program quits. Start
 * stops whatever load came before, makes the page on first use and hangs the progress reports on a
 * fresh watch object. Stop deletes that watch object and halts the page. m_active marks the
 * resolve whose reports still count, so a late Stop leaves a newer resolve alone.
 */
#include "gui/engine/PageResolver.h"

#include "web/WebClient.h"
#include "web/WebContext.h"

#include <QThread>
#include <QWebEnginePage>

namespace velmora {

QString LocationOf(const QUrl &url)
{
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

PageResolver::PageResolver(WebContext &web, PageSource page, QObject *parent)
    : QObject(parent), m_web(web), m_pageSource(std::move(page))
{
}

PageResolver::~PageResolver() = default;

void PageResolver::OnOwnThread(std::function<void()> work)
{
    // The caller is never blocked here: WaitUntil in Resolve does the waiting.
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

QString PageResolver::Resolve(const QString &address)
{
    const QString target = WebClient::CompleteAddress(address);
    if (!target.startsWith(QLatin1String("http")))
        return QString();
    auto resolve = std::make_shared<ResolveProgress>();
    resolve->address = target;
    const QUrl url(target, QUrl::TolerantMode);
    OnOwnThread([this, url, resolve] { Start(url, resolve); });

    const bool finished =
        WaitUntil([&resolve] { return resolve->Finished(); }, m_web.config.limits.LongWaitMs, m_web.cancelled);
    // On time-out, only the load this call started is stopped; a newer Resolve may already own the
    // page.
    if (!finished) {
        OnOwnThread([this, resolve] {
            if (m_active == resolve)
                Stop();
        });
    }
    return resolve->Address();
}

void PageResolver::Start(const QUrl &url, const std::shared_ptr<ResolveProgress> &resolve)
{
    // Deleting the old watch object cuts its connections before the new ones are made, so the old
    // load's signals never reach this progress.
    Stop();
    if (!m_page)
        m_page = m_pageSource();
    QWebEnginePage *page = m_page;
    auto *watch = new QObject(this);
    m_watch = watch;
    m_active = resolve;
    // The end of a load stopped just before belongs to that load, not this.
    auto started = std::make_shared<bool>(false);
    connect(page, &QWebEnginePage::loadStarted, watch, [started] { *started = true; });
    // urlChanged reports each address along the way; loadFinished reports the page's final url
    // with true.
    connect(page, &QWebEnginePage::urlChanged, watch,
            [resolve](const QUrl &reached) { resolve->Reached(LocationOf(reached), false); });
    connect(page, &QWebEnginePage::loadFinished, watch, [this, page, started, resolve, watch](bool) {
        if (!*started)
            return;
        resolve->Reached(LocationOf(page->url()), true);
        // A newer Start may have replaced m_active, and that newer resolve must stay.
        if (m_active == resolve)
            m_active.reset();
        watch->deleteLater();
    });
    page->load(url);
}

void PageResolver::Stop()
{
    if (m_watch) {
        delete m_watch.data();
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    }
    m_active.reset();
}

} // namespace velmora
