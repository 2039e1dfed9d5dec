/*
 * Runs the collect command of the command-line tool against a local simulated market, and each
 * test starts its own simulator and app folder. Standard output gives one entry per collected item
 * and then a summary line. The tests build the expected entries from the demo catalog file for
 * whole shops, page ranges, a category, a shop whose list loads from another address, search-only
 * shops and a captcha shop. Other tests cover the cap on a crawl, the overflow file for the
 * addresses beyond it and the lock that keeps two crawls off one file, and the exit codes 1 for
 * refused addresses and 2 for usage errors.
 */
#include "CliRun.h"
#include "MarketSim.h"

#include <QFile>
#include <QLockFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Empty parts, including the one after the final newline, are dropped.
QStringList Lines(const QByteArray &out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(CliCollect, PrintsTheEntryAndTheSummary)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    // An item address on the simulator's market host.
    const QString address = sim.Endpoint("MarketItemPage") + QStringLiteral("/item.htm?id=613194640673");
    const CliRun run = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"), address});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    EXPECT_EQ(Lines(run.out),
              QStringList({QStringLiteral("网址ID:613194640673：芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙"),
                           QStringLiteral("网址采集完成，成功采集1条记录，重复记录0条")}));
}

namespace {

// The demo catalog's items of a shop, in catalog order, as list entries;
// only those in the category when one is given.
QStringList CatalogEntries(const QString &shopId, const QString &category = QString())
{
    // Read from the source tree; if the file cannot be opened the list is empty and the
    // comparisons below fail.
    QFile file(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        // shopCategories is a JSON array; converting through QVariant gives plain strings for
        // contains().
        const QStringList categories = item.value(QStringLiteral("shopCategories")).toVariant().toStringList();
        // An empty category matches every item of the shop.
        if (item.value(QStringLiteral("shop")).toString() == shopId && (category.isEmpty() || categories.contains(category)))
            entries << QStringLiteral("网址ID:") + item.value(QStringLiteral("id")).toString() + QStringLiteral("：")
                           + item.value(QStringLiteral("title")).toString();
    }
    return entries;
}

} // namespace

// Each shop of marketsim as a seller would collect it from the command line.
TEST(CliCollect, ShopsAndCategories)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    // Crawls of list pages end with a duplicate count; crawls that fall back to search report only
    // the number collected.
    const QString summary = QStringLiteral("网址采集完成，成功采集%1条记录，重复记录%2条");
    const QString searched = QStringLiteral("网址采集完成，成功采集%1条记录");
    const QStringList dresses = CatalogEntries(QStringLiteral("2207316548"));
    // The whole-shop case expects all 25 and one duplicate, the first item that comes again on the
    // last page.
    ASSERT_EQ(dresses.size(), 25);
    const struct {
        const char *name;
        QStringList args;
        QStringList entries;
        QString last;
    } cases[] = {
        // Pages alternate between two layouts; the first item comes again on the last page.
        {"whole shop", {QStringLiteral("--mode"), QStringLiteral("shop"), sim.ShopHome(QStringLiteral("2207316548"))},
         dresses, summary.arg(25).arg(1)},
        {"page range", {QStringLiteral("--mode"), QStringLiteral("shop"), QStringLiteral("--first"), QStringLiteral("2"),
                        QStringLiteral("--last"), QStringLiteral("2"), sim.ShopHome(QStringLiteral("2207316548"))},
         dresses.mid(10, 10), summary.arg(10).arg(0)},
        // A category address copied from its third page.
        {"category", {QStringLiteral("--mode"), QStringLiteral("category"),
                      sim.ShopHome(QStringLiteral("2207316548")) + QStringLiteral("/category-1171225803.htm?search=y&pageNo=3")},
         CatalogEntries(QStringLiteral("2207316548"), QStringLiteral("1171225803")), summary.arg(6).arg(0)},
        // The mall shop loads its list from an address its page names.
        {"async list", {QStringLiteral("--mode"), QStringLiteral("shop"), sim.ShopHome(QStringLiteral("1773069425"))},
         CatalogEntries(QStringLiteral("1773069425")), summary.arg(18).arg(0)},
        // No list pages: the shop search finds the items.
        {"search", {QStringLiteral("--mode"), QStringLiteral("shop"), sim.ShopHome(QStringLiteral("4180553927"))},
         CatalogEntries(QStringLiteral("4180553927")), searched.arg(3)},
        // Without a login the captcha shop's lists stay closed; its search is open.
        {"captcha", {QStringLiteral("--mode"), QStringLiteral("shop"), sim.ShopHome(QStringLiteral("3150248807"))},
         CatalogEntries(QStringLiteral("3150248807")), searched.arg(25)},
    };
    for (const auto &c : cases) {
        // Names the case in every failure inside this loop.
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(QStringList{QStringLiteral("--app-folder"), folder, QStringLiteral("collect")} + c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err.data();
        // The entries in catalog order, then the summary.
        EXPECT_EQ(Lines(run.out), c.entries + QStringList{c.last});
    }
}

TEST(CliCollect, SearchKeepsTheCategoryAndCrawlStopsAt1999)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);

    // 200 candidates, of which the odd ones name the category on their item page.
    const CliRun search = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"), QStringLiteral("--mode"),
                                  QStringLiteral("category"),
                                  sim.ShopHome(QStringLiteral("5600000001")) + QStringLiteral("/category-5600000101.htm?search=y")});
    ASSERT_EQ(search.exitCode, 0) << search.err.data();
    QStringList odd;
    // The odd numbers 1 to 199: each id is 890000000000 plus the number, and the number appears in
    // the title.
    for (int i = 1; i <= 200; i += 2)
        odd << QStringLiteral("网址ID:%1：搜索店宝贝第%2号 保温杯").arg(890000000000LL + i).arg(i);
    // 100 of the 200 candidates are kept.
    EXPECT_EQ(Lines(search.out), odd + QStringList{QStringLiteral("网址采集完成，成功采集100条记录")});

    const CliRun big = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"), QStringLiteral("--mode"),
                               QStringLiteral("shop"), sim.ShopHome(QStringLiteral("5500000001"))});
    ASSERT_EQ(big.exitCode, 0) << big.err.data();
    const QStringList lines = Lines(big.out);
    // 1999 entries plus the summary: the crawl stops after 1999 items.
    ASSERT_EQ(lines.size(), 2000);
    // Index 1998 is the 1999th entry, the last one before the cap.
    EXPECT_EQ(lines.at(1998), QStringLiteral("网址ID:880000001999：大卖场宝贝第1999号 纯棉T恤"));
    // 2100 addresses found; 2100 less 1999 leaves the 101 written to the overflow file.
    EXPECT_EQ(lines.last(), QStringLiteral("网址采集完成，成功采集2100条记录，重复记录0条，超出的101条"));
    // The notice about the overflow file is printed once, on standard error.
    EXPECT_EQ(QString::fromUtf8(big.err).count(QStringLiteral("其他的网址记录在‘超出的网址.txt’")), 1);
    QFile overflow(folder + QStringLiteral("/超出的网址.txt"));
    ASSERT_TRUE(overflow.open(QIODevice::ReadOnly));
    const QList<QByteArray> written = overflow.readAll().split('\n');
    // 101 lines ending in CR LF, split on LF, give 101 parts ending in CR and an empty last one.
    ASSERT_EQ(written.size(), 102);
    const QString market = sim.Endpoint("MarketItemPage").section(QStringLiteral("://"), 1);
    EXPECT_EQ(written.first(), (QStringLiteral("http://") + market + QStringLiteral("/item.htm?id=880000002000\r")).toUtf8());
    EXPECT_EQ(written.at(100), (QStringLiteral("http://") + market + QStringLiteral("/item.htm?id=880000002100\r")).toUtf8());
}

// Another crawl holds the overflow file: this one writes the next free one
// and says so, and the other's file stays as it was.
TEST(CliCollect, ACrawlBesideAnotherWritesItsOwnOverflowFile)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    QFile theirs(folder + QStringLiteral("/超出的网址.txt"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("http://x/item.htm?id=1\r\n");
    theirs.close();
    // Holding the lock at once makes the overflow file look taken by a running crawl.
    QLockFile other(folder + QStringLiteral("/超出的网址.txt.lock"));
    ASSERT_TRUE(other.tryLock(0));

    const CliRun run = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"), QStringLiteral("--mode"),
                               QStringLiteral("shop"), sim.ShopHome(QStringLiteral("5500000001"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.data();
    EXPECT_EQ(Lines(run.out).last(), QStringLiteral("网址采集完成，成功采集2100条记录，重复记录0条，超出的101条"));
    const QString err = QString::fromUtf8(run.err);
    // The run turns to the next free name, _2, and never names the taken file.
    EXPECT_TRUE(err.contains(QStringLiteral("其他的网址记录在‘超出的网址_2.txt’"))) << run.err.data();
    EXPECT_FALSE(err.contains(QStringLiteral("‘超出的网址.txt’"))) << run.err.data();
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    // The other crawl's file keeps its single line.
    EXPECT_EQ(theirs.readAll(), QByteArray("http://x/item.htm?id=1\r\n"));
    QFile ours(folder + QStringLiteral("/超出的网址_2.txt"));
    ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
    // All 101 overflow addresses go to the run's own file.
    EXPECT_EQ(ours.readAll().count("\r\n"), 101);
    // The run releases and removes its lock before it exits.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/超出的网址_2.txt.lock")));
}

TEST(CliCollect, RefusedAddressesAndUsageErrors)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString folder = sim.MakeAppFolder(2000, 4000);
    // An ftp address is refused with exit 1 and nothing on standard output.
    const CliRun wrong = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"),
                                 QStringLiteral("ftp://item.example/item.htm?id=1")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(wrong.err).contains(QStringLiteral("输入的商品网址有误，请检查！"))) << wrong.err.data();

    // An address that names no item, where the browser ends up either.
    const CliRun noItem = RunCli({QStringLiteral("--app-folder"), folder, QStringLiteral("collect"),
                                  sim.Endpoint("MarketItemPage") + QStringLiteral("/item.htm?id=0")});
    EXPECT_EQ(noItem.exitCode, 1);
    EXPECT_TRUE(noItem.out.isEmpty()) << noItem.out.data();
    EXPECT_TRUE(QString::fromUtf8(noItem.err).contains(QStringLiteral("网址中没有商品ID，请输入商品网址"))) << noItem.err.data();

    // Each of these exits 2 with nothing on standard output: no address, two addresses, an unknown
    // mode, an unknown option, --first with no value, and zero requests in flight.
    const QList<QStringList> usage = {
        {},
        {QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("--mode"), QStringLiteral("all"), QStringLiteral("http://x/item.htm?id=1")},
        {QStringLiteral("--save")},
        {QStringLiteral("http://x/item.htm?id=1"), QStringLiteral("--first")},
        {QStringLiteral("--max-in-flight"), QStringLiteral("0"), QStringLiteral("http://x/item.htm?id=1")},
    };
    for (const QStringList &args : usage) {
        const CliRun run = RunCli(QStringList{QStringLiteral("--app-folder"), folder, QStringLiteral("collect")} + args);
        EXPECT_EQ(run.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}
