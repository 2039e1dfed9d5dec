#include "cli/CliBrowserBridge.h"

#include "web/BrowserWait.h"

#include "web/WebClient.h"
#include "web/WebContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <atomic>
#include <chrono>
#include <functional>

#include <unistd.h>

namespace velmora {

namespace {

// A page that answers script dialogs silently: nobody is there to see them.
class QuietPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }
};

QString LocationOf(const QUrl &url)
{
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

} // namespace

std::unique_ptr<QGuiApplication> CliBrowserBridge::MakeApplication(int &argc, char **argv)
{
    // No window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // WebEngine wants shared GL contexts decided before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium's sandbox cannot run as root and would end the whole program.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A GUI application looks for a per-user runtime folder that a terminal
    // session often lacks and none of our commands uses; its notice about
    // that, and the engine's start-up report, are no messages for the user.
    const QString quiet = QStringLiteral("qt.webenginecontext.info=false");
    QLoggingCategory::setFilterRules(quiet + QStringLiteral("\ndefault.warning=false"));
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QLoggingCategory::setFilterRules(quiet);
    return app;
}

CliBrowserBridge::CliBrowserBridge(WebContext &web, QObject *parent) : QObject(parent), m_web(web) {}

CliBrowserBridge::~CliBrowserBridge()
{
    // The page goes before its profile.
    delete m_page.data();
    delete m_profile;
}

QString CliBrowserBridge::ResolveFinalAddress(const QString &address)
{
    const QString target = WebClient::CompleteAddress(address);
    if (!target.startsWith(QLatin1String("http")))
        return QString();
    auto resolve = std::make_shared<Resolve>();
    resolve->address = target;
    const QUrl url(target, QUrl::TolerantMode);
    const bool here = QThread::currentThread() == thread();
    if (here)
        StartResolve(url, resolve);
    else
        QMetaObject::invokeMethod(this, [this, url, resolve] { StartResolve(url, resolve); }, Qt::QueuedConnection);

    const bool finished = WaitUntil([&resolve] { return resolve->Finished(); },
                                    m_web.config.limits.LongWaitMs, m_web.cancelled);
    if (!finished) {
        const auto stop = [this, resolve] {
            if (m_activeResolve == resolve)
                StopResolve();
        };
        if (here)
            stop();
        else
            QMetaObject::invokeMethod(this, stop, Qt::QueuedConnection);
    }
    return resolve->Address();
}

void CliBrowserBridge::StartResolve(const QUrl &url, const std::shared_ptr<Resolve> &resolve)
{
    StopResolve();
    if (!m_page) {
        // In memory only, and what the page receives goes to the page requests too.
        m_profile = new QWebEngineProfile;
        CookieStore *store = &m_web.cookies;
        QObject::connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, m_profile,
                         [store](const QNetworkCookie &cookie) { store->Insert(cookie); });
        QObject::connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieRemoved, m_profile,
                         [store](const QNetworkCookie &cookie) { store->Remove(cookie); });
        m_page = new QuietPage(m_profile);
    }
    QWebEnginePage *page = m_page;
    auto *watch = new QObject(this);
    m_resolveWatch = watch;
    m_activeResolve = resolve;
    // The end of a load stopped just before belongs to that load, not this.
    auto started = std::make_shared<bool>(false);
    connect(page, &QWebEnginePage::loadStarted, watch, [started] { *started = true; });
    connect(page, &QWebEnginePage::urlChanged, watch,
            [resolve](const QUrl &reached) { resolve->Reached(LocationOf(reached), false); });
    connect(page, &QWebEnginePage::loadFinished, watch, [this, page, started, resolve, watch](bool) {
        if (!*started)
            return;
        resolve->Reached(LocationOf(page->url()), true);
        if (m_activeResolve == resolve)
            m_activeResolve.reset();
        watch->deleteLater();
    });
    page->load(url);
}

void CliBrowserBridge::StopResolve()
{
    if (m_resolveWatch) {
        delete m_resolveWatch.data();
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    }
    m_activeResolve.reset();
}

} // namespace velmora
