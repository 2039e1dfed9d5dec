#include "CliRun.h"
#include "MarketSim.h"
#include "RunReportFiles.h"
#include "TestCatalog.h"
#include "TestFiles.h"
#include "core/Gbk.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QStringConverter>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// The demo shop of three household items plus the dress of the first shop:
// 701356284501 has twelve pictures (one of them on another host and one
// referenced twice), 701356284502 a description picture the picture host
// has lost, and 701356284503 a description of two characters, so it ends
// in the failure file.
const QStringList kItems = {QStringLiteral("701356284501"), QStringLiteral("701356284502"),
                            QStringLiteral("701356284503"), QStringLiteral("613194640673")};

// velmora-cli's clock during the exports whose files are compared: the last
// second of a day, so a date read from any other clock shows.
const QDateTime kExportNow(QDate(2026, 2, 28), QTime(23, 59, 59));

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

// A fixture's text with the hosts of this marketsim and the output folder
// filled in, and each "{{md5:TEXT}}" turned into the lower-case digest of
// that text, as the picture codes and the auction site's names carry it.
QString ExpandFixture(const QString &fixture, const MarketSim &sim, const QString &outputFolder)
{
    QString text = QString::fromUtf8(ReadBytes(QStringLiteral(VELMORA_SOURCE_DIR "/tests/e2e/fixtures/") + fixture));
    text.replace(QStringLiteral("{{Market}}"), sim.Host(2));
    text.replace(QStringLiteral("{{Picture}}"), sim.Host(5));
    text.replace(QStringLiteral("{{Other}}"), sim.Host(6));
    text.replace(QStringLiteral("{{Out}}"), outputFolder);
    text.replace(QStringLiteral("{{Today}}"), kExportNow.date().toString(QStringLiteral("yyyy-MM-dd")));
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
    return expanded;
}

// An expected upload file. 4.x and auction fixtures hold one row per line;
// the file itself starts each row with CR and has no LF at all.
QByteArray ExpectedUploadFile(const QString &fixture, const MarketSim &sim, const QString &outputFolder, bool v4,
                              const std::function<QString(const QString &)> &edit = nullptr)
{
    QString expanded = ExpandFixture(fixture, sim, outputFolder);
    if (edit)
        expanded = edit(expanded);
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

// The numbers of requests in flight that each export is run with.
constexpr int kInFlightCounts[] = {1, 6, 12};

// How an export is run: requests in flight per host, and whether marketsim
// throttles the program's requests to 20 a second over all its hosts, so
// that hosts answer 429 and the run waits their cool-downs out.
struct Pace
{
    int inFlight;
    bool throttled;
};
constexpr Pace kPaces[] = {{1, false}, {6, false}, {12, false}, {1, true}, {6, true}, {12, true}};

MarketSim::Fault Throttle()
{
    MarketSim::Fault throttle;
    throttle.kind = QStringLiteral("throttle");
    throttle.rate = 20;
    throttle.agent = QStringLiteral("^(?!.*QtWebEngine)");
    return throttle;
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
    if (c.pageMode) {
        ASSERT_TRUE(CopyRulesForPageMode(rules.path()));
    }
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
    const QString list = WriteList(out.path(), sim.Endpoint("MarketItemPage"), c.items);
    ASSERT_FALSE(list.isEmpty());
    // One request at a time, the default and twice as many, with and without
    // throttling: the same files, whatever was asked for ahead, whichever
    // answer came first and whatever was pushed back.
    QMap<QString, QByteArray> firstPictures;
    const FixedCliClock clock(kExportNow);
    for (const auto [inFlight, throttled] : kPaces) {
        SCOPED_TRACE(inFlight);
        SCOPED_TRACE(throttled ? "throttled" : "free");
        if (throttled)
            sim.AddFault(Throttle()); // after the platform's fault, which it leaves as it is
        const QString outputFolder =
            QDir(out.path()).filePath(QStringLiteral("upload%1%2").arg(inFlight).arg(throttled ? "t" : ""));
        const QString csv = QDir(outputFolder).filePath(QStringLiteral("goods.csv"));
        QStringList args = {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                            list, QStringLiteral("--csv"), csv, QStringLiteral("--layout"),
                            QString::fromLatin1(c.layout), QStringLiteral("--max-in-flight"),
                            QString::number(inFlight)};
        args += c.options;
        const CliRun run = RunCli(args);
        const bool demoItems = c.items == kItems;
        ASSERT_EQ(run.exitCode, demoItems ? 3 : 0) << run.err.data();
        EXPECT_EQ(run.err.contains("asked to slow down"), throttled) << run.err.data();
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
        const QString pictures = QDir(outputFolder).filePath(QStringLiteral("goods"));
        QMap<QString, QByteArray> stored = FilesUnder(pictures);
        // The run report, apart: it names the route and the layout, and the
        // failure the run had, whatever the number in flight.
        const QJsonObject report = TakeRunReport(stored);
        EXPECT_EQ(report.value(QStringLiteral("layout")).toString(), QLatin1String(c.layout));
        EXPECT_EQ(report.value(QStringLiteral("failed")).toInt(), demoItems ? 1 : 0);
        EXPECT_TRUE(report.value(QStringLiteral("warnings")).toArray().isEmpty());
        if (firstPictures.isEmpty())
            firstPictures = stored;
        EXPECT_EQ(stored, firstPictures);
        if (!demoItems)
            continue;
        // The item with the two-character description is the only failure.
        EXPECT_EQ(ReadBytes(QDir(pictures).filePath(QStringLiteral("未下载成功的商品网址.txt"))),
                  (sim.Endpoint("MarketItemPage") + QStringLiteral("/item.htm?id=701356284503\r\n")).toLatin1());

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
    const QString list = WriteList(out.path(), sim.Endpoint("MarketItemPage"), {kItems.last()});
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
    const QString list = WriteList(out.path(), sim.Endpoint("MarketItemPage"), {kItems.last()});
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
    const QString market = sim.Endpoint("MarketItemPage");
    const QString list1 = WriteList(first.path(), market, {kItems.at(3)});
    const QString list2 = WriteList(second.path(), market, {kItems.at(1)});
    const QString csv = QDir(first.path()).filePath(QStringLiteral("two.csv"));
    const CliRun run = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                               list1, QStringLiteral("--list"), list2, QStringLiteral("--csv"), csv});
    // The towel set's second description picture is gone from the picture
    // host: its row is written, the item is listed for another try, and
    // the exit code says not everything came.
    ASSERT_EQ(run.exitCode, 3) << run.err.data();
    const QByteArray missing = ReadBytes(QDir(first.path()).filePath(QStringLiteral("two/图片未下载成功的商品网址.txt")));
    EXPECT_TRUE(missing.endsWith("/item.htm?id=701356284502\r\n")) << missing.toStdString();
    EXPECT_EQ(missing.count('\n'), 1);
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("gone_d701356284502_2.jpg")));
    EXPECT_EQ(Lines(run.out).mid(Lines(run.out).size() - 2),
              QStringList({QStringLiteral("下载完成,共下载2个，成功下载2个，下载失败0个"), QStringLiteral("下载完成。")}));
    // The dress first, then the towels, in import order.
    const QString text = Utf16Text(ReadBytes(csv));
    EXPECT_LT(text.indexOf(QStringLiteral("\t613194640673\t")), text.indexOf(QStringLiteral("\t701356284502\t")));
    EXPECT_GE(text.indexOf(QStringLiteral("\t613194640673\t")), 0);
}

namespace {

// The demo catalog and one more towel set, 701356284599, whose title
// differs from 701356284502's by one space, so both give the folder title
// "锦绣纯棉毛巾浴巾套装加厚吸水". It has two main pictures, the second lost on
// the picture host, and a colour with a picture of its own.
QString WriteCatalogWithTwin(const QString &folder)
{
    const QJsonObject twin = QJsonDocument::fromJson(R"({
        "id": "701356284599", "shop": "4180553927", "title": "锦绣纯棉毛巾浴巾套装 加厚吸水",
        "price": "79.00", "location": {"province": "江苏", "city": "南通"}, "cid": "50008800",
        "shopCategories": ["1418055302"], "pictures": ["i701356284599_1.jpg", "gone_i701356284599_2.jpg"],
        "sold": 12, "stock": 30,
        "props": [{"pid": "20000", "name": "品牌", "vid": "3910001", "value": "锦绣"},
                  {"pid": "1627207", "name": "颜色分类", "vid": "28320", "value": "白色"}],
        "skuProps": [{"pid": "1627207", "name": "颜色分类",
                      "values": [{"vid": "28320", "name": "白色", "picture": "i701356284599_c1.jpg"}]}],
        "skus": [{"key": "1627207:28320", "price": "79.00", "quantity": 30}],
        "description": "<p>同名的第二款浴巾套装,加厚.</p><p><img src=\"{img}/img/d701356284599_1.jpg\"></p>"
    })").object();
    return WriteDemoCatalogWith(folder, {twin});
}

struct AuctionCase
{
    const char *name;
    bool pageMode;
    const char *fixture; // the upload file
    QStringList options;
};

// One line per description file: the folder title, a Tab and the file's
// text. Both routes give the same descriptions.
const char *const kAuctionDescriptions = "export_auction_htm.txt";

void PrintTo(const AuctionCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliAuctionExport : public ::testing::TestWithParam<AuctionCase>
{
};

// The towels, the bedding set, the towels' twin and the pillow towels whose
// two-character description sends them to the failure file.
const QStringList kAuctionItems = {QStringLiteral("701356284502"), QStringLiteral("701356284501"),
                                   QStringLiteral("701356284599"), QStringLiteral("701356284503")};

// The description files in the picture folder, by the folder title whose
// digest names each one: GBK and CR LF, as the fixture (UTF-8) gives them.
QMap<QString, QByteArray> ExpectedDescriptionFiles(const MarketSim &sim, const QString &output)
{
    QMap<QString, QByteArray> files;
    const QString text = ExpandFixture(QString::fromLatin1(kAuctionDescriptions), sim, output);
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        const QString name = QLatin1Char('{')
            + QString::fromLatin1(QCryptographicHash::hash(line.left(tab).toUtf8(), QCryptographicHash::Md5).toHex())
            + QStringLiteral("}.htm");
        QStringEncoder gbk("GBK");
        files.insert(name, QByteArray(gbk.encode(line.mid(tab + 1))) + "\r\n");
    }
    return files;
}

} // namespace

// What makes the auction fixtures right, field by field:
// - Header: the 45 titles, "id" first, one line without a line end; each row
//   starts with CR and has 46 Tab-ended fields, one more than the titles.
// - Fixed texts: id "-1", "b", weight "0", "7" days, condition "1", the
//   fees "0", "0", "0", payment "0", invoice and warranty "2", "1", "1", the
//   listing options and "拍拍助理2012 [79]"; category, shop category,
//   properties and outer id stay empty.
// - From the item: the title (its "," a space, its "·" gone, no leading
//   space), quantity (col 9: the open platform's stock in API mode, the sum
//   of the page's SKU stock in page mode, which agree: 65, 90, 30), price
//   (col 7), province and city.
// - api_auction: the own location "上海/浦东,张江" in both location fields,
//   the city quoted for its ","; with an own postage template col 11 keeps
//   the platform's payer, so the bedding set, whose buyer pays postage,
//   gets freight payer "10" and the others "1".
// - page_auction: the page's "江苏南通" split after two characters; no
//   template, so col 11 is "2" and every freight payer "1".
// - Pictures: the main pictures only (the colour pictures are neither named
//   nor stored), "{" + digest of the address + "}." + the type the picture
//   host sent (JPG, PNG, GIF); the bedding set fills all five fields, the
//   twin after it names two and leaves 27 to 29 empty, and its lost second
//   picture is "{digest}." with no file behind it.
// - Description file: "{" + digest of the folder title + "}.htm"; the towels
//   and their twin name the same file, which holds the towels' description
//   (the first of the two), not the twin's.
// - export_auction_htm.txt: each description cleaned ("," as "，", empty alt
//   and title attributes gone, quotes not doubled), its pictures stored in
//   the picture folder itself and named there by the digest of their name,
//   in upper case, with the type; the lost towel picture's address removed
//   from its tag; the bedding set's picture on the other host stored like
//   the rest and its item link kept. No file for the pillow towels, which
//   gave no row.
TEST_P(CliAuctionExport, WritesTheUploadFileAndTheDescriptionFiles)
{
    const AuctionCase &c = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString rules = QDir(work.path()).filePath(QStringLiteral("rules"));
    if (c.pageMode) {
        ASSERT_TRUE(CopyRulesForPageMode(rules));
    }
    const QString catalog = WriteCatalogWithTwin(work.path());
    ASSERT_FALSE(catalog.isEmpty());
    MarketSim sim;
    ASSERT_TRUE(sim.Start(c.pageMode ? rules : QString(), catalog));
    const QString app = sim.MakeAppFolder(3000, 6000);
    const QString list = WriteList(work.path(), sim.Endpoint("MarketItemPage"), kAuctionItems);
    ASSERT_FALSE(list.isEmpty());
    const FixedCliClock clock(kExportNow);
    const QString outputFolder = QDir(work.path()).filePath(QStringLiteral("upload"));
    const QString csv = QDir(outputFolder).filePath(QStringLiteral("goods.csv"));

    // The check of the upload file finds the twin's lost second picture.
    const QString lost = QString::fromLatin1(
        QCryptographicHash::hash((sim.Host(5) + QStringLiteral("/img/gone_i701356284599_2.jpg")).toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex());
    const CliRun run = RunCli(QStringList{QStringLiteral("--app-folder"), app, QStringLiteral("export"),
                                          QStringLiteral("--list"), list, QStringLiteral("--csv"), csv,
                                          QStringLiteral("--layout"), QStringLiteral("auction")}
                                  + c.options,
                              {QStringLiteral("row 3: picture {%1}. is not in the picture folder").arg(lost)});
    ASSERT_EQ(run.exitCode, 3) << run.err.data();
    EXPECT_EQ(Lines(run.out).mid(Lines(run.out).size() - 2),
              QStringList({QStringLiteral("下载完成,共下载4个，成功下载3个，下载失败1个"),
                           QStringLiteral("有部分商品没有下载成功，请到：未下载成功的商品网址.txt查看，可用‘导入网址’重新导入")}));

    const QByteArray expected = ExpectedUploadFile(QString::fromLatin1(c.fixture), sim, outputFolder, true);
    const QByteArray actual = ReadBytes(csv);
    EXPECT_EQ(actual, expected) << "actual:\n"
                                << Utf16Text(actual).toStdString() << "\nexpected:\n"
                                << Utf16Text(expected).toStdString();

    const QDir pictures(QDir(outputFolder).filePath(QStringLiteral("goods")));
    const QMap<QString, QByteArray> descriptions = ExpectedDescriptionFiles(sim, outputFolder);
    EXPECT_EQ(pictures.entryList({QStringLiteral("*.htm")}, QDir::Files, QDir::Name), descriptions.keys());
    for (auto it = descriptions.cbegin(); it != descriptions.cend(); ++it)
        EXPECT_EQ(ReadBytes(pictures.filePath(it.key())), it.value()) << it.key().toStdString();
    // The folder of each written item's folder title is there.
    for (const char *folder : {"锦绣纯棉毛巾浴巾套装加厚吸水", "锦绣全棉四件套纯棉斜纹床单被套1.8m床"})
        EXPECT_TRUE(QFileInfo(pictures.filePath(QString::fromUtf8(folder))).isDir()) << folder;

    // Every picture a row names with a type is stored under that name; a
    // lost one ("{digest}.") and the colour pictures are not stored at all.
    static const QRegularExpression named(QStringLiteral("\\{([0-9a-f]{32})\\}\\.([A-Z]*)\\t"));
    int typed = 0;
    for (auto match = named.globalMatch(Utf16Text(actual)); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        const QStringList stored = pictures.entryList({QLatin1Char('{') + m.captured(1) + QStringLiteral("}*")});
        if (m.captured(2).isEmpty()) {
            EXPECT_TRUE(stored.isEmpty()) << stored.join(QLatin1Char(' ')).toStdString();
        } else {
            EXPECT_EQ(stored, QStringList{m.captured(0).chopped(1)});
            ++typed;
        }
    }
    EXPECT_EQ(typed, 5 + 5 + 1);
    for (const char *colour : {"i701356284501_c1.jpg", "i701356284502_c1.jpg", "i701356284599_c1.jpg"}) {
        const QString address = sim.Host(5) + QStringLiteral("/img/") + QLatin1String(colour);
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex());
        EXPECT_TRUE(pictures.entryList({QStringLiteral("*") + digest + QStringLiteral("*")}).isEmpty()) << colour;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Auction, CliAuctionExport,
    ::testing::Values(AuctionCase{"api_auction", false, "export_api_auction.txt",
                                  {QStringLiteral("--postage-id"), QStringLiteral("8765432"),
                                   QStringLiteral("--location"), QStringLiteral("上海/浦东,张江")}},
                      AuctionCase{"page_auction", true, "export_page_auction.txt", {}}),
    [](const ::testing::TestParamInfo<AuctionCase> &info) { return std::string(info.param.name); });


TEST(CliExportChecks, TheWatermarkStampsTheDescriptionPicturesOnly)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString app = sim.MakeAppFolder(2000, 4000);
    QImage mark(40, 20, QImage::Format_RGB32);
    mark.fill(qRgb(255, 255, 255));
    const QString markPath = QDir(app).filePath(QStringLiteral("mark.bmp"));
    ASSERT_TRUE(mark.save(markPath, "BMP"));
    // GBK "图片水印": the white mark in the middle, at a transparency of 1 %.
    ASSERT_TRUE(WriteBytes(QDir(app).filePath(QStringLiteral("setsy.txt")),
                           QByteArray("\xCD\xBC\xC6\xAC\xCB\xAE\xD3\xA1#t#12#1#0#0#0#50#50#") + markPath.toLocal8Bit()
                               + "\r\n"));
    QTemporaryDir out;
    const QString list = WriteList(out.path(), sim.Endpoint("MarketItemPage"), {kItems.first()});
    const QString csv = QDir(out.path()).filePath(QStringLiteral("goods.csv"));
    const QString pictures = QDir(out.path()).filePath(QStringLiteral("goods"));
    const QStringList args = {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                              list, QStringLiteral("--csv"), csv};

    const CliRun plainRun = RunCli(args);
    ASSERT_EQ(plainRun.exitCode, 0) << plainRun.err.data();
    const QByteArray plainUpload = ReadBytes(csv);
    QMap<QString, QByteArray> plain = FilesUnder(pictures);
    ASSERT_FALSE(TakeRunReport(plain).isEmpty());
    ASSERT_TRUE(QDir(pictures).removeRecursively());

    const CliRun run = RunCli(args + QStringList{QStringLiteral("--watermark")});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    EXPECT_FALSE(QString::fromUtf8(run.err).contains(QStringLiteral("水印"))) << run.err.data();
    EXPECT_EQ(ReadBytes(csv), plainUpload);
    QMap<QString, QByteArray> stamped = FilesUnder(pictures);
    EXPECT_TRUE(TakeRunReport(stamped)[QStringLiteral("options")][QStringLiteral("watermark")].toBool());
    ASSERT_EQ(stamped.keys(), plain.keys());
    int descriptionPictures = 0;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        const QByteArray after = stamped.value(it.key());
        // Main and property pictures, and the failure file, stay as they are.
        if (!it.key().contains(QLatin1Char('/'))) {
            EXPECT_EQ(after, it.value()) << it.key().toStdString();
            continue;
        }
        ++descriptionPictures;
        EXPECT_NE(after, it.value()) << it.key().toStdString();
        EXPECT_TRUE(after.startsWith("\xFF\xD8")) << it.key().toStdString();
        const QImage picture = QImage::fromData(after);
        ASSERT_FALSE(picture.isNull()) << it.key().toStdString();
        EXPECT_GT(qGray(picture.pixel(picture.rect().center())), 235) << it.key().toStdString();
    }
    EXPECT_EQ(descriptionPictures, 4); // two on the picture host, a background, one on another host
}

namespace {

// The demo catalog and two items of our own: 701356284590, whose description
// names twelve pictures, and 701356284591, whose description is long.
QString WriteCatalogWithHeavyDescriptions(const QString &folder)
{
    QString pictures;
    for (int i = 1; i <= 12; ++i)
        pictures += QStringLiteral("<p><img src=\"{img}/img/heavy_%1.jpg\"></p>").arg(i);
    return WriteDemoCatalogWith(
        folder, {PlainCatalogItem(QStringLiteral("701356284590"), QStringLiteral("十二张详情图的毛巾"), pictures),
                 PlainCatalogItem(QStringLiteral("701356284591"), QStringLiteral("详情很长的毛巾"),
                                  QStringLiteral("<p>") + QString(3000, QChar(0x5DFE)) + QStringLiteral("</p>"))});
}

} // namespace

TEST(CliExportChecks, DescriptionsAreBoundedPerItem)
{
    QTemporaryDir work;
    const QString catalog = WriteCatalogWithHeavyDescriptions(work.path());
    ASSERT_FALSE(catalog.isEmpty());
    MarketSim sim;
    ASSERT_TRUE(sim.Start(QString(), catalog));
    const QString app = sim.MakeAppFolder(2000, 4000);
    {
        QSettings ini(QDir(app).filePath(QStringLiteral("velmora.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("export/MaxDescriptionPictures"), 5);
        ini.setValue(QStringLiteral("export/MaxDescriptionBytes"), 4000);
    }
    const QString list = WriteList(work.path(), sim.Endpoint("MarketItemPage"),
                                   {QStringLiteral("701356284590"), QStringLiteral("701356284591")});
    const QString csv = QDir(work.path()).filePath(QStringLiteral("heavy.csv"));
    const CliRun run = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                               list, QStringLiteral("--csv"), csv});
    // The long description sends its item to the failure file.
    EXPECT_EQ(run.exitCode, 3) << run.err.data();
    const QByteArray failed = ReadBytes(QDir(work.path()).filePath(QStringLiteral("heavy/未下载成功的商品网址.txt")));
    EXPECT_TRUE(failed.endsWith("id=701356284591\r\n")) << failed.toStdString();
    EXPECT_EQ(failed.count('\n'), 1);
    // Five of the twelve pictures are stored and the row names them by their
    // file; the other seven are not downloaded and stay remote addresses.
    const QString text = Utf16Text(ReadBytes(csv));
    EXPECT_TRUE(text.contains(QStringLiteral("十二张详情图的毛巾")));
    EXPECT_EQ(text.count(QStringLiteral("FILE:///")), 5) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("/img/heavy_")), 7) << text.toStdString();
    for (int i = 6; i <= 12; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("<img src=\"\"%1/img/heavy_%2.jpg\"\">").arg(sim.Host(5)).arg(i)))
            << i << text.toStdString();
    QDirIterator stored(QDir(work.path()).filePath(QStringLiteral("heavy")), {QStringLiteral("*")}, QDir::Files,
                        QDirIterator::Subdirectories);
    int descriptionFiles = 0;
    while (stored.hasNext()) {
        const QString path = stored.next();
        descriptionFiles += path.contains(QStringLiteral("十二张详情图的毛巾")) ? 1 : 0;
    }
    EXPECT_EQ(descriptionFiles, 5);
}

// Faults that each hit requests of one item only, so that they hit the same
// requests whatever order they go out in: with one request in flight, the
// default and twice as many, the run writes the same upload file, the same
// failure file, the same list of items lacking a picture and the same
// picture files.
TEST(CliExportChecks, FaultsGiveTheSameFilesWhateverTheNumberInFlight)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString app = sim.MakeAppFolder(1000, 1000);
    // The towels' description never comes, under any pair: no row for them.
    sim.AddFault({QStringLiteral("reset"), QStringLiteral("fields=desc&.*num_iid=701356284502")});
    // The bedding set's third main picture is cut short and a description
    // picture fails; the dress's second picture never answers.
    sim.AddFault({QStringLiteral("truncate"), QStringLiteral("/img/i701356284501_3\\.gif"), QString(), 0, 100});
    sim.AddFault({QStringLiteral("500"), QStringLiteral("/img/d701356284501_2\\.png")});
    sim.AddFault({QStringLiteral("stall"), QStringLiteral("/img/i613194640673_2\\.png")});
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString market = sim.Endpoint("MarketItemPage");
    const QString list = WriteList(out.path(), market, kItems);

    QString firstUpload;
    QMap<QString, QByteArray> firstFiles;
    QJsonObject firstReport;
    for (const int inFlight : kInFlightCounts) {
        SCOPED_TRACE(inFlight);
        const QString outputFolder = QDir(out.path()).filePath(QStringLiteral("upload%1").arg(inFlight));
        const QString csv = QDir(outputFolder).filePath(QStringLiteral("goods.csv"));
        // The faults leave pictures missing on purpose: the upload file is
        // compared between the runs instead of checked.
        const CliRun run = RunCliOnly({QStringLiteral("--app-folder"), app, QStringLiteral("export"),
                                   QStringLiteral("--list"), list, QStringLiteral("--csv"), csv,
                                   QStringLiteral("--max-in-flight"), QString::number(inFlight)});
        ASSERT_EQ(run.exitCode, 3) << run.err.data();
        EXPECT_EQ(Lines(run.out).value(Lines(run.out).size() - 2),
                  QStringLiteral("下载完成,共下载4个，成功下载2个，下载失败2个"));
        const QString pictures = QDir(outputFolder).filePath(QStringLiteral("goods"));
        EXPECT_EQ(ReadBytes(QDir(pictures).filePath(QStringLiteral("未下载成功的商品网址.txt"))),
                  (market + QStringLiteral("/item.htm?id=701356284502\r\n") + market
                   + QStringLiteral("/item.htm?id=701356284503\r\n"))
                      .toLatin1());
        EXPECT_EQ(ReadBytes(QDir(pictures).filePath(QStringLiteral("图片未下载成功的商品网址.txt"))),
                  (market + QStringLiteral("/item.htm?id=701356284501\r\n") + market
                   + QStringLiteral("/item.htm?id=613194640673\r\n"))
                      .toLatin1());
        const QString upload = Utf16Text(ReadBytes(csv)).replace(outputFolder, QStringLiteral("<OUT>"));
        QMap<QString, QByteArray> files = FilesUnder(pictures);
        QJsonObject report = TakeRunReport(files);
        EXPECT_FALSE(report.isEmpty());
        report.remove(QStringLiteral("options")); // the output folder differs
        if (firstUpload.isEmpty()) {
            firstUpload = upload;
            firstFiles = files;
            firstReport = report;
        }
        EXPECT_EQ(upload, firstUpload);
        EXPECT_EQ(files, firstFiles);
        EXPECT_EQ(report, firstReport);
    }
}

// --replace-titles: the pairs reach the title of the row in every layout,
// while the picture folder keeps the names the item's own title gives it.
// Without --replace it is a usage error.
TEST(CliExportChecks, ReplaceTitlesReachesTheTitleButNotThePictureNames)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString app = sim.MakeAppFolder(2000, 4000);
    ASSERT_TRUE(WriteBytes(QDir(app).filePath(QStringLiteral("re.txt")),
                           velmora::TextToGbk(QStringLiteral("碎花连衣裙^碎花\t长裙^^^^^^^^^\r\n"))));
    QTemporaryDir out;
    const QString list = WriteList(out.path(), sim.Endpoint("MarketItemPage"), {QStringLiteral("613194640673")});
    const QString csv = QDir(out.path()).filePath(QStringLiteral("dress.csv"));
    const QString pictures = QDir(out.path()).filePath(QStringLiteral("dress"));
    const QStringList base = {QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                              list, QStringLiteral("--csv"), csv, QStringLiteral("--replace")};
    for (const char *layout : {"5x", "4x", "auction"}) {
        SCOPED_TRACE(layout);
        const QStringList args = base + QStringList{QStringLiteral("--layout"), QString::fromLatin1(layout)};
        ASSERT_EQ(RunCli(args).exitCode, 0);
        const QString plain = Utf16Text(ReadBytes(csv));
        const QStringList plainNames = FilesUnder(pictures).keys();
        ASSERT_TRUE(QDir(pictures).removeRecursively());
        ASSERT_TRUE(QFile::remove(csv));

        const CliRun titled = RunCli(args + QStringList{QStringLiteral("--replace-titles")});
        ASSERT_EQ(titled.exitCode, 0) << titled.err.data();
        const QString text = Utf16Text(ReadBytes(csv));
        EXPECT_TRUE(plain.contains(QStringLiteral("法式碎花连衣裙女收腰")));
        // The tab the pair brings cannot stand in a title: a space instead.
        EXPECT_TRUE(text.contains(QStringLiteral("法式碎花 长裙女收腰")))
            << text.mid(text.indexOf(QStringLiteral("法式碎花")) - 20, 60).toStdString();
        // The item's own title is left only in the picture folder's paths.
        const QString own = QStringLiteral("芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙");
        EXPECT_EQ(text.count(own), text.count(QLatin1Char('/') + own + QLatin1Char('/')));
        EXPECT_EQ(FilesUnder(pictures).keys(), plainNames);
        ASSERT_TRUE(QDir(pictures).removeRecursively());
        ASSERT_TRUE(QFile::remove(csv));
    }

    const CliRun alone = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                                 list, QStringLiteral("--csv"), csv, QStringLiteral("--replace-titles")});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_TRUE(alone.err.contains("--replace-titles needs --replace")) << alone.err.data();
    EXPECT_FALSE(QFile::exists(csv));
}

namespace {

// A rule file whose bands reach most of the demo items' prices.
const char kPriceRulesFile[] = "# 价格规则\r\n0,100,150,5,.9\r\n100,150,120,0,9\r\n200,,100,-10.5,.99\r\nmin,9.9\r\n";

// What those rules make of the prices the fixtures hold: 89.00 at 150 % plus
// 5 is 138.5, ending .9; 269.00 less 10.5 is 258.5, ending .99. 168.00 and
// the promotion price 151.20 lie between the bands: left as they are, or
// given the percentage when --price-percent is there (151.20 at 90 % to one
// decimal is the promotion fixture's 136.1). 100.1 is that fixture's 111.20
// at 90 %; with the rules 111.20 is in a band: 120 % is 133.44, ending 9.
QString RulePrice(const QString &price)
{
    static const QMap<QString, QString> prices = {
        {QStringLiteral("89.00"), QStringLiteral("138.9")},   {QStringLiteral("79.00"), QStringLiteral("123.9")},
        {QStringLiteral("269.00"), QStringLiteral("258.99")}, {QStringLiteral("299.00"), QStringLiteral("288.99")},
        {QStringLiteral("100.1"), QStringLiteral("139")},
    };
    return prices.value(price, price);
}

// A fixture's text with its price column and the price of each SKU entry
// ("price:quantity::properties;") as the rules give them.
QString Repriced(const QString &text, int priceColumn, int skuColumn)
{
    static const QRegularExpression skuPrice(QStringLiteral("(?:^\"?|;)([0-9.]+)(?=:[0-9]+::)"));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() <= std::max(priceColumn, skuColumn))
            continue;
        cells[priceColumn] = RulePrice(cells[priceColumn]);
        if (skuColumn >= 0) {
            const QString skus = cells[skuColumn];
            QString priced;
            qsizetype at = 0;
            for (auto match = skuPrice.globalMatch(skus); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                priced += skus.mid(at, m.capturedStart(1) - at) + RulePrice(m.captured(1));
                at = m.capturedEnd(1);
            }
            cells[skuColumn] = priced + skus.mid(at);
        }
        line = cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

QString WritePriceRules(const QString &folder, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(QStringLiteral("rules.txt"));
    return WriteBytes(path, bytes) ? path : QString();
}

} // namespace

// --price-rules prices the price column and every SKU price; the promotion
// price where it takes the price column; the rest of each file is the
// fixture's, byte for byte.
TEST(CliExportChecks, PriceRulesPriceThePriceColumnAndEverySkuPrice)
{
    const struct {
        const char *name;
        bool pageMode;
        const char *layout;
        const char *fixture;
        QStringList options;
        QStringList items;
        int skuColumn;
    } cases[] = {
        // Beside the rules the decimals alone do not turn the percentage on:
        // 168.00, in no band, stays as it is.
        {"api_5x", false, "5x", "export_api_5x.txt", {QStringLiteral("--price-decimals"), QStringLiteral("1")}, kItems, 30},
        {"page_5x", true, "5x", "export_page_5x.txt",
         {QStringLiteral("--postage-id"), QStringLiteral("8765432"), QStringLiteral("--location"),
          QStringLiteral("上海/上海"), QStringLiteral("--shop-category-ids"), QStringLiteral(",101,102,"),
          QStringLiteral("--own-shop"), QStringLiteral("jinxiu_home"), QStringLiteral("--selling-points")},
         kItems, 30},
        {"page_4x", true, "4x", "export_page_4x.txt", {}, kItems, 38},
        {"page_4x_promo", true, "4x", "export_page_4x_promo.txt",
         {QStringLiteral("--promo-price"), QStringLiteral("--price-percent"), QStringLiteral("90"),
          QStringLiteral("--price-decimals"), QStringLiteral("1"), QStringLiteral("--stock"), QStringLiteral("7")},
         {QStringLiteral("613194640673"), QStringLiteral("511954941143")}, 38},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir rules;
        ASSERT_TRUE(rules.isValid());
        if (c.pageMode) {
            ASSERT_TRUE(CopyRulesForPageMode(rules.path()));
        }
        MarketSim sim;
        ASSERT_TRUE(sim.Start(c.pageMode ? rules.path() : QString()));
        const QString app = sim.MakeAppFolder(3000, 6000);
        QTemporaryDir out;
        const QString list = WriteList(out.path(), sim.Endpoint("MarketItemPage"), c.items);
        const QString ruleFile = WritePriceRules(out.path(), velmora::TextToGbk(QString::fromUtf8(kPriceRulesFile)));
        ASSERT_FALSE(ruleFile.isEmpty());
        const FixedCliClock clock(kExportNow);
        const QString outputFolder = QDir(out.path()).filePath(QStringLiteral("upload"));
        const QString csv = QDir(outputFolder).filePath(QStringLiteral("goods.csv"));
        const CliRun run = RunCli(QStringList{QStringLiteral("--app-folder"), app, QStringLiteral("export"),
                                              QStringLiteral("--list"), list, QStringLiteral("--csv"), csv,
                                              QStringLiteral("--layout"), QString::fromLatin1(c.layout),
                                              QStringLiteral("--price-rules"), ruleFile}
                                  + c.options);
        ASSERT_EQ(run.exitCode, c.items == kItems ? 3 : 0) << run.err.data();

        const bool v4 = QLatin1String(c.layout) == QLatin1String("4x");
        const QString fixture = QString::fromLatin1(c.fixture);
        const QByteArray expected = ExpectedUploadFile(fixture, sim, outputFolder, v4, [&c](const QString &text) {
            return Repriced(text, 7, c.skuColumn);
        });
        ASSERT_NE(expected, ExpectedUploadFile(fixture, sim, outputFolder, v4)) << "the rules change no price";
        const QByteArray actual = ReadBytes(csv);
        EXPECT_EQ(actual, expected) << "actual:\n"
                                    << Utf16Text(actual).toStdString() << "\nexpected:\n"
                                    << Utf16Text(expected).toStdString();
    }
}

// The auction layout's price column (10) follows the rules too.
TEST(CliExportChecks, PriceRulesPriceTheAuctionPriceColumn)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString catalog = WriteCatalogWithTwin(work.path());
    ASSERT_FALSE(catalog.isEmpty());
    MarketSim sim;
    ASSERT_TRUE(sim.Start(QString(), catalog));
    const QString app = sim.MakeAppFolder(3000, 6000);
    const QString list = WriteList(work.path(), sim.Endpoint("MarketItemPage"), kAuctionItems);
    const QString ruleFile = WritePriceRules(work.path(), velmora::TextToGbk(QString::fromUtf8(kPriceRulesFile)));
    const FixedCliClock clock(kExportNow);
    const QString outputFolder = QDir(work.path()).filePath(QStringLiteral("upload"));
    const QString csv = QDir(outputFolder).filePath(QStringLiteral("goods.csv"));
    const QString lost = QString::fromLatin1(
        QCryptographicHash::hash((sim.Host(5) + QStringLiteral("/img/gone_i701356284599_2.jpg")).toUtf8(),
                                 QCryptographicHash::Md5)
            .toHex());
    const CliRun run = RunCli({QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                               list, QStringLiteral("--csv"), csv, QStringLiteral("--layout"), QStringLiteral("auction"),
                               QStringLiteral("--postage-id"), QStringLiteral("8765432"), QStringLiteral("--location"),
                               QStringLiteral("上海/浦东,张江"), QStringLiteral("--price-rules"), ruleFile},
                              {QStringLiteral("row 3: picture {%1}. is not in the picture folder").arg(lost)});
    ASSERT_EQ(run.exitCode, 3) << run.err.data();
    const QString fixture = QStringLiteral("export_api_auction.txt");
    const QByteArray expected = ExpectedUploadFile(fixture, sim, outputFolder, true,
                                                   [](const QString &text) { return Repriced(text, 10, -1); });
    ASSERT_NE(expected, ExpectedUploadFile(fixture, sim, outputFolder, true)) << "the rules change no price";
    const QByteArray actual = ReadBytes(csv);
    EXPECT_EQ(actual, expected) << "actual:\n"
                                << Utf16Text(actual).toStdString() << "\nexpected:\n"
                                << Utf16Text(expected).toStdString();
}

// A rule file that cannot be read or holds a faulty line ends the command
// with exit 2 before anything is fetched, the line named.
TEST(CliExportChecks, AFaultyPriceRuleFileIsAWrongArgument)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("out.csv"));
    const QString path = dir.filePath(QStringLiteral("rules.txt"));
    const auto run = [&] {
        return RunCliOnly({QStringLiteral("--app-folder"), dir.path(), QStringLiteral("export"), QStringLiteral("--list"),
                           dir.filePath(QStringLiteral("list.txt")), QStringLiteral("--csv"), csv,
                           QStringLiteral("--price-rules"), path});
    };
    const struct {
        const char *text;
        const char *said;
    } faulty[] = {
        {"0,50,150,5,.9\r\n40,,100,0,int\r\n", "价格规则第2行有误：价格区间与前面的行重叠"},
        {"# 价格规则\r\n\r\n0,50,150\r\n", "价格规则第3行有误："},
        {"0,,100,0,.5\r\n", "价格规则第1行有误：尾数须为"},
        {"min,abc\r\n", "价格规则第1行有误：最低价不是数字"},
    };
    for (const auto &c : faulty) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(WriteBytes(path, velmora::TextToGbk(QString::fromUtf8(c.text))));
        const CliRun faultyRun = run();
        EXPECT_EQ(faultyRun.exitCode, 2);
        EXPECT_TRUE(QString::fromUtf8(faultyRun.err).contains(path + QStringLiteral(": ") + QString::fromUtf8(c.said)))
            << faultyRun.err.data();
        EXPECT_FALSE(QFile::exists(csv));
    }
    const struct {
        const char *what;
        std::function<bool()> plant;
    } refused[] = {
        {"missing", [&] { return QFile::remove(path); }},
        {"too large", [&] { return WriteBytes(path, QByteArray(100 * 1024, '#')); }},
        {"a FIFO", [&] { return QFile::remove(path) && mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant());
        const CliRun refusedRun = run();
        EXPECT_EQ(refusedRun.exitCode, 2);
        EXPECT_TRUE(refusedRun.err.contains("--price-rules: ")) << refusedRun.err.data();
        EXPECT_TRUE(QString::fromUtf8(refusedRun.err).contains(path)) << refusedRun.err.data();
        EXPECT_FALSE(QFile::exists(csv));
    }
}
