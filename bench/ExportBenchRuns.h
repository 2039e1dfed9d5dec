#pragma once

// What the export benchmark's parts share: marketsim and velmora-cli as
// processes, the catalogs and list files they read, and the comparison of
// what two runs wrote.
#include "SimProcess.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// marketsim with the catalog, and the addresses of its items.
class Sim : public SimProcess
{
public:
    bool Start(const QString &catalog, const QString &appFolder, int latencyMs)
    {
        const std::optional<QString> problem = SimProcess::Start(catalog, appFolder, latencyMs);
        if (problem)
            Fail(*problem);
        return !problem;
    }

    QString ItemAddress(const QString &id) const
    {
        return QStringLiteral("http://127.0.0.2:%1/item.htm?id=%2").arg(Port(), id);
    }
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
