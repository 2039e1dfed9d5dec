// velmora-cli export and the run report: its warnings on standard error, and
// a run ended by SIGTERM that still leaves both files.
#include "CliRun.h"
#include "MarketSim.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// SetUp writes these four ids into list.txt, one item address per line. The SIGTERM test expects
// fewer than four of them to be tried.
const QStringList kItems = {QStringLiteral("701356284501"), QStringLiteral("701356284502"),
                            QStringLiteral("701356284503"), QStringLiteral("613194640673")};

// The published rules on the item pages route, the price markers of the
// item rule page changed so that they no longer match the pages.
bool CopyDriftedRules(const QString &target)
{
    // Walks every file under the repository's rules directory and copies it to the same relative
    // path under target. Only two files are changed on the way.
    const QString source = QStringLiteral(VELMORA_SOURCE_DIR "/rules");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(source).relativeFilePath(path);
        // Creates the file's parent directory under target before the nested file is written.
        QDir().mkpath(QFileInfo(QDir(target).filePath(relative)).path());
        QByteArray bytes = ReadBytes(path);
        if (relative == QLatin1String("kavrel/kavrel5.9.htm"))
            bytes.replace("#9#35#", "#0#35#");
        if (relative == QLatin1String("kavrel/getsp46.htm")) {
            // Each marker keeps its name but its closing quote becomes -gone", so id="J_StrPrice"#
            // turns into id="J_StrPrice-gone"#.
            for (const char *marker : {"id=\"J_StrPrice\"#", "name=\"current_price\"#", "id=\"J_StrPriceModBox\"#"})
                bytes.replace(marker, QByteArray(marker).replace("\"#", "-gone\"#"));
        }
        // The first failed write stops the copy and returns false, which fails SetUp's assertion.
        if (!WriteBytes(QDir(target).filePath(relative), bytes))
            return false;
    }
    return true;
}

class CliReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rules.isValid() && work.isValid());
        ASSERT_TRUE(CopyDriftedRules(rules.path()));
        // The simulator is started with the drifted copy's path.
        ASSERT_TRUE(sim.Start(rules.path()));
        app = sim.MakeAppFolder(2000, 4000);
        QByteArray list;
        for (const QString &item : kItems)
            list += (sim.Host(2) + QStringLiteral("/item.htm?id=") + item).toLatin1() + "\r\n";
        listPath = QDir(work.path()).filePath(QStringLiteral("list.txt"));
        ASSERT_TRUE(WriteBytes(listPath, list));
        // Report() expects the run's report files in work/drift/, a folder named after this file's
        // base name.
        csv = QDir(work.path()).filePath(QStringLiteral("drift.csv"));
    }

    QStringList Args() const
    {
        return {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"), listPath,
                QStringLiteral("--csv"), csv};
    }
    // When the bytes read are not a JSON object, object() returns an empty one, so the checks that
    // follow fail instead of crashing.
    QJsonObject Report() const
    {
        return QJsonDocument::fromJson(ReadBytes(QDir(work.path()).filePath(QStringLiteral("drift/report.json"))))
            .object();
    }

    QTemporaryDir rules;
    QTemporaryDir work;
    MarketSim sim;
    QString app;
    QString listPath;
    QString csv;
};

} // namespace

TEST_F(CliReport, EachWarningGoesToStandardErrorAndTheExitCodeStays)
{
    const CliRun run = RunCliOnly(Args());
    // The pillow case fails and an item lacks a picture, as without the drift.
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
    const QJsonArray warnings = Report().value(QStringLiteral("warnings")).toArray();
    // The price markers' drift is reported as a single warning on the price field that names
    // getsp46.htm.
    ASSERT_EQ(warnings.size(), 1);
    const QString text = warnings[0][QStringLiteral("text")].toString();
    EXPECT_EQ(warnings[0][QStringLiteral("field")].toString(), QStringLiteral("price"));
    EXPECT_TRUE(text.contains(QStringLiteral("getsp46.htm"))) << text.toStdString();
    const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'));
    // Every line of standard error that contains "warning: " must be that prefix plus the report's
    // text, and there must be exactly one such line.
    EXPECT_EQ(lines.filter(QStringLiteral("warning: ")), QStringList{QStringLiteral("warning: ") + text});
    EXPECT_TRUE(QFileInfo(QDir(work.path()).filePath(QStringLiteral("drift/导出报告.html"))).isFile());
}

TEST_F(CliReport, SigtermStopsTheRunAndLeavesBothFiles)
{
    // Pictures come slowly, so the run is still at work when it is told to stop.
    MarketSim::Fault slow;
    // Every request whose path matches ^/img/ is delayed by 400 ms.
    slow.kind = QStringLiteral("latency");
    slow.path = QStringLiteral("^/img/");
    slow.ms = 400;
    sim.AddFault(slow);
    QProcess cli;
    // The CLI is started directly with QProcess so that it can be signalled while it is still
    // running.
    cli.start(QStringLiteral(VELMORA_CLI_PATH), Args());
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    // Polls standard error in 100 ms slices for up to 60 s until the progress line for the second
    // item appears. err accumulates across reads, so a line that arrives in two chunks is still
    // found.
    while (!err.contains(QStringLiteral("正在下载第2件").toUtf8()) && clock.elapsed() < 60000) {
        cli.waitForReadyRead(100);
        err += cli.readAllStandardError();
    }
    ASSERT_TRUE(err.contains(QStringLiteral("正在下载第2件").toUtf8())) << err.toStdString();
    cli.terminate(); // SIGTERM
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    // 143 is 128 + 15, the code for signal 15. Together with NormalExit, this shows the CLI caught
    // SIGTERM and exited on its own with that code instead of being killed.
    EXPECT_EQ(cli.exitCode(), 143);
    const QJsonObject report = Report();
    EXPECT_TRUE(report.value(QStringLiteral("stopped")).toBool());
    // With fewer than four items tried, the run stopped before the end of the list.
    EXPECT_LT(report.value(QStringLiteral("tried")).toInt(), 4);
    EXPECT_TRUE(QFileInfo(QDir(work.path()).filePath(QStringLiteral("drift/导出报告.html"))).isFile());
    // The journal stays for a resume.
    EXPECT_TRUE(QFileInfo::exists(csv + QStringLiteral(".journal")));
}
