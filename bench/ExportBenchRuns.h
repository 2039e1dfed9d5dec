#pragma once

// What the export benchmark's parts share: marketsim and velmora-cli as
// processes, the catalogs and list files they read, and the comparison of
// what two runs wrote.
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace exportbench {

// Items of the speed runs unless --speed-items says otherwise.
constexpr int kDefaultSpeedItems = 20;
constexpr int kSpeedLatencyMs = 30;
constexpr double kSpeedGoal = 9.0;
// The picture host of the throttled runs allows this many requests a second.
constexpr int kThrottleRate = 20;
// The generated shop of 2,100 items whose crawl keeps 1,999 entries.
const QString kWholeShop = QStringLiteral("5500000001");
constexpr int kWholeShopEntries = 1999;
// marketsim's request log keeps no more entries than this.
constexpr int kSimLogLimit = 50000;
// One address list file holds at most this many addresses; the export reads
// its list only through the import, so this is the largest single run.
constexpr int kMemoryItems = 2000;
// The import takes at most this many addresses per list file.
constexpr int kListFileLimit = 1000;
constexpr int kRssSampleMs = 200;
const QString kTemplateItem = QStringLiteral("701356284501");

void Fail(const QString &text);
QByteArray ReadFile(const QString &path);
bool WriteFile(const QString &path, const QByteArray &bytes);
// The demo catalog with `count` items added, each a copy of the demo's
// twelve-picture item under its own id, so every picture name is new.
// A small item keeps two main pictures, no property pictures and a
// description without pictures.
std::optional<QStringList> WriteCatalog(const QString &path, int count, bool small, qint64 firstId);

// marketsim on a free loopback port, for the lifetime of this object.
class Sim
{
public:
    ~Sim()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool Start(const QString &catalog, const QString &appFolder, int latencyMs)
    {
        QDir().mkpath(appFolder);
        m_process.setProgram(QStringLiteral(MARKETSIM_PATH));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--catalog"), catalog,
                                QStringLiteral("--rules"), QStringLiteral(VELMORA_SOURCE_DIR "/rules"),
                                QStringLiteral("--write-ini"), appFolder + QStringLiteral("/velmora.ini"),
                                QStringLiteral("--latency"), QString::number(latencyMs)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            Fail(QStringLiteral("marketsim did not start"));
            return false;
        }
        // The first line is the base address; the settings file is written
        // before it.
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < 20000)
            m_process.waitForReadyRead(200);
        m_base = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!m_base.startsWith(QLatin1String("http://"))) {
            Fail(QStringLiteral("marketsim printed no base address"));
            return false;
        }
        m_port = m_base.section(QLatin1Char(':'), -1);
        return true;
    }

    QString ItemAddress(const QString &id) const
    {
        return QStringLiteral("http://127.0.0.2:%1/item.htm?id=%2").arg(m_port, id);
    }

    // A control request; these are answered without the latency.
    QByteArray Control(const QString &pathAndQuery)
    {
        QNetworkRequest request(QUrl(m_base + pathAndQuery));
        QNetworkReply *reply = m_net.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
        reply->abort();
        reply->deleteLater();
        return body;
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_net;
    QString m_base;
    QString m_port;
};

bool WriteList(const QString &path, const Sim &sim, const QStringList &ids);

struct RunResult
{
    bool ok = false;
    int exitCode = -1;
    double totalMs = 0;   // process start to exit: start-up, import, export
    double exportMs = 0;  // from the export's first progress text to exit
    // Resident size samples (KiB) with the item being worked on then.
    QList<QPair<int, qint64>> rss;
    qint64 peakKiB = 0;   // VmHWM read just before the end
    qint64 childPeakKiB = 0; // the sum of its child processes' peaks (the browser's)
    int slowDownLines = 0;   // "waiting N s: HOST asked to slow down"
    QString stdoutText;
};

// velmora-cli with the arguments; exit code 3 counts as failed unless
// mayMissSome.
RunResult RunCli(const QStringList &args, bool mayMissSome = false);
// One velmora-cli export of the list files; exit code 3 (some items not
// whole) counts as a failed run unless mayMissSome.
RunResult RunExport(const QString &appFolder, const QStringList &lists, const QString &csv, int maxInFlight,
                    bool mayMissSome = false);
// Sets keys of [web] in the app folder's velmora.ini; an empty value
// removes the key.
bool SetWebKeys(const QString &appFolder, const QMap<QString, QString> &keys);

// Whether two output folders (items.csv and items/) hold the same; what
// differs goes to differences.
bool SameOutputs(const QString &folderA, const QString &folderB, QStringList *differences);
// The lines of a text file in an output folder's picture folder.
int LinesIn(const QString &path);

// Requests of one export, by kind, counted from the first request that
// names one of the exported items (the start-up's requests come before).
struct RequestCounts
{
    int api = 0;
    int rulePages = 0;
    int pictures = 0;
    int other = 0;
    QMap<QString, int> rulePagePaths;
};

RequestCounts CountRequests(const QByteArray &logJson, const QStringList &ids);

QString Mib(qint64 kib);
QString LoadAverage();

} // namespace exportbench
