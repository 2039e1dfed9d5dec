/*
 * Checks velmora-cli's status command against MarketSim. It tests the key/value report at times on
 * either side of the credentials page's hour boundaries, the report when the start-up page fails,
 * and how an installed copy and a portable copy react to a newer published version. Report parses
 * standard output into a map, CopyRulesPublishing and InstalledCli build the rules and the install
 * layout, and AskedForTheUpdater searches the simulator's request log.
 */
#include "CliRun.h"
#include "MarketSim.h"

#include <QDate>
#include <QDateTime>
#include <QDirIterator>
#include <QJsonObject>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// The "key: value" lines of a status report.
QMap<QString, QString> Report(const QByteArray &out)
{
    QMap<QString, QString> lines;
    // Empty lines are dropped. A line splits at its first ": ", so "api-route: on" gives key
    // api-route and value on. A bare "key:" line records the key with an empty value, and any
    // other line is ignored.
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            lines.insert(line.left(colon), line.mid(colon + 2));
        else if (line.endsWith(QLatin1Char(':')))
            lines.insert(line.chopped(1), QString());
    }
    return lines;
}

// The repository's rules with another published version.
void CopyRulesPublishing(const QString &version, const TempRules &rules)
{
    const QDir source(QStringLiteral(VELMORA_SOURCE_DIR "/rules"));
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = source.relativeFilePath(it.next());
        const QString target = QDir(rules.Path()).filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        // it.filePath() is the path returned by the preceding next().
        ASSERT_TRUE(QFile::copy(it.filePath(), target)) << relative.toStdString();
    }
    // Overwrites kavrel/s_ver.txt with the version as Latin-1 bytes, for example 6.1. Truncate
    // leaves none of the old content behind.
    QFile published(QDir(rules.Path()).filePath(QStringLiteral("kavrel/s_ver.txt")));
    ASSERT_TRUE(published.open(QIODevice::WriteOnly | QIODevice::Truncate));
    published.write(version.toLatin1());
}

// velmora-cli laid out as the package installs it: bin/ beside
// share/applications with the desktop entry.
QString InstalledCli(const QTemporaryDir &prefix)
{
    // Builds <prefix>/bin/velmora-cli beside
    // <prefix>/share/applications/org.velmora.Velmora.desktop.
    const QString bin = QDir(prefix.path()).filePath(QStringLiteral("bin"));
    const QString applications = QDir(prefix.path()).filePath(QStringLiteral("share/applications"));
    QDir().mkpath(bin);
    QDir().mkpath(applications);
    QFile entry(QDir(applications).filePath(QStringLiteral("org.velmora.Velmora.desktop")));
    entry.open(QIODevice::WriteOnly);
    entry.write("[Desktop Entry]\nType=Application\nName=Velmora\nExec=velmora\n");
    const QString cli = QDir(bin).filePath(QStringLiteral("velmora-cli"));
    // Returns an empty string when the copy fails, which the caller asserts against.
    return QFile::copy(QStringLiteral(VELMORA_CLI_PATH), cli) ? cli : QString();
}

bool AskedForTheUpdater(MarketSim &sim)
{
    // True as soon as any logged request path contains upsoft.
    for (const QJsonValue &entry : sim.Log()) {
        if (entry.toObject().value(QStringLiteral("path")).toString().contains(QLatin1String("upsoft")))
            return true;
    }
    return false;
}

} // namespace

// The credentials page is that of the hour on velmora-cli's clock; the demo
// pages hold the gateway's three pairs, and those of the night (0 to 8) and
// of the afternoon (11 to 18) also one pair it does not know.
TEST(CliStatus, ReportsTheStartUpAgainstMarketsim)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    // 8:59:59 still counts as night and gives 4 candidates. 9:00 and 23:59:59 give 3, and midnight
    // of the next day is night again with 4.
    const struct {
        QDateTime now;
        const char *candidatePairs;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 1), QTime(8, 59, 59)), "4"},
        {QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0)), "3"},
        {QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59)), "3"},
        {QDateTime(QDate(2026, 3, 2), QTime(0, 0, 0)), "4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        // The clock object lives for one loop iteration, so each case runs at its own time with a
        // fresh app folder.
        const FixedCliClock clock(c.now);
        const CliRun run =
            RunCli({QStringLiteral("--app-folder"), sim.MakeAppFolder(2000, 4000), QStringLiteral("status")});
        ASSERT_EQ(run.exitCode, 0) << run.err.data();
        const QMap<QString, QString> report = Report(run.out);
        EXPECT_EQ(report.value(QStringLiteral("rules-base")), sim.RulesBase());
        EXPECT_EQ(report.value(QStringLiteral("rules-folder")), QStringLiteral("velmora_rules_v1"));
        EXPECT_EQ(report.value(QStringLiteral("startup-page")), QStringLiteral("primary"));
        EXPECT_EQ(report.value(QStringLiteral("api-route")), QStringLiteral("on"));
        EXPECT_EQ(report.value(QStringLiteral("candidate-pairs")), QString::fromLatin1(c.candidatePairs))
            << run.out.data();
        // working-pairs stays at 3 at every hour. Only candidate-pairs counts the extra pair the
        // gateway does not know.
        EXPECT_EQ(report.value(QStringLiteral("working-pairs")), QStringLiteral("3"));
        EXPECT_EQ(report.value(QStringLiteral("published-version")), QStringLiteral("6.0"));
        // Exactly the seven checked keys are present and no others.
        EXPECT_EQ(report.size(), 7);
    }
}

TEST(CliStatus, ReportsAMissingStartUpPage)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    // A fault of kind 500 on paths matching kavrel5 makes the start-up page unavailable.
    sim.AddFault({QStringLiteral("500"), QStringLiteral("kavrel5"), {}, 0, 0, 0, {}});
    const CliRun run = RunCli({QStringLiteral("--app-folder"), sim.MakeAppFolder(2000, 4000), QStringLiteral("status")});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    const QMap<QString, QString> report = Report(run.out);
    EXPECT_EQ(report.value(QStringLiteral("startup-page")), QStringLiteral("missing"));
    EXPECT_EQ(report.value(QStringLiteral("rules-folder")), QString());
    EXPECT_EQ(report.value(QStringLiteral("api-route")), QStringLiteral("off"));
    EXPECT_EQ(report.value(QStringLiteral("candidate-pairs")), QStringLiteral("0"));
    EXPECT_EQ(report.value(QStringLiteral("working-pairs")), QStringLiteral("0"));
    EXPECT_EQ(report.value(QStringLiteral("published-version")), QString());
    // contains() tells a key reported with an empty value apart from a key left out, which value()
    // alone cannot do.
    EXPECT_TRUE(report.contains(QStringLiteral("published-version")));
}

// With a newer version published, an installed copy says so once and goes
// on, even when every question is answered yes; it never asks for the
// updater. A portable copy still offers the update and fetches the updater.
TEST(CliStatus, AnInstalledCopyLeavesTheNewerVersionToThePackageManager)
{
    TempRules rules;
    CopyRulesPublishing(QStringLiteral("6.1"), rules);
    MarketSim sim;
    ASSERT_TRUE(sim.Start(rules.Path()));
    QTemporaryDir prefix;
    // The installed layout must be created before the test goes on.
    const QString installed = InstalledCli(prefix);
    ASSERT_FALSE(installed.isEmpty());
    QTemporaryDir home;
    const QString data = QDir(home.path()).filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(QDir(data).filePath(QStringLiteral("velmora"))));
    ASSERT_TRUE(QFile::copy(sim.IniPath(), QDir(data).filePath(QStringLiteral("velmora/velmora.ini"))));
    // No app folder reaches the installed copy: the variable is removed and no --app-folder is
    // passed. HOME and XDG_DATA_HOME point at the temporary home, where the simulator's ini was
    // copied.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VELMORA_APP_FOLDER"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);

    const CliRun run = RunProgram(installed, {QStringLiteral("status"), QStringLiteral("--yes")}, 60000, env);
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    // The notice about the newer version must appear exactly once, even with --yes.
    EXPECT_EQ(QString::fromUtf8(run.err).count(QStringLiteral("发现新版本6.1，请通过系统的软件包管理器更新。")), 1)
        << run.err.data();
    EXPECT_FALSE(run.err.contains("已有最新版本")) << run.err.data();
    EXPECT_EQ(Report(run.out).value(QStringLiteral("published-version")), QStringLiteral("6.1"));
    EXPECT_EQ(Report(run.out).value(QStringLiteral("startup-page")), QStringLiteral("primary"));
    EXPECT_FALSE(AskedForTheUpdater(sim));
    // No updater file appears in the installed copy's data folder.
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral("velmora/upsoft.exe"))));

    // Clearing the log leaves only the portable run's requests for AskedForTheUpdater to search.
    sim.ClearLog();
    const CliRun portable = RunCli({QStringLiteral("--app-folder"), sim.MakeAppFolder(2000, 4000),
                                    QStringLiteral("status"), QStringLiteral("--yes")});
    ASSERT_EQ(portable.exitCode, 0) << portable.err.data();
    EXPECT_TRUE(QString::fromUtf8(portable.err).contains(QStringLiteral("已有最新版本,请下载更新")))
        << portable.err.data();
    EXPECT_FALSE(portable.err.contains("软件包管理器")) << portable.err.data();
    EXPECT_TRUE(AskedForTheUpdater(sim));
}
