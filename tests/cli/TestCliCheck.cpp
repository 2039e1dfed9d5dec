/*
 * Runs the check command of the command-line tool on two auction-layout files and on wrong command
 * lines, and compares exit codes and standard output line by line. Exit 0 means a clean file, 1 a
 * file with a faulty row, and 2 a command line naming no file, a missing file or two files.
 */
#include "CliRun.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two bytes per UTF-16 code unit, copied as they lie in memory, behind an FF FE byte-order mark.
QByteArray Utf16File(const QString &text)
{
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

// The command's answers and exit codes; what it finds is the library's and
// tested there on broken files of every layout.
TEST(CliCheck, ExitCodes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString auctionHeader = QStringLiteral("id\t商品名称\t出售方式\t商品类目\t店铺类目\t商品数量\t商品重量\t有效期\t定时上架\t新旧程度\t价格\t"
                                                 "加价幅度\t省\t市\t运费承担\t平邮\t快递\tEMS\t购买限制\t付款方式\t有发票\t有保修\t"
                                                 "支持财付通\t自动重发\t错误原因\t图片\t图片2\t图片3\t图片4\t图片5\t商品详情\t上架选项\t"
                                                 "皮肤风格\t属性\t诚保\t假一陪三\t橱窗\t库存属性\t产品ID\t商家编码\t尺码对照表\t版本\t"
                                                 "货到付款运费模板\t快速发货\t7天免邮包退");
    const QString clean = QDir(dir.path()).filePath(QStringLiteral("clean.csv"));
    // The header is 45 Tab-separated titles; the row, after CR, has 46 Tab-ended fields and
    // passes, while the row of 40 below is reported as short.
    ASSERT_TRUE(WriteBytes(clean, Utf16File(auctionHeader + QLatin1Char('\r') + QString(46, QLatin1Char('\t')))));
    const QString broken = QDir(dir.path()).filePath(QStringLiteral("broken.csv"));
    ASSERT_TRUE(WriteBytes(broken, Utf16File(auctionHeader + QLatin1Char('\r') + QString(40, QLatin1Char('\t')))));

    const struct {
        const char *name;
        QStringList args;
        int exitCode;
        QStringList out;
    } cases[] = {
        {"a clean file", {clean}, 0, {QStringLiteral("layout: auction"), QStringLiteral("rows: 1")}},
        {"a row short of fields",
         {broken},
         1,
         {QStringLiteral("layout: auction"), QStringLiteral("rows: 1"), QStringLiteral("row 1: 40 fields, the header names 45")}},
        {"no file named", {}, 2, {}},
        {"a file that is not there", {QDir(dir.path()).filePath(QStringLiteral("gone.csv"))}, 2, {}},
        {"two files", {clean, broken}, 2, {}},
    };
    for (const auto &c : cases) {
        const CliRun run = RunCli(QStringList{QStringLiteral("check")} + c.args);
        // Standard error is shown only when a case fails.
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), c.out) << c.name;
    }
}
