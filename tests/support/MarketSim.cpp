/*
 * Runs marketsim as a child process for tests and steers it over HTTP. Start learns the real port
 * from the first line the server prints, and every control helper then sends a GET through HttpGet
 * to /__sim/ paths on host 1. The temporary directory holds the ini that marketsim writes at
 * start; Endpoint reads it and MakeAppFolder copies it into numbered app folders. Stop ends the
 * server gently, while the destructor kills whatever still runs.
 */
#include "MarketSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>

MarketSim::~MarketSim()
{
    // Kill rather than Stop's terminate, with the wait capped at 5 s, so destruction does not hang
    // on a server that will not exit.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MarketSim::Start(const QString &rulesDir, const QString &catalog)
{
    const QString source = QStringLiteral(VELMORA_SOURCE_DIR);
    const QStringList args = {
        QStringLiteral("--port"), QStringLiteral("0"),
        QStringLiteral("--catalog"),
        catalog.isEmpty() ? source + QStringLiteral("/tools/marketsim/demo/catalog.json") : catalog,
        QStringLiteral("--rules"), rulesDir.isEmpty() ? source + QStringLiteral("/rules") : rulesDir,
        QStringLiteral("--write-ini"), IniPath(),
        // A test process that dies abruptly takes the server with it.
        QStringLiteral("--parent"), QString::number(QCoreApplication::applicationPid()),
    };
    // Marketsim's stderr goes to the test's own, leaving stdout for the address line read below.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(MARKETSIM_PATH), args);
    if (!m_process.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Polls in 500 ms steps for up to 15 s for one whole line; a server that exits before printing
    // one makes Start return false.
    while (!m_process.canReadLine() && timer.elapsed() < 15000) {
        if (!m_process.waitForReadyRead(500) && m_process.state() == QProcess::NotRunning)
            return false;
    }
    const QString first = QString::fromUtf8(m_process.readLine()).trimmed();
    const qsizetype colon = first.lastIndexOf(QLatin1Char(':'));
    if (!first.startsWith(QLatin1String("http://127.0.0.1:")) || colon < 0)
        return false;
    m_port = first.mid(colon + 1).toInt();
    return m_port > 0;
}

int MarketSim::Stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    // A wait past timeoutMs, or an exit by crash, yields -1 instead of an exit code.
    m_process.terminate();
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString MarketSim::Host(int n) const
{
    return QStringLiteral("http://127.0.0.%1:%2").arg(n).arg(m_port);
}

QString MarketSim::IniPath() const
{
    return m_dir.filePath(QStringLiteral("marketsim.ini"));
}

QString MarketSim::Endpoint(const char *role) const
{
    // Read anew on each call; a key the file lacks gives an empty string.
    return QSettings(IniPath(), QSettings::IniFormat)
        .value(QStringLiteral("endpoints/") + QLatin1String(role))
        .toString();
}

QString MarketSim::MakeAppFolder(int shortWaitMs, int longWaitMs)
{
    // Pre-increment numbers the folders from app1, so each call gets a folder of its own.
    const QString folder = m_dir.filePath(QStringLiteral("app%1").arg(++m_folders));
    QDir().mkpath(folder);
    const QString ini = QDir(folder).filePath(QStringLiteral("velmora.ini"));
    // The copied ini carries the endpoints; the waits and cool-downs are set over it and synced so
    // the file is complete when the function returns.
    QFile::copy(IniPath(), ini);
    QSettings settings(ini, QSettings::IniFormat);
    settings.setValue(QStringLiteral("web/ShortWaitMs"), shortWaitMs);
    settings.setValue(QStringLiteral("web/LongWaitMs"), longWaitMs);
    // Hosts that push back cool down briefly, as the waits are short.
    settings.setValue(QStringLiteral("web/CoolDownMs"), kTestCoolDownMs);
    // Ceiling of eight first cool-downs: 800 ms with kTestCoolDownMs at 100.
    settings.setValue(QStringLiteral("web/CoolDownMaxMs"), 8 * kTestCoolDownMs);
    settings.sync();
    return folder;
}

QByteArray MarketSim::Control(const QString &pathAndQuery)
{
    return HttpGet(Host(1) + pathAndQuery);
}

void MarketSim::AddFault(const Fault &fault)
{
    // Only fields moved off their defaults become query items; path, to and agent are
    // percent-encoded first, as they may hold regular-expression or address characters.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("kind"), fault.kind);
    if (!fault.path.isEmpty())
        query.addQueryItem(QStringLiteral("path"), QString::fromLatin1(QUrl::toPercentEncoding(fault.path)));
    if (!fault.host.isEmpty())
        query.addQueryItem(QStringLiteral("host"), fault.host);
    if (fault.ms > 0)
        query.addQueryItem(QStringLiteral("ms"), QString::number(fault.ms));
    if (fault.bytes > 0)
        query.addQueryItem(QStringLiteral("bytes"), QString::number(fault.bytes));
    if (fault.times > 0)
        query.addQueryItem(QStringLiteral("times"), QString::number(fault.times));
    if (!fault.to.isEmpty())
        query.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(fault.to)));
    if (!fault.agent.isEmpty())
        query.addQueryItem(QStringLiteral("agent"), QString::fromLatin1(QUrl::toPercentEncoding(fault.agent)));
    // The seed is sent only with a percent below 100, where a share is picked.
    if (fault.percent < 100) {
        query.addQueryItem(QStringLiteral("percent"), QString::number(fault.percent));
        query.addQueryItem(QStringLiteral("seed"), QString::number(fault.seed));
    }
    if (fault.rate > 0)
        query.addQueryItem(QStringLiteral("rate"), QString::number(fault.rate));
    // A retry of 0 is sent; only the default -1 leaves it out.
    if (fault.retry >= 0)
        query.addQueryItem(QStringLiteral("retry"), QString::number(fault.retry));
    Control(QStringLiteral("/__sim/fault?") + query.toString(QUrl::FullyEncoded));
}

bool MarketSim::ReplaceCatalog(const QString &path)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("file"), QString::fromLatin1(QUrl::toPercentEncoding(path)));
    // True only for a body of exactly "ok"; a timed-out request gives an empty body and so false.
    return Control(QStringLiteral("/__sim/catalog?") + query.toString(QUrl::FullyEncoded)) == "ok";
}

void MarketSim::ClearFaults()
{
    Control(QStringLiteral("/__sim/faults/clear"));
}

QJsonArray MarketSim::Log()
{
    // A body that is not a JSON array, or no body at all, yields an empty array.
    return QJsonDocument::fromJson(Control(QStringLiteral("/__sim/log"))).array();
}

void MarketSim::ClearLog()
{
    Control(QStringLiteral("/__sim/log/clear"));
}

QJsonArray MarketSim::Shops()
{
    return QJsonDocument::fromJson(Control(QStringLiteral("/__sim/shops"))).array();
}

QString MarketSim::ShopHome(const QString &shopId)
{
    // The first shop with a matching id is used; one trailing slash is removed.
    for (const QJsonValue &shop : Shops()) {
        if (shop[QStringLiteral("id")].toString() != shopId)
            continue;
        QString home = shop[QStringLiteral("home")].toString();
        if (home.endsWith(QLatin1Char('/')))
            home.chop(1);
        return home;
    }
    return QString();
}

QByteArray HttpGet(const QString &address, int timeoutMs)
{
    QNetworkAccessManager nam;
    // A local event loop runs until the reply finishes or timeoutMs passes, whichever comes first.
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(address)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // A reply still open at the timeout gives an empty body; it is aborted and deleted before the
    // manager goes out of scope.
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->abort();
    delete reply;
    return body;
}

TempRules::TempRules() = default;

void TempRules::Write(const QString &relativePath, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(relativePath);
    // Parent folders are made first; a file that cannot be opened is skipped without a report.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}
