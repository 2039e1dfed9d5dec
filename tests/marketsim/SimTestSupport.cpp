/*
 * Gives tests a running marketsim and ways to talk to it over real sockets. SimInstance owns a
 * temporary rules folder and starts a SimServer on a free port with the demo catalog. If any step
 * fails, ok() stays false, so callers check ok() before port(), url() or sim(). fetch makes HTTP
 * GETs through QNetworkAccessManager and follows redirects itself, while rawExchange writes raw
 * bytes on a TCP socket and gathers the answer. spin and spinUntil run the event loop so the
 * in-process server can answer while the test waits.
 */
#include "SimTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

SimInstance::SimInstance()
    : SimInstance(QString())
{
}

SimInstance::SimInstance(const QString &rulesDir)
    : m_rulesDir(rulesDir.isEmpty() ? m_rules.path() : rulesDir)
{
    QStringList errors;
    auto catalog = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    // Returning here leaves m_sim null. The temporary folder's validity is checked even when a
    // rules folder was given.
    if (!catalog || !m_rules.isValid())
        return;
    auto sim = std::make_unique<SimServer>(std::move(*catalog), m_rulesDir);
    QString error;
    // m_sim is set only after start succeeds, so a server that failed to start is destroyed with
    // sim and ok() reports false.
    if (sim->start(0, &error))
        m_sim = std::move(sim);
}

QString SimInstance::url(HostRole role, const QString &pathAndQuery) const
{
    return SimHosts::baseUrl(role, port()) + pathAndQuery;
}

void SimInstance::writeRule(const QString &relativePath, const QByteArray &bytes)
{
    const QString path = m_rulesDir + QLatin1Char('/') + relativePath;
    // Parent folders are created first so a nested relative path can be written. A failed open
    // writes nothing and reports nothing.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

bool SimInstance::addFault(const QString &query)
{
    const FetchResult r = fetch(url(HostRole::Rules, QStringLiteral("/__sim/fault?") + query));
    return r.status == 200 && r.body == "ok";
}

FetchResult fetch(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs)
{
    // Redirects are followed here, one request per hop. When
    // QNetworkAccessManager follows a redirect itself (Qt 6.4), the finished
    // first request can still be started once more by the reply it belonged
    // to, and it goes out again on the kept-alive connection; the request log
    // would then show it twice.
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // One deadline covers every hop, so timeoutMs bounds the whole redirect chain rather than each
    // request.
    QDeadlineTimer deadline(timeoutMs);
    QUrl current(url);
    FetchResult result;
    for (int hop = 0;; ++hop) {
        QNetworkRequest request{current};
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The timer gets what remains of the deadline, clamped at zero once it has passed. The
        // loop is skipped when the reply has already finished.
        QTimer::singleShot(qMax<qint64>(0, deadline.remainingTime()), &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();

        result = FetchResult();
        result.finished = reply->isFinished();
        // An unfinished reply is aborted and its body is left empty; finished stays false to mark
        // the timeout.
        if (!result.finished)
            reply->abort();
        result.error = reply->error();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (result.finished)
            result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        const QByteArray location = reply->rawHeader("Location");
        delete reply;

        const bool redirected = result.finished && result.error == QNetworkReply::NoError
                                && (result.status == 301 || result.status == 302 || result.status == 303
                                    || result.status == 307 || result.status == 308)
                                && !location.isEmpty();
        // hop counts the redirects already followed, so at most MaxFetchRedirects follow-ups are
        // made. On reaching that limit, the last response, itself a redirect, is returned.
        if (!redirected || hop >= MaxFetchRedirects)
            return result;
        // Location is resolved against the current address, so a bare path such as /item.htm keeps
        // the scheme, host and port of the hop before.
        current = current.resolved(QUrl::fromEncoded(location));
    }
}

RawResult rawExchange(const QString &address, quint16 port, const QList<QByteArray> &pieces, int waitMs)
{
    RawResult result;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), port);
    if (!socket.waitForConnected(3000))
        return result;
    for (const QByteArray &piece : pieces) {
        socket.write(piece);
        socket.flush();
        // Each piece gets 30 ms of event loop so the server can read it apart from the next.
        spin(30);
    }
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { result.received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        result.closedByServer = true;
        loop.quit();
    });
    // Bytes that arrived during the spins are taken before waiting. A server that has already
    // closed is marked closed without any wait.
    result.received += socket.readAll();
    if (socket.state() == QAbstractSocket::ConnectedState) {
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        result.closedByServer = true;
    }
    result.received += socket.readAll();
    return result;
}

bool spinUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is checked before any wait, so one that already holds returns true at once.
    // Otherwise it is polled every 5 ms until the deadline.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        spin(5);
    }
    return true;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
