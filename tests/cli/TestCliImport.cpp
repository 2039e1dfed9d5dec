/*
 * Runs the program's import and collect commands against a MarketSim started in each test,
 * checking the entries printed on stdout, the summary lines on stderr and the address list written
 * by --save. The first test feeds a mixed address file, then one collected address. The second
 * checks refused input files, usage errors that exit 2, and an empty list that exits 1 and saves
 * nothing.
 */
#include "CliRun.h"
#include "collect/AddressListFiles.h"
#include "MarketSim.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Expected stdout line for each item: a label, the item number and the title the simulator serves
// for it.
const QString kDressEntry = QStringLiteral("网址ID:613194640673：芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙");
const QString kShoeEntry = QStringLiteral("网址ID:502683170511：步履男子跑步鞋2026新款轻便减震透气网面运动鞋");

QStringList Lines(const QByteArray &out)
{
    // SkipEmptyParts drops the empty piece after the final newline; only '\n' splits, so a '\r'
    // would stay on its line.
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(CliImport, ImportsPrintsAndSavesTheList)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    const QString market = sim.Endpoint("MarketItemPage");
    const QString mall = sim.Endpoint("MallItemPage");
    // The file written below has CRLF lines; its second line holds the dress and the shoe joined
    // by a comma, and its last line gives the dress number with a leading zero, which the expected
    // summary counts as the duplicate.
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    // A comment line and a short address are passed over, and so is a
    // second address of the dress.
    ASSERT_TRUE(WriteBytes(in, "\xC9\xCC\xC6\xB7\xCD\xF8\xD6\xB7\r\n" + market.toLatin1()
                                   + "/item.htm?id=613194640673&spm=2," + mall.toLatin1()
                                   + "/item.htm?id=502683170511\r\nhttp://a/?id=1\r\n" + market.toLatin1()
                                   + "/item.htm?id=0613194640673\r\n"));
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));

    const CliRun run = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("import"), in,
                               QStringLiteral("--save"), saved});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    EXPECT_EQ(Lines(run.out), QStringList({kDressEntry, kShoeEntry}));
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("导出2条网址完成"))) << run.err.data();
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("导入2条网址，跳过重复1条，无法使用2条\n")))
        << run.err.data();
    const QByteArray https = "https://" + market.section(QStringLiteral("://"), 1).toLatin1();
    EXPECT_EQ(ReadBytes(saved), https + "/item.htm?id=613194640673\r\n" + https + "/item.htm?id=502683170511\r\n");

    // The add action's list, saved the same way.
    const QString one = dir.filePath(QStringLiteral("one.txt"));
    // Here --save comes before the address; value(0) gives an empty string rather than failing if
    // stdout has no line.
    const CliRun collect = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"),
                                   QStringLiteral("--save"), one, market + QStringLiteral("/item.htm?id=613194640673")});
    ASSERT_EQ(collect.exitCode, 0) << collect.err.data();
    EXPECT_EQ(Lines(collect.out).value(0), kDressEntry);
    EXPECT_TRUE(QString::fromUtf8(collect.err).contains(QStringLiteral("导出1条网址完成"))) << collect.err.data();
    EXPECT_EQ(ReadBytes(one), https + "/item.htm?id=613194640673\r\n");
}

TEST(CliImport, RefusedFilesAndUsageErrors)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    const QString csv = dir.filePath(QStringLiteral("in.csv"));
    // The content is a valid address line, so the refusal below comes from the file name alone.
    ASSERT_TRUE(WriteBytes(csv, "http://127.0.0.2:1/item.htm?id=613194640673\r\n"));

    // Names the import does not take: no "txt", or nothing to read.
    for (const QString &name : {csv, dir.filePath(QStringLiteral("missing.txt"))}) {
        // A .csv name and a .txt file that does not exist must both exit 1 with empty stdout.
        const CliRun run = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("import"), name});
        EXPECT_EQ(run.exitCode, 1) << name.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }

    const QString txt = dir.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(WriteBytes(txt, QByteArray()));
    // No file, two files, --save with no value before or after the file, and the unknown --yes
    // must all exit 2.
    const QList<QStringList> usage = {
        {},
        {txt, txt},
        {QStringLiteral("--save")},
        {txt, QStringLiteral("--save")},
        {QStringLiteral("--yes"), txt},
    };
    for (const QStringList &args : usage) {
        const CliRun run = RunCli(QStringList{QStringLiteral("--app-folder"), folder, QStringLiteral("import")} + args);
        EXPECT_EQ(run.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }

    // A file without a usable address is refused with a message; nothing is saved.
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    // list.txt is empty, so no address is usable: exit 1, the import action's kNoUsableAddresses
    // text on stderr, and saved.txt never created.
    const CliRun empty = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("import"),
                                 QStringLiteral("--save"), saved, txt});
    EXPECT_EQ(empty.exitCode, 1) << empty.err.data();
    EXPECT_TRUE(empty.out.isEmpty());
    EXPECT_FALSE(QFile::exists(saved));
    EXPECT_TRUE(QString::fromUtf8(empty.err).contains(velmora::ImportAction::kNoUsableAddresses)) << empty.err.data();
}
