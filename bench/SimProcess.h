#pragma once

// marketsim as the end-to-end benchmarks start it: a process of its own on a
// free loopback port, serving a catalog with a fixed latency on every answer,
// for the lifetime of this object.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class SimProcess
{
public:
    SimProcess() = default;
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts it with the repository's rules, writing the app folder's
    // velmora.ini; what went wrong when it did not start.
    std::optional<QString> Start(const QString &catalog, const QString &appFolder, int latencyMs)
    {
        QDir().mkpath(appFolder);
        m_process.setProgram(QStringLiteral(MARKETSIM_PATH));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--catalog"), catalog,
                                QStringLiteral("--rules"), QStringLiteral(VELMORA_SOURCE_DIR "/rules"),
                                QStringLiteral("--write-ini"), appFolder + QStringLiteral("/velmora.ini"),
                                QStringLiteral("--latency"), QString::number(latencyMs)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("marketsim did not start");
        // The first line is the base address; the settings file is written
        // before it.
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 20000)
            m_process.waitForReadyRead(200);
        m_base = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!m_base.startsWith(QLatin1String("http://")))
            return QStringLiteral("marketsim printed no base address");
        return std::nullopt;
    }

    QString Base() const { return m_base; }
    QString Port() const { return m_base.section(QLatin1Char(':'), -1); }

    // A control request; these are answered without the latency and stay
    // out of the request log. ok tells whether it was answered without error.
    QByteArray Control(const QString &pathAndQuery, bool *ok = nullptr)
    {
        QNetworkReply *reply = m_net.get(QNetworkRequest(QUrl(m_base + pathAndQuery)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        const bool answered = reply->isFinished() && reply->error() == QNetworkReply::NoError;
        if (ok)
            *ok = answered;
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->abort();
        reply->deleteLater();
        return body;
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_net;
    QString m_base;
};
