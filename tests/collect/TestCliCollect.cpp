/*
 * Runs the command-line tool's collect command end to end against a simulated market and checks
 * its standard output, standard error and exit codes. Each test starts a MarketSim and makes an
 * app folder with it. Item and shop addresses are built from the endpoint the simulator writes
 * into its ini file, so Start must succeed before MarketItemPage is read.
 */
#include "CliRun.h"
#include "MarketSim.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Drops empty pieces so that a trailing newline does not add an empty entry to the compared list.
QStringList Lines(const QByteArray &out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Reads the base address for item pages from the endpoints group of the simulator's ini file. A
// missing key yields an empty string, and every address built on it would then be wrong.
QString MarketItemPage(const MarketSim &sim)
{
    return QSettings(sim.IniPath(), QSettings::IniFormat).value(QStringLiteral("endpoints/MarketItemPage")).toString();
}

} // namespace

TEST(CliCollect, PrintsTheEntryAndTheSummary)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    const QString address = MarketItemPage(sim) + QStringLiteral("/item.htm?id=613194640673");
    const CliRun run = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"), address});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    // Expects one entry line with the item id and title, then the summary with one record and no
    // duplicates.
    EXPECT_EQ(Lines(run.out),
              QStringList({QStringLiteral("网址ID:613194640673：芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙"),
                           QStringLiteral("网址采集完成，成功采集1条记录，重复记录0条")}));

    // Shop mode with --first 2 is checked only for success and for a single output line, not for
    // its text.
    const CliRun shop = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"),
                                QStringLiteral("--mode"), QStringLiteral("shop"), QStringLiteral("--first"),
                                QStringLiteral("2"), MarketItemPage(sim) + QStringLiteral("/shop/2207316548.htm")});
    ASSERT_EQ(shop.exitCode, 0) << shop.err.data();
    EXPECT_EQ(Lines(shop.out).size(), 1);
}

TEST(CliCollect, RefusedAddressesAndUsageErrors)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    const CliRun wrong = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"),
                                 QStringLiteral("ftp://item.example/item.htm?id=1")});
    // An ftp address is refused with exit code 1 and nothing on standard output, and the message
    // goes to standard error.
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(wrong.err).contains(QStringLiteral("输入的商品网址有误，请检查！"))) << wrong.err.data();

    // Each list must be rejected as a usage error with exit code 2 and empty standard output: no
    // arguments, two bare arguments, --mode all, --save alone, and --first with no value after it.
    const QList<QStringList> usage = {
        {},
        {QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("--mode"), QStringLiteral("all"), QStringLiteral("http://x/item.htm?id=1")},
        {QStringLiteral("--save")},
        {QStringLiteral("http://x/item.htm?id=1"), QStringLiteral("--first")},
    };
    for (const QStringList &args : usage) {
        const CliRun run = RunCli(QStringList{QStringLiteral("--app-folder"), folder, QStringLiteral("collect")} + args);
        EXPECT_EQ(run.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}
