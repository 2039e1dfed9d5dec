#include "engine/PageResolver.h"

#include "engine/HelperMemory.h"
#include "web/WebClient.h"
#include "web/WebContext.h"
#include "web/WebLog.h"

#include <QThread>
#include <QTimer>
#include <QWebEnginePage>

namespace velmora {

namespace {

// Scheme, host and path: queries may carry signed credentials.
QString LoggedAddress(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

} // namespace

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
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

qint64 PageResolver::GrowthLimit() const
{
    return kGrowthPerAnswerByte * m_web.config.limits.MaxBodyBytes + kOrdinaryPageBytes;
}

bool PageResolver::CutForSize(const QUrl &url) const
{
    const QString download = WebClient::DownloadAddress(url.toString(QUrl::FullyEncoded));
    return m_web.oversized.Contains(url)
        || (!download.isEmpty() && m_web.oversized.Contains(QUrl(download, QUrl::TolerantMode)));
}

QString PageResolver::Resolve(const QString &address)
{
    const QString target = WebClient::CompleteAddress(address);
    if (!target.startsWith(QLatin1String("http")))
        return QString();
    const QUrl url(target, QUrl::TolerantMode);
    // The browser would load the whole answer that the web client refused.
    if (CutForSize(url)) {
        qCDebug(lcWeb).noquote() << "not loaded in the browser:" << LoggedAddress(url)
                                 << FetchFailureText(FetchFailure::SizeCap);
        return QString();
    }
    auto resolve = std::make_shared<ResolveProgress>();
    resolve->address = target;
    OnOwnThread([this, url, resolve] { Start(url, resolve); });

    const bool finished =
        WaitUntil([&resolve] { return resolve->Finished(); }, m_web.config.limits.LongWaitMs, m_web.cancelled);
    if (!finished) {
        OnOwnThread([this, resolve] {
            if (m_active == resolve)
                Stop();
        });
    }
    if (resolve->WasCut()) {
        qCDebug(lcWeb).noquote() << "browser load stopped:" << LoggedAddress(url) << "took more than"
                                 << GrowthLimit() / (1024 * 1024) << "MB";
        return QString();
    }
    const QString reached = resolve->Address();
    if (reached.size() > m_web.config.limits.MaxBodyBytes) {
        qCDebug(lcWeb).noquote() << "browser address dropped:" << LoggedAddress(url)
                                 << FetchFailureText(FetchFailure::SizeCap);
        return QString();
    }
    return reached;
}

void PageResolver::Start(const QUrl &url, const std::shared_ptr<ResolveProgress> &resolve)
{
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
    connect(page, &QWebEnginePage::urlChanged, watch,
            [resolve](const QUrl &reached) { resolve->Reached(LocationOf(reached), false); });
    connect(page, &QWebEnginePage::loadFinished, watch, [this, page, started, resolve, watch](bool) {
        if (!*started)
            return;
        resolve->Reached(LocationOf(page->url()), true);
        if (m_active == resolve)
            m_active.reset();
        watch->deleteLater();
    });
    WatchMemory(watch, resolve);
    page->load(url);
}

// The browser gives no byte counts of what it loads, but its processes hold
// it: how much each grew since it was first seen during the load is what the
// page took (a process started for the page counts from its start-up size).
void PageResolver::WatchMemory(QObject *watch, const std::shared_ptr<ResolveProgress> &resolve)
{
    auto firstSeen = std::make_shared<QHash<qint64, qint64>>();
    if (!ReadHelperMemory(firstSeen.get()))
        return;
    auto *poll = new QTimer(watch);
    connect(poll, &QTimer::timeout, watch, [this, poll, firstSeen, resolve] {
        QHash<qint64, qint64> now;
        ReadHelperMemory(&now);
        qint64 growth = 0;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (const auto seen = firstSeen->constFind(it.key()); seen != firstSeen->cend())
                growth += it.value() - seen.value();
            else
                firstSeen->insert(it.key(), it.value());
        }
        if (growth <= GrowthLimit())
            return;
        poll->stop();
        resolve->Cut();
        // Not from inside the timer that Stop deletes.
        QTimer::singleShot(0, this, [this, resolve] {
            if (m_active != resolve)
                return;
            Stop();
            // A render process busy with a huge document would hold up the
            // next load until it answers; discarding the page ends it and
            // frees what it held. The next load brings the page back.
            if (m_page && !m_page->isVisible())
                m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        });
    });
    poll->start(kMemoryPollMs);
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
