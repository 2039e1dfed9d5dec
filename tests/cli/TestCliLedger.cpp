// Repeat exports against marketsim with --only new and --only changed, the
// ledger they keep in the app folder, and velmora-cli ledger.
#include "CliRun.h"
#include "MarketSim.h"
#include "TestCatalog.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Five towels of the demo's household shop, then the demo's dress with its
// SKUs.
const QStringList kTowels = {QStringLiteral("701356290001"), QStringLiteral("701356290002"),
                             QStringLiteral("701356290003"), QStringLiteral("701356290004"),
                             QStringLiteral("701356290005")};
// The demo item with SKUs; CatalogWith edits it in the written demo catalog, since Towels only
// builds the five towels.
const QString kDress = QStringLiteral("613194640673");

using ItemChange = std::function<void(QJsonObject &item)>;

QStringList Lines(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The demo catalog with the towels, each item changed where `change` names it.
QJsonArray Towels(const QString &changed = QString(), const ItemChange &change = {})
{
    // Titles run 纯棉毛巾1号 to 纯棉毛巾5号 in list order, and RowItems finds rows by them. The change is
    // applied only when the id matches and change holds a callable.
    QJsonArray items;
    for (qsizetype i = 0; i < kTowels.size(); ++i) {
        QJsonObject item = PlainCatalogItem(kTowels.at(i), QStringLiteral("纯棉毛巾%1号").arg(i + 1),
                                            QStringLiteral("<p>加厚纯棉毛巾，柔软吸水，第%1款。</p>").arg(i + 1));
        if (kTowels.at(i) == changed && change)
            change(item);
        items.append(item);
    }
    return items;
}

// Writes folder/catalog.json with the change applied to one item (a towel
// or a demo item).
QString CatalogWith(const QString &folder, const QString &changed = QString(), const ItemChange &change = {})
{
    // Returns early when writing failed (empty path), when nothing is to change, or when the
    // change was already applied to a towel. Otherwise the file is read back, every item with the
    // id is changed and the file rewritten, giving an empty string if that write fails. A
    // non-towel id needs a callable change, as the loop calls it unchecked.
    const QString path = WriteDemoCatalogWith(folder, Towels(changed, change));
    if (path.isEmpty() || changed.isEmpty() || kTowels.contains(changed))
        return path;
    QJsonObject catalog = QJsonDocument::fromJson(ReadBytes(path)).object();
    QJsonArray items = catalog.value(QStringLiteral("items")).toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        if (item.value(QStringLiteral("id")).toString() == changed) {
            change(item);
            items.replace(i, item);
        }
    }
    catalog.insert(QStringLiteral("items"), items);
    return WriteBytes(path, QJsonDocument(catalog).toJson()) ? path : QString();
}

class CliLedger : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        catalogs = new QTemporaryDir;
        sim = new MarketSim;
        // The suite starts on the plain catalog; each SetUp replaces it anyway.
        ASSERT_TRUE(sim->Start(QString(), CatalogWith(catalogs->path())));
    }
    static void TearDownTestSuite()
    {
        delete sim;
        delete catalogs;
        sim = nullptr;
        catalogs = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(sim, nullptr);
        ASSERT_TRUE(work.isValid());
        // Faults and a changed catalog left by an earlier test are reset here, and a new app
        // folder per test gives each test its own ledger, since the ledger file lives in the app
        // folder.
        sim->ClearFaults();
        ASSERT_TRUE(sim->ReplaceCatalog(CatalogWith(work.path())));
        app = sim->MakeAppFolder(3000, 8000);
    }

    QString Csv(const QString &name) const { return QDir(work.path()).filePath(name); }

    // Writes one market item address per id, each ended by CRLF, to list1.txt, list2.txt and so
    // on; lists is mutable so this const method can count, and every call makes a new file.
    QString List(const QStringList &items) const
    {
        QByteArray bytes;
        for (const QString &item : items)
            bytes += (sim->Endpoint("MarketItemPage") + QStringLiteral("/item.htm?id=") + item).toLatin1() + "\r\n";
        const QString path = QDir(work.path()).filePath(QStringLiteral("list%1.txt").arg(++lists));
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }

    QStringList ExportArgs(const QStringList &items, const QString &csv, const QStringList &more = {})
    {
        // Calls List, so each call writes a new list file; the killed-run test keeps the returned
        // args so its --resume run reads the same list.
        return QStringList{QStringLiteral("--app-folder"), app, QStringLiteral("export"), QStringLiteral("--list"),
                           List(items), QStringLiteral("--csv"), csv}
               + more;
    }

    CliRun Export(const QStringList &items, const QString &csv, const QStringList &more = {})
    {
        return RunCliOnly(ExportArgs(items, csv, more));
    }

    // The item numbers in the upload file's rows, in their order.
    // (by their titles, which every row begins with).
    static QStringList RowItems(const QString &csv)
    {
        // The check command's second stdout line must read "rows: N", N being the number of titles
        // found. The file is decoded as UTF-16 after its first two bytes. Ids come back in kTowels
        // order, then the dress, whatever the row order; e.g. a file with towels 4 and 5 gives
        // {701356290004, 701356290005} and must report "rows: 2". A changed title such as 加厚纯棉毛巾4号
        // still contains 纯棉毛巾4号 and is found.
        const CliRun check = RunCliOnly({QStringLiteral("check"), csv});
        const QByteArray bytes = ReadBytes(csv);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        QStringList found;
        for (qsizetype i = 0; i < kTowels.size(); ++i) {
            if (text.contains(QStringLiteral("纯棉毛巾%1号").arg(i + 1)))
                found << kTowels.at(i);
        }
        if (text.contains(QStringLiteral("芊语2026春装")))
            found << kDress;
        const QString rows = Lines(check.out).value(1);
        EXPECT_EQ(rows, QStringLiteral("rows: %1").arg(found.size())) << check.out.toStdString();
        return found;
    }

    QStringList Ledger(const QStringList &args = {QStringLiteral("list")}) const
    {
        // Runs the ledger command, "list" by default, and returns its stdout lines, one per record
        // when listing.
        const CliRun run = RunCliOnly(QStringList{QStringLiteral("--app-folder"), app, QStringLiteral("ledger")} + args);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return Lines(run.out);
    }

    static QStringList ChangeLines(const CliRun &run)
    {
        QStringList changes;
        // Only stderr lines starting with "changed " are change reports; the tests expect one per
        // changed item.
        for (const QString &line : Lines(run.err)) {
            if (line.startsWith(QLatin1String("changed ")))
                changes << line;
        }
        return changes;
    }

    // The static members are shared by every test of the suite and of its parameterised subclass;
    // work, app and lists are made anew for each test.
    static inline MarketSim *sim = nullptr;
    static inline QTemporaryDir *catalogs = nullptr;
    QTemporaryDir work;
    QString app;
    mutable int lists = 0;
};

TEST_F(CliLedger, NewItemsOnlyExportsTheItemsNeverExportedBefore)
{
    // A plain export of the first three towels records them in the ledger.
    const CliRun first = Export(kTowels.mid(0, 3), Csv(QStringLiteral("week1.csv")));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(RowItems(Csv(QStringLiteral("week1.csv"))), kTowels.mid(0, 3));
    // Without --only, the closing lines are as they always were.
    EXPECT_FALSE(first.out.contains("跳过"));

    // Clearing the log keeps only the second run's requests for the counts below.
    sim->ClearLog();
    const CliRun second = Export(kTowels, Csv(QStringLiteral("week2.csv")), {QStringLiteral("--only"), QStringLiteral("new")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(RowItems(Csv(QStringLiteral("week2.csv"))), kTowels.mid(3));
    const QStringList out = Lines(second.out);
    ASSERT_GE(out.size(), 3);
    // The two lines before the last: 3 towels passed over as exported before, then the download
    // summary of 5 in all, 2 done and 0 failed.
    EXPECT_EQ(out.mid(out.size() - 3, 2),
              QStringList({QStringLiteral("跳过已导出过的商品3个"), QStringLiteral("下载完成,共下载5个，成功下载2个，下载失败0个")}));
    // An item passed over is asked for by the import alone, one exported
    // by the export too.
    const auto asked = [](const QJsonArray &log, const QString &item) {
        // contains returns a bool, so each log entry adds 0 or 1; a passed-over towel must be
        // asked for fewer times than an exported one, and two passed-over towels equally often.
        int count = 0;
        for (const QJsonValue &entry : log) {
            const QJsonObject request = entry.toObject();
            count += (request.value(QStringLiteral("path")).toString() + request.value(QStringLiteral("query")).toString())
                         .contains(item);
        }
        return count;
    };
    const QJsonArray log = sim->Log();
    EXPECT_LT(asked(log, kTowels.at(0)), asked(log, kTowels.at(3)));
    EXPECT_EQ(asked(log, kTowels.at(0)), asked(log, kTowels.at(1)));

    // Five records: the week's three and the two new ones.
    const QStringList records = Ledger();
    // Record lines have six tab-separated fields: item id, a field reading "5x" here, an ISO
    // date-time, price, stock and the upload file's absolute path. The fourth record is towel 4
    // with price 19.00 and stock 5.
    ASSERT_EQ(records.size(), 5);
    const QStringList fields = records.at(3).split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields.at(0), kTowels.at(3));
    EXPECT_EQ(fields.at(1), QStringLiteral("5x"));
    EXPECT_TRUE(QDateTime::fromString(fields.at(2), Qt::ISODate).isValid()) << fields.at(2).toStdString();
    EXPECT_EQ(fields.at(3), QStringLiteral("19.00"));
    EXPECT_EQ(fields.at(4), QStringLiteral("5"));
    EXPECT_EQ(fields.at(5), QFileInfo(Csv(QStringLiteral("week2.csv"))).absoluteFilePath());
}

// A repeat run into the same upload file starts it anew, yet the items it
// held before still count as exported.
TEST_F(CliLedger, ARepeatRunIntoTheSameFileStillKnowsWhatTheFileHeld)
{
    ASSERT_EQ(Export(kTowels.mid(0, 3), Csv(QStringLiteral("goods.csv"))).exitCode, 0);
    const CliRun again = Export(kTowels, Csv(QStringLiteral("goods.csv")), {QStringLiteral("--only"), QStringLiteral("new")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(RowItems(Csv(QStringLiteral("goods.csv"))), kTowels.mid(3));
    // The file's records are those of its rows now.
    const QStringList records = Ledger();
    // Only towels 4 and 5 remain recorded for the file; the three records of its first run are
    // gone, and the first record now is towel 4.
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records.at(0).startsWith(kTowels.at(3)));
}

// One parameter of CliLedgerChanged: name becomes the test name, change is applied to item in the
// catalog, and field, before and after give the expected line "changed <item> <field>: <before> ->
// <after>"; an empty before checks only the prefix up to the colon.
struct ChangeCase
{
    const char *name;
    QString item;
    ItemChange change;
    QString field;
    QString before;
    QString after;
};

class CliLedgerChanged : public CliLedger, public ::testing::WithParamInterface<ChangeCase>
{
};

// One item changed in the catalog between two runs: the --only changed run
// writes its row alone, says what changed, and passes the others over.
TEST_P(CliLedgerChanged, OnlyTheChangedItemIsExportedWithItsChange)
{
    const ChangeCase &c = GetParam();
    const QStringList items = kTowels + QStringList{kDress};
    // All six items are exported first, so each has a record to compare against.
    const CliRun first = Export(items, Csv(QStringLiteral("before.csv")));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_EQ(RowItems(Csv(QStringLiteral("before.csv"))).size(), items.size());

    // The catalog now has the one change; the log is cleared so only the second run's picture
    // requests are looked at.
    ASSERT_TRUE(sim->ReplaceCatalog(CatalogWith(work.path(), c.item, c.change)));
    sim->ClearLog();
    const CliRun second = Export(items, Csv(QStringLiteral("after.csv")), {QStringLiteral("--only"), QStringLiteral("changed")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(RowItems(Csv(QStringLiteral("after.csv"))), QStringList{c.item});
    // The other five items are passed over as unchanged.
    EXPECT_TRUE(Lines(second.out).contains(QStringLiteral("跳过未变化的商品5个"))) << second.out.toStdString();
    const QStringList changes = ChangeLines(second);
    ASSERT_EQ(changes.size(), 1) << second.err.toStdString();
    EXPECT_TRUE(changes.at(0).startsWith(QStringLiteral("changed %1 %2: ").arg(c.item, c.field)))
        << changes.at(0).toStdString();
    if (!c.before.isEmpty()) {
        EXPECT_EQ(changes.at(0), QStringLiteral("changed %1 %2: %3 -> %4").arg(c.item, c.field, c.before, c.after));
    }
    // The changed item's pictures were downloaded, the unchanged ones' not
    // (every towel has the same picture, the dress its own).
    const QString changedPicture = c.item == kDress ? QStringLiteral("i613194640673_") : QStringLiteral("i701356284501_1");
    const QString otherPicture = c.item == kDress ? QStringLiteral("i701356284501_1") : QStringLiteral("i613194640673_");
    // Every logged path is checked: the other picture must never appear, the changed item's at
    // least once.
    int changedAsked = 0;
    for (const QJsonValue &entry : sim->Log()) {
        const QString path = entry.toObject().value(QStringLiteral("path")).toString();
        EXPECT_FALSE(path.contains(otherPicture)) << path.toStdString();
        changedAsked += path.contains(changedPicture);
    }
    EXPECT_GT(changedAsked, 0);
}

// Four cases: towel 2's price from 19.00 to 17.50, towel 3's stock from 5 to 2, towel 4's title,
// and the dress's SKU price; the last lambda gives each case's name as its test name.
INSTANTIATE_TEST_SUITE_P(
    Fields, CliLedgerChanged,
    ::testing::Values(
        ChangeCase{"price", kTowels.at(1),
                   [](QJsonObject &item) { item.insert(QStringLiteral("price"), QStringLiteral("17.50")); },
                   QStringLiteral("price"), QStringLiteral("19.00"), QStringLiteral("17.50")},
        ChangeCase{"stock", kTowels.at(2), [](QJsonObject &item) { item.insert(QStringLiteral("stock"), 2); },
                   QStringLiteral("stock"), QStringLiteral("5"), QStringLiteral("2")},
        ChangeCase{"title", kTowels.at(3),
                   [](QJsonObject &item) { item.insert(QStringLiteral("title"), QStringLiteral("加厚纯棉毛巾4号")); },
                   QStringLiteral("title"), QStringLiteral("纯棉毛巾4号"), QStringLiteral("加厚纯棉毛巾4号")},
        ChangeCase{"sku_price", kDress,
                   [](QJsonObject &item) {
                       // Only the first SKU's price changes, to 158.00; before and after are
                       // empty, so only the "changed 613194640673 skus: " prefix is checked.
                       QJsonArray skus = item.value(QStringLiteral("skus")).toArray();
                       QJsonObject sku = skus.at(0).toObject();
                       sku.insert(QStringLiteral("price"), QStringLiteral("158.00"));
                       skus.replace(0, sku);
                       item.insert(QStringLiteral("skus"), skus);
                   },
                   QStringLiteral("skus"), QString(), QString()}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

TEST_F(CliLedger, NothingChangedWritesNoRowAndEndsWell)
{
    // A full export of the five towels, then an unchanged rerun with --only changed.
    ASSERT_EQ(Export(kTowels, Csv(QStringLiteral("before.csv"))).exitCode, 0);
    const CliRun again = Export(kTowels, Csv(QStringLiteral("after.csv")), {QStringLiteral("--only"), QStringLiteral("changed")});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(RowItems(Csv(QStringLiteral("after.csv"))).isEmpty());
    const QStringList out = Lines(again.out);
    ASSERT_GE(out.size(), 3);
    // The last three lines: 5 passed over as unchanged, a summary of 5 in all with 0 downloaded,
    // and the closing line.
    EXPECT_EQ(out.mid(out.size() - 3),
              QStringList({QStringLiteral("跳过未变化的商品5个"), QStringLiteral("下载完成,共下载5个，成功下载0个，下载失败0个"),
                           QStringLiteral("下载完成。")}));
    EXPECT_TRUE(ChangeLines(again).isEmpty());
    // The empty after.csv adds no records, so the ledger keeps the first run's five.
    EXPECT_EQ(Ledger().size(), 5);
}

// Killed part-way and resumed, a run of changed items leaves one record for
// each row of its file, and the rows are those of the changed items.
TEST_F(CliLedger, AKilledAndResumedRunRecordsEachRowOnce)
{
    ASSERT_EQ(Export(kTowels, Csv(QStringLiteral("before.csv"))).exitCode, 0);
    // Every towel's price changes; answers come slowly enough for a kill.
    QJsonArray changed = Towels();
    // Each towel gets price "2<i>.00", e.g. index 0 gets 20.00 and index 4 gets 24.00, all
    // different from the 19.00 exported first.
    for (qsizetype i = 0; i < changed.size(); ++i) {
        QJsonObject item = changed.at(i).toObject();
        item.insert(QStringLiteral("price"), QStringLiteral("2%1.00").arg(i));
        changed.replace(i, item);
    }
    QTemporaryDir second;
    ASSERT_TRUE(sim->ReplaceCatalog(WriteDemoCatalogWith(second.path(), changed)));
    MarketSim::Fault slow;
    slow.kind = QStringLiteral("latency");
    slow.host = QStringLiteral("127.0.0.8");
    slow.ms = 60;
    sim->AddFault(slow);

    const QString csv = Csv(QStringLiteral("after.csv"));
    const QStringList args = ExportArgs(kTowels, csv, {QStringLiteral("--only"), QStringLiteral("changed")});
    QProcess process;
    // Run as its own process, not through RunCliOnly, so the test can kill it.
    process.start(QStringLiteral(VELMORA_CLI_PATH), args);
    ASSERT_TRUE(process.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    bool killed = false;
    // Polls every 5 ms for up to 60 s; once the journal beside the CSV holds two "\nstep " entries
    // the process is killed. If it finishes first, the loop ends and the assertion below fails.
    while (!process.waitForFinished(5) && timer.elapsed() < 60000) {
        if (ReadBytes(csv + QStringLiteral(".journal")).count("\nstep ") >= 2) {
            process.kill();
            process.waitForFinished(10000);
            killed = true;
            break;
        }
    }
    ASSERT_TRUE(killed) << "the run ended before the kill";
    // The resumed run goes without the latency.
    sim->ClearFaults();
    // The list file of the killed run, as --resume wants it.
    const QStringList resumeArgs = args + QStringList{QStringLiteral("--resume")};
    // The same args plus --resume, hence the same list file; afterwards the file must hold all
    // five towels.
    const CliRun resumed = RunCliOnly(resumeArgs);
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(RowItems(csv), kTowels);

    QStringList records;
    for (const QString &line : Ledger()) {
        // The path is the last field and the id the first, so these are the records of after.csv;
        // sorted, they must equal kTowels exactly, one record per towel with none twice.
        if (line.endsWith(QFileInfo(csv).absoluteFilePath()))
            records << line.section(QLatin1Char('\t'), 0, 0);
    }
    EXPECT_EQ(records.size(), kTowels.size());
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, kTowels);
}

// Two exports into one app folder at once both finish, and the ledger holds
// the rows of both.
TEST_F(CliLedger, TwoExportsAtOnceBothFinishAndBothAreRecorded)
{
    QProcess one;
    QProcess two;
    // The two runs overlap at towel 3 (index 2), and both start before either is awaited.
    one.start(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(kTowels.mid(0, 3), Csv(QStringLiteral("one.csv"))));
    two.start(QStringLiteral(VELMORA_CLI_PATH), ExportArgs(kTowels.mid(2), Csv(QStringLiteral("two.csv"))));
    ASSERT_TRUE(one.waitForFinished(120000));
    ASSERT_TRUE(two.waitForFinished(120000));
    EXPECT_EQ(one.exitCode(), 0) << one.readAllStandardError().toStdString();
    EXPECT_EQ(two.exitCode(), 0) << two.readAllStandardError().toStdString();
    // The first run's stderr must not name the ledger file.
    EXPECT_FALSE(one.readAllStandardError().contains("velmora-ledger.sqlite"));
    const QStringList records = Ledger();
    // 3 + 3 records, and towel 3 has one from each file.
    EXPECT_EQ(records.size(), 6);
    EXPECT_EQ(Ledger({QStringLiteral("list"), QStringLiteral("--item"), kTowels.at(2)}).size(), 2);
}

// A damaged ledger: an export of every item says so once and runs; one of
// new items only is refused before it writes anything.
TEST_F(CliLedger, ADamagedLedgerIsSaidOnceAndRefusesOnlyFilteredRuns)
{
    const QString ledger = QDir(app).filePath(QStringLiteral("velmora-ledger.sqlite"));
    // The ledger file is overwritten with its header text followed by 5000 bytes of 0x7f, leaving
    // it damaged.
    ASSERT_TRUE(WriteBytes(ledger, QByteArray("SQLite format 3") + QByteArray(5000, '\x7f')));
    const CliRun all = Export(kTowels.mid(0, 2), Csv(QStringLiteral("all.csv")));
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(RowItems(Csv(QStringLiteral("all.csv"))), kTowels.mid(0, 2));
    // The unfiltered export still succeeds and names the ledger file on stderr exactly once.
    EXPECT_EQ(QString::fromUtf8(all.err).count(QStringLiteral("velmora-ledger.sqlite")), 1) << all.err.toStdString();

    const CliRun only = Export(kTowels, Csv(QStringLiteral("only.csv")), {QStringLiteral("--only"), QStringLiteral("new")});
    // A run with --only new is refused: exit 1, the ledger file named on stderr, and no only.csv
    // created.
    EXPECT_EQ(only.exitCode, 1);
    EXPECT_TRUE(only.err.contains("velmora-ledger.sqlite")) << only.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Csv(QStringLiteral("only.csv"))));
    // The file is left as it was for the seller to look at.
    EXPECT_TRUE(ReadBytes(ledger).startsWith("SQLite format 3"));
}

TEST_F(CliLedger, ForgetAndClearRemoveRecordsAndClearAsksFirst)
{
    ASSERT_EQ(Export(kTowels.mid(0, 3), Csv(QStringLiteral("a.csv"))).exitCode, 0);
    // forget takes several ids and prints the count removed; one of the three records remains.
    EXPECT_EQ(Ledger({QStringLiteral("forget"), kTowels.at(0), kTowels.at(1)}),
              QStringList{QStringLiteral("forgot 2 record(s)")});
    EXPECT_EQ(Ledger().size(), 1);

    const QStringList clear = {QStringLiteral("--app-folder"), app, QStringLiteral("ledger"), QStringLiteral("clear")};
    // clear without --yes exits 1 with "[Cancel]" on stderr and keeps the record; with --yes it
    // empties the ledger.
    const CliRun cancelled = RunCliOnly(clear);
    EXPECT_EQ(cancelled.exitCode, 1);
    EXPECT_TRUE(cancelled.err.contains("[Cancel]")) << cancelled.err.toStdString();
    EXPECT_EQ(Ledger().size(), 1);
    EXPECT_EQ(RunCliOnly(clear + QStringList{QStringLiteral("--yes")}).exitCode, 0);
    EXPECT_TRUE(Ledger().isEmpty());

    // Wrong arguments are refused as such.
    for (const QStringList &wrong : {QStringList{QStringLiteral("forget")}, QStringList{QStringLiteral("drop")},
                                     QStringList{QStringLiteral("clear"), kTowels.at(0)}}) {
        // forget with no id, an unknown subcommand, and clear with an id each exit 2.
        const CliRun run = RunCliOnly(QStringList{QStringLiteral("--app-folder"), app, QStringLiteral("ledger")} + wrong);
        EXPECT_EQ(run.exitCode, 2) << wrong.join(QLatin1Char(' ')).toStdString();
    }
    // "all" is not accepted as an --only value, so the export stops with exit 2.
    const CliRun badOnly = Export(kTowels.mid(0, 1), Csv(QStringLiteral("b.csv")), {QStringLiteral("--only"), QStringLiteral("all")});
    EXPECT_EQ(badOnly.exitCode, 2);
}

} // namespace
