// An export of 200 items while a seeded fifth of the marketplace's answers
// stall, reset, break off or fail with 500: the run completes, every list
// entry ends up exactly once (a row of the upload file or a line of the
// failure file), the upload file is whole UTF-16LE, and the same seed gives
// the same files.
#include "CliRun.h"
#include "MarketSim.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The search shop's generated items: 890000000001 to 890000000200.
constexpr int kItems = 200;
constexpr qint64 kFirstItem = 890000000001LL;

QString ItemNumber(int i)
{
    return QString::number(kFirstItem + i);
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A share of the requests to the marketplace, item detail and picture hosts
// misbehaves; the rules server and the open platform answer (their requests
// carry times and random numbers, which would make the draw differ per run),
// and so does the browser that the program falls back on: whether its loads
// finish in time depends on the machine's load, not on the seed.
void AddFaults(MarketSim &sim, quint64 seed)
{
    const struct {
        const char *kind;
        int percent;
        qint64 bytes;
    } kinds[] = {{"stall", 1, 0}, {"reset", 6, 0}, {"truncate", 6, 120}, {"500", 7, 0}};
    for (const char *host : {"127.0.0.2", "127.0.0.4", "127.0.0.5"}) {
        for (const auto &k : kinds) {
            MarketSim::Fault fault;
            fault.kind = QString::fromLatin1(k.kind);
            fault.host = QString::fromLatin1(host);
            fault.agent = QStringLiteral("^(?!.*QtWebEngine)");
            fault.bytes = k.bytes;
            fault.percent = k.percent;
            fault.seed = seed;
            sim.AddFault(fault);
        }
    }
}

struct ExportOutcome
{
    int exitCode = -1;
    QByteArray err;
    QByteArray upload;
    QByteArray failed;
    QByteArray missingPictures;
    QByteArray check; // what velmora-cli check says of the upload file
    QMap<QString, QByteArray> pictures; // relative path -> bytes
    QJsonObject report; // report.json, which carries times: apart from the pictures
    bool reportPage = false; // 导出报告.html was there
};

ExportOutcome RunExport(const QString &app, const QString &list, const QString &folder, const QString &layout)
{
    const QString csv = QDir(folder).filePath(QStringLiteral("faulted.csv"));
    // Stalled answers wait out their limits: more than the usual minute.
    const CliRun run = RunProgram(QStringLiteral(VELMORA_CLI_PATH),
                                  {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                                   list, QStringLiteral("--csv"), csv, QStringLiteral("--layout"), layout},
                                  480000);
    ExportOutcome outcome;
    outcome.exitCode = run.exitCode;
    outcome.err = run.err;
    if (run.exitCode < 0)
        return outcome;
    // The output folder is part of the 5.x picture addresses.
    outcome.upload = ReadAll(csv);
    outcome.check = RunCliOnly({QStringLiteral("check"), csv}).out;
    const QString pictureFolder = QDir(folder).filePath(QStringLiteral("faulted"));
    outcome.failed = ReadAll(QDir(pictureFolder).filePath(QStringLiteral("未下载成功的商品网址.txt")));
    outcome.missingPictures = ReadAll(QDir(pictureFolder).filePath(QStringLiteral("图片未下载成功的商品网址.txt")));
    QDirIterator it(pictureFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        outcome.pictures.insert(QDir(pictureFolder).relativeFilePath(path), ReadAll(path));
    }
    outcome.report = QJsonDocument::fromJson(outcome.pictures.take(QStringLiteral("report.json"))).object();
    outcome.reportPage = outcome.pictures.remove(QStringLiteral("导出报告.html")) == 1;
    return outcome;
}

QString Utf16Text(const QByteArray &bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

// How often each item of the list is accounted for: once per row that
// carries its title, once per failure line that names it.
QMap<int, int> TimesAccounted(const ExportOutcome &outcome)
{
    QMap<int, int> times;
    const QString text = Utf16Text(outcome.upload);
    static const QRegularExpression title(QStringLiteral("搜索店宝贝第(\\d+)号 保温杯"));
    for (auto match = title.globalMatch(text); match.hasNext();)
        ++times[match.next().captured(1).toInt()];
    static const QRegularExpression failedLine(QStringLiteral("id=(\\d+)\r\n"));
    for (auto match = failedLine.globalMatch(QString::fromLatin1(outcome.failed)); match.hasNext();)
        ++times[int(match.next().captured(1).toLongLong() - kFirstItem + 1)];
    return times;
}

class FaultedExport : public ::testing::TestWithParam<const char *>
{
};

TEST_P(FaultedExport, AccountsForEveryEntryOnceAndRepeatsWithTheSameSeed)
{
    const QString layout = QString::fromLatin1(GetParam());
    QTemporaryDir work;
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString list = QDir(work.path()).filePath(QStringLiteral("list.txt"));
    {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kItems; ++i)
            file.write((sim.Host(2) + QStringLiteral("/item.htm?id=") + ItemNumber(i) + QStringLiteral("\r\n")).toLatin1());
    }

    ExportOutcome runs[2];
    for (int run = 0; run < 2; ++run) {
        sim.ClearFaults();
        AddFaults(sim, 20261213);
        const QString folder = QDir(work.path()).filePath(QStringLiteral("run%1").arg(run));
        QDir().mkpath(folder);
        // A fresh app folder each time: nothing cached by the first run.
        runs[run] = RunExport(sim.MakeAppFolder(2000, 3000), list, folder, layout);
        ExportOutcome &outcome = runs[run];
        ASSERT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 3) << outcome.exitCode << outcome.err.toStdString();

        ASSERT_TRUE(outcome.upload.startsWith("\xFF\xFE"));
        EXPECT_EQ(outcome.upload.size() % 2, 0);
        const QString text = Utf16Text(outcome.upload);
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
        // Whole rows only: every row holds the header's number of fields
        // (pictures that did not come are the check's only findings).
        EXPECT_TRUE(outcome.check.startsWith("layout: ")) << outcome.check.toStdString();
        EXPECT_FALSE(outcome.check.contains("fields, the header names")) << outcome.check.toStdString();
        EXPECT_FALSE(outcome.check.contains("UTF-16")) << outcome.check.toStdString();

        const QMap<int, int> times = TimesAccounted(outcome);
        for (int n = 1; n <= kItems; ++n)
            EXPECT_EQ(times.value(n), 1) << "item " << n << " in run " << run;
        EXPECT_EQ(times.size(), kItems);
        // The faults did reach the export: some items or pictures are missing.
        EXPECT_FALSE(outcome.failed.isEmpty() && outcome.missingPictures.isEmpty());
        // The report names a reason for every failure line.
        EXPECT_TRUE(outcome.reportPage);
        const int failedLines = int(outcome.failed.count('\n'));
        EXPECT_EQ(outcome.report.value(QStringLiteral("failed")).toInt(), failedLines);
        EXPECT_EQ(outcome.report.value(QStringLiteral("rows")).toInt() + failedLines, kItems);
        int reasoned = 0;
        for (const QJsonValue &failure : outcome.report.value(QStringLiteral("failures")).toArray()) {
            const QString reason = failure[QStringLiteral("reason")].toString();
            if (reason == QLatin1String("picture-missing"))
                continue;
            ++reasoned;
            EXPECT_TRUE(outcome.failed.contains(failure[QStringLiteral("address")].toString().toLatin1() + "\r\n"))
                << reason.toStdString();
            EXPECT_FALSE(reason.isEmpty());
        }
        EXPECT_EQ(reasoned, failedLines);

        // The 5.x layout names its pictures by their full path.
        const QByteArray folderUtf16(reinterpret_cast<const char *>(folder.utf16()), folder.size() * 2);
        outcome.upload.replace(folderUtf16, QByteArray());
    }
    EXPECT_EQ(runs[0].exitCode, runs[1].exitCode);
    EXPECT_EQ(runs[0].upload, runs[1].upload);
    EXPECT_EQ(runs[0].failed, runs[1].failed);
    EXPECT_EQ(runs[0].missingPictures, runs[1].missingPictures);
    EXPECT_EQ(runs[0].pictures, runs[1].pictures);
}

INSTANTIATE_TEST_SUITE_P(BothShopAssistantLayouts, FaultedExport, ::testing::Values("5x", "4x"));

} // namespace
