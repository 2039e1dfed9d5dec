#include "CliRun.h"
#include "MarketSim.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// The "key: value" lines of a status report.
QMap<QString, QString> Report(const QByteArray &out)
{
    QMap<QString, QString> lines;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            lines.insert(line.left(colon), line.mid(colon + 2));
        else if (line.endsWith(QLatin1Char(':')))
            lines.insert(line.chopped(1), QString());
    }
    return lines;
}

} // namespace

// The credentials page is that of the hour on velmora-cli's clock; the demo
// pages hold the gateway's three pairs, and those of the night (0 to 8) and
// of the afternoon (11 to 18) also one pair it does not know.
TEST(CliStatus, ReportsTheStartUpAgainstMarketsim)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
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
        EXPECT_EQ(report.value(QStringLiteral("working-pairs")), QStringLiteral("3"));
        EXPECT_EQ(report.value(QStringLiteral("published-version")), QStringLiteral("6.0"));
        EXPECT_EQ(report.size(), 7);
    }
}

TEST(CliStatus, ReportsAMissingStartUpPage)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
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
    EXPECT_TRUE(report.contains(QStringLiteral("published-version")));
}
