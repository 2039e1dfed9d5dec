#include "gui/browser/BrowserCapture.h"

#include "web/PageCapture.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace velmora {

namespace {

// Runs a script in our own isolated world (the page's scripts cannot replace
// what it calls) and waits for its text answer. False when there is none.
bool RunTextScript(QWebEnginePage *page, const QString &script, int limitMs, QString *answer)
{
    if (!page || page->thread() != QThread::currentThread() || page->url().isEmpty())
        return false;

    // The answer may come after we gave up waiting; it then lands here and
    // nowhere else.
    struct Pending
    {
        bool done = false;
        QVariant value;
        QEventLoop *loop = nullptr;
    };
    auto pending = std::make_shared<Pending>();
    QPointer<QWebEnginePage> alive(page);
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [pending](const QVariant &value) {
        pending->done = true;
        pending->value = value;
        if (pending->loop)
            pending->loop->quit();
    });
    if (!pending->done) {
        QEventLoop loop;
        pending->loop = &loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        deadline.start(limitMs);
        loop.exec();
        pending->loop = nullptr;
    }
    if (!alive || !pending->done || pending->value.typeId() != QMetaType::QString)
        return false;
    *answer = pending->value.toString();
    return true;
}

} // namespace

QString CapturePageHtml(QWebEnginePage *page, qint64 maxChars, int limitMs)
{
    const QString script = QStringLiteral("(() => { const root = document.documentElement;"
                                          " const markup = root ? root.outerHTML : null;"
                                          " return markup !== null && markup.length <= %1 ? markup : null; })()")
                               .arg(maxChars);
    QString markup;
    if (!RunTextScript(page, script, limitMs, &markup))
        return QString();
    markup = QuoteClassAttributes(markup);
    return markup.size() <= maxChars ? markup : QString();
}

bool DocumentCookie(QWebEnginePage *page, QString *cookie, int limitMs)
{
    return RunTextScript(page, QStringLiteral("document.cookie"), limitMs, cookie);
}

} // namespace velmora
