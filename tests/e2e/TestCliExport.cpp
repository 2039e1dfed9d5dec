#include "CliRun.h"
#include "MarketSim.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStringConverter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The demo shop of three household items plus the dress of the first shop:
// 701356284501 has twelve pictures (one of them on another host and one
// referenced twice), 701356284502 a description picture the picture host
// has lost, and 701356284503 a description of two characters, so it ends
// in the failure file.
const QStringList kItems = {QStringLiteral("701356284501"), QStringLiteral("701356284502"),
                            QStringLiteral("701356284503"), QStringLiteral("613194640673")};

QString Endpoint(const MarketSim &sim, const char *role)
{
    return QSettings(sim.IniPath(), QSettings::IniFormat)
        .value(QStringLiteral("endpoints/") + QLatin1String(role))
        .toString();
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList Lines(const QByteArray &out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The address list file the import reads: GBK (ASCII here) with CR LF.
QString WriteList(const QString &folder, const QString &market, const QStringList &items)
{
    QByteArray bytes;
    for (const QString &item : items)
        bytes += (market + QStringLiteral("/item.htm?id=") + item).toLatin1() + "\r\n";
    const QString path = QDir(folder).filePath(QStringLiteral("list.txt"));
    return WriteBytes(path, bytes) ? path : QString();
}

// A copy of the published rule set with the open-platform route switched
// off in the start-up page (slot 35), so that items come from their pages.
bool CopyRulesForPageMode(const QString &target)
{
    const QString source = QStringLiteral(VELMORA_SOURCE_DIR "/rules");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(source).relativeFilePath(path);
        QDir().mkpath(QFileInfo(QDir(target).filePath(relative)).path());
        QByteArray bytes = ReadBytes(path);
        if (relative == QLatin1String("kavrel/kavrel5.9.htm")) {
            if (!bytes.contains("#9#35#"))
                return false;
            bytes.replace("#9#35#", "#0#35#");
        }
        if (!WriteBytes(QDir(target).filePath(relative), bytes))
            return false;
    }
    return true;
}

// An expected upload file: the fixture's text with the hosts of this
// marketsim and the output folder filled in, and each "{{md5:ADDRESS}}"
// turned into the lower-case digest of that address, as the picture codes
// carry it. 4.x fixtures hold one row per line; the file itself starts each
// row with CR and has no LF at all.
QByteArray ExpectedUploadFile(const QString &fixture, const MarketSim &sim, const QString &outputFolder, bool v4)
{
    QString text = QString::fromUtf8(ReadBytes(QStringLiteral(VELMORA_SOURCE_DIR "/tests/e2e/fixtures/") + fixture));
    text.replace(QStringLiteral("{{Market}}"), sim.Host(2));
    text.replace(QStringLiteral("{{Picture}}"), sim.Host(5));
    text.replace(QStringLiteral("{{Other}}"), sim.Host(6));
    text.replace(QStringLiteral("{{Out}}"), outputFolder);
    text.replace(QStringLiteral("{{Today}}"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    static const QRegularExpression digest(QStringLiteral("\\{\\{md5:([^}]*)\\}\\}"));
    QString expanded;
    qsizetype at = 0;
    for (auto match = digest.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        expanded += text.mid(at, m.capturedStart() - at);
        expanded += QString::fromLatin1(
            QCryptographicHash::hash(m.captured(1).toUtf8(), QCryptographicHash::Md5).toHex());
        at = m.capturedEnd();
    }
    expanded += text.mid(at);
    if (v4) {
        QStringList lines = expanded.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        expanded = lines.join(QLatin1Char('\r'));
    }
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char *>(expanded.utf16()), expanded.size() * 2);
    return bytes;
}

QString Utf16Text(const QByteArray &bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

struct ExportCase
{
    const char *name;
    bool pageMode;
    const char *layout;
    const char *fixture;
    QStringList options;
    // Without the open platform a page-mode export maps the page's
    // properties through the category schemas.
    bool platformDown = false;
    QStringList items = kItems;
};

void PrintTo(const ExportCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliExport : public ::testing::TestWithParam<ExportCase>
{
};

} // namespace

// Each fixture was checked column by column against the layouts:
// - api_5x: the open platform's answers in the 58 columns of 5.x: the
//   location from its own request, the fixed fees of "no template" (payer
//   "2"), the picture codes ":1:position:" and ":2:0:pid:vid", SKUs,
//   input ids and values with their leading ",", aliases in quotes, the
//   food-safety labels the gateway answers for every item, pictures
//   rewritten to "FILE:///" addresses, the lost picture's placeholder tag
//   removed with the other picture-host tags, commas turned into "，" and
//   quotes doubled.
// - api_4x: the same items in 46 columns, each row starting with CR and
//   every column ending with Tab; prices raised by 10% to two decimals,
//   stock set to 7, item links unwrapped, and re.txt's pairs applied (one
//   pair whose find text is blanks only is ignored).
// - page_5x: the item pages instead: category, price and location cut from
//   the page, stock "100" while there is no SKU total, the page's sizes
//   and weights, aliases from the SKU picture list; own template, location,
//   shop categories and account name from the options, and the selling
//   point.
// - page_4x: page mode in 4.x: 51 Tab-ended columns under a 46-title
//   header, codes ":0:position:" and ":1:0:pid:vid", stored paths in the
//   description.
// - page_5x (both page cases): SKUs, prices and quantities from the page's
//   SKU script and the stock data (keys with their second pair first), the
//   stock total in column 9, and the category properties, input ids and
//   values and food-safety text as the open platform answers them.
// - page_5x_mapped: the open platform is down, so the page's properties go
//   through the category schemas: the cardigan's category is only known to
//   the mapping script, which adds a value id for its multi-valued style; a
//   mandatory property missing from the page, "型号" under the brand as
//   input value "芊语;型号;QY-K7", "货号" typed in, sizes as SKU properties
//   after the property text; the biscuits' food labels in page order with
//   the production dates from the page and today's stock dates.
// - page_4x_promo: two dresses on promotion with 商品促销价, 90 % to one
//   decimal and a uniform stock of 7: the promotional prices 151.20 and
//   111.20 become 136.1 and 100.1 in column 7 and in every SKU, each SKU
//   holds 7 and the stock column the sum over the SKUs (6 x 7, 20 x 7).
TEST_P(CliExport, WritesTheExpectedUploadFile)
{
    const ExportCase &c = GetParam();
    QTemporaryDir rules;
    ASSERT_TRUE(rules.isValid());
    if (c.pageMode)
        ASSERT_TRUE(CopyRulesForPageMode(rules.path()));
    MarketSim sim;
    ASSERT_TRUE(sim.Start(c.pageMode ? rules.path() : QString()));
    const QString app = sim.MakeAppFolder(3000, 6000);
    if (c.platformDown)
        sim.AddFault({QStringLiteral("500"), QString(), QStringLiteral("127.0.0.8")});
    // Two pairs; the second one has a blank find text and must change nothing.
    // re.txt in GBK: "纯棉" -> "全棉", "   " -> "XX".
    ASSERT_TRUE(WriteBytes(QDir(app).filePath(QStringLiteral("re.txt")),
                           QByteArray("\xB4\xBF\xC3\xDE^\xC8\xAB\xC3\xDE^   ^XX^^^^^^^\r\n")));
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString list = WriteList(out.path(), Endpoint(sim, "MarketItemPage"), c.items);
    ASSERT_FALSE(list.isEmpty());
    const QString outputFolder = QDir(out.path()).filePath(QStringLiteral("upload"));
    const QString csv = QDir(outputFolder).filePath(QStringLiteral("goods.csv"));

    QStringList args = {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"), list,
                        QStringLiteral("--csv"), csv, QStringLiteral("--layout"), QString::fromLatin1(c.layout)};
    args += c.options;
    const CliRun run = RunCli(args);
    const bool demoItems = c.items == kItems;
    ASSERT_EQ(run.exitCode, demoItems ? 3 : 0) << run.err.data();
    const QStringList lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2);
    if (demoItems) {
        EXPECT_EQ(lines.mid(lines.size() - 2),
                  QStringList({QStringLiteral("下载完成,共下载4个，成功下载3个，下载失败1个"),
                               QStringLiteral("有部分商品没有下载成功，请到：未下载成功的商品网址.txt查看，可用‘导入网址’重新导入")}));
    } else {
        EXPECT_EQ(lines.last(), QStringLiteral("下载完成。"));
    }

    const bool v4 = QLatin1String(c.layout) == QLatin1String("4x");
    const QByteArray expected = ExpectedUploadFile(QString::fromLatin1(c.fixture), sim, outputFolder, v4);
    const QByteArray actual = ReadBytes(csv);
    EXPECT_EQ(actual, expected) << "actual:\n"
                                << Utf16Text(actual).toStdString() << "\nexpected:\n"
                                << Utf16Text(expected).toStdString();

    if (!demoItems)
        return;
    // The item with the two-character description is the only failure.
    const QString pictures = QDir(outputFolder).filePath(QStringLiteral("goods"));
    EXPECT_EQ(ReadBytes(QDir(pictures).filePath(QStringLiteral("未下载成功的商品网址.txt"))),
              (Endpoint(sim, "MarketItemPage") + QStringLiteral("/item.htm?id=701356284503\r\n")).toLatin1());

    // Every main and property picture is stored under its code's digest.
    const QString text = Utf16Text(actual);
    static const QRegularExpression code(QStringLiteral("([0-9a-f]{32}):[0-9]"));
    QSet<QString> digests;
    for (auto match = code.globalMatch(text); match.hasNext();)
        digests.insert(match.next().captured(1));
    EXPECT_EQ(digests.size(), (5 + 3) + (5 + 2) + (2 + 2)); // main + property pictures of the three rows
    for (const QString &d : std::as_const(digests))
        EXPECT_TRUE(QFile::exists(QDir(pictures).filePath(d + QStringLiteral(".tbi")))) << d.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CliExport,
    ::testing::Values(
        ExportCase{"api_5x", false, "5x", "export_api_5x.txt", {}},
        ExportCase{"api_4x", false, "4x", "export_api_4x.txt",
                   {QStringLiteral("--price-percent"), QStringLiteral("110"), QStringLiteral("--price-decimals"),
                    QStringLiteral("2"), QStringLiteral("--stock"), QStringLiteral("7"),
                    QStringLiteral("--remove-item-links"), QStringLiteral("--replace")}},
        ExportCase{"page_5x", true, "5x", "export_page_5x.txt",
                   {QStringLiteral("--postage-id"), QStringLiteral("8765432"), QStringLiteral("--location"),
                    QStringLiteral("上海/上海"), QStringLiteral("--shop-category-ids"), QStringLiteral(",101,102,"),
                    QStringLiteral("--own-shop"), QStringLiteral("jinxiu_home"), QStringLiteral("--selling-points")}},
        ExportCase{"page_4x", true, "4x", "export_page_4x.txt", {}},
        ExportCase{"page_5x_mapped", true, "5x", "export_page_5x_mapped.txt", {QStringLiteral("--selling-points")},
                   true, {QStringLiteral("628830417551"), QStringLiteral("628830417552")}},
        ExportCase{"page_4x_promo", true, "4x", "export_page_4x_promo.txt",
                   {QStringLiteral("--promo-price"), QStringLiteral("--price-percent"), QStringLiteral("90"),
                    QStringLiteral("--price-decimals"), QStringLiteral("1"), QStringLiteral("--stock"), QStringLiteral("7")},
                   false, {QStringLiteral("613194640673"), QStringLiteral("511954941143")}}),
    [](const ::testing::TestParamInfo<ExportCase> &info) { return std::string(info.param.name); });

TEST(CliExportChecks, RefusesAFileNameWithoutTheCsvExtension)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString app = sim.MakeAppFolder(2000, 4000);
    QTemporaryDir out;
    const QString list = WriteList(out.path(), Endpoint(sim, "MarketItemPage"), {kItems.last()});
    for (const QString &name : {QStringLiteral("goods.CSV"), QStringLiteral("goods.txt"), QStringLiteral("goods")}) {
        const QString csv = QDir(out.path()).filePath(name);
        const CliRun run = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                                   list, QStringLiteral("--csv"), csv});
        EXPECT_EQ(run.exitCode, 1) << name.toStdString();
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("文件名要‘.csv’为扩展名")));
        EXPECT_FALSE(QFile::exists(csv));
        EXPECT_FALSE(QFile::exists(QDir(out.path()).filePath(QStringLiteral("goods"))));
    }
}

TEST(CliExportChecks, ABareFileNameGoesBesideItsPictureFolderInTheAppFolder)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString app = sim.MakeAppFolder(2000, 4000);
    QTemporaryDir out;
    const QString list = WriteList(out.path(), Endpoint(sim, "MarketItemPage"), {kItems.last()});
    const CliRun run = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                               list, QStringLiteral("--csv"), QStringLiteral("bare.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    EXPECT_EQ(Lines(run.out).last(), QStringLiteral("下载完成。"));
    EXPECT_TRUE(ReadBytes(QDir(app).filePath(QStringLiteral("bare.csv"))).startsWith("\xFF\xFE"));
    // No failures: the failure file is there, and empty.
    EXPECT_EQ(ReadBytes(QDir(app).filePath(QStringLiteral("bare/未下载成功的商品网址.txt"))), QByteArray());
}

TEST(CliExportChecks, UsageErrors)
{
    for (const QStringList &args : {QStringList{QStringLiteral("export")},
                                    QStringList{QStringLiteral("export"), QStringLiteral("--list"), QStringLiteral("a.txt")},
                                    QStringList{QStringLiteral("export"), QStringLiteral("--list"), QStringLiteral("a.txt"),
                                                QStringLiteral("--csv"), QStringLiteral("b.csv"), QStringLiteral("--layout"),
                                                QStringLiteral("6x")},
                                    QStringList{QStringLiteral("export"), QStringLiteral("--list"), QStringLiteral("a.txt"),
                                                QStringLiteral("--csv"), QStringLiteral("b.csv"), QStringLiteral("--bogus")}}) {
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CliExportChecks, EachListFileIsImportedInTurn)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString app = sim.MakeAppFolder(2000, 4000);
    QTemporaryDir first;
    QTemporaryDir second;
    const QString market = Endpoint(sim, "MarketItemPage");
    const QString list1 = WriteList(first.path(), market, {kItems.at(3)});
    const QString list2 = WriteList(second.path(), market, {kItems.at(1)});
    const QString csv = QDir(first.path()).filePath(QStringLiteral("two.csv"));
    const CliRun run = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                               list1, QStringLiteral("--list"), list2, QStringLiteral("--csv"), csv});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    EXPECT_EQ(Lines(run.out).mid(Lines(run.out).size() - 2),
              QStringList({QStringLiteral("下载完成,共下载2个，成功下载2个，下载失败0个"), QStringLiteral("下载完成。")}));
    // The dress first, then the towels, in import order.
    const QString text = Utf16Text(ReadBytes(csv));
    EXPECT_LT(text.indexOf(QStringLiteral("\t613194640673\t")), text.indexOf(QStringLiteral("\t701356284502\t")));
    EXPECT_GE(text.indexOf(QStringLiteral("\t613194640673\t")), 0);
}
