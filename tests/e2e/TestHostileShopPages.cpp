// velmora-cli's commands that read shop pages, collect and own-shop, against
// pages that are hostile on purpose: search result pages of a hundred
// thousand items, a search rule page that asks for a billion result pages,
// list pages that overflow page after page, a first page far below 1, item
// pages of a megabyte for every candidate of a category check, an embedded
// list address that names another host, item numbers that are no item
// numbers, an overflow file that another crawl holds, and an own shop of tens
// of thousands of top-level categories. Each case ends with its exit code,
// the lines and closing text a seller would expect, and at most the overflow
// file's bound of addresses, within its time and its memory bound, and
// writes nothing outside its app folder.
#include "CliRun.h"
#include "Confinement.h"
#include "HostileBounds.h"
#include "MarketSimSuite.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>

namespace {

const QString kRuleSet = QStringLiteral("kavrel/velmora_rules_v1/");
const QString kCrawlRulePage = kRuleSet + QStringLiteral("copy_fwz39.htm");
const QString kSearchRulePage = kRuleSet + QStringLiteral("copy_fdp49.htm");
const QString kOwnShopRulePage = kRuleSet + QStringLiteral("c_f_mydp.htm");
// The shop without list pages, whose items only its search finds.
const QString kSearchShop = QStringLiteral("5600000001");
// The shop of 2,100 items, 101 past what one crawl takes.
const QString kBigShop = QStringLiteral("5500000001");
const QString kSearchCategory = QStringLiteral("5600000101");
const QString kOverflowFile = QStringLiteral("超出的网址.txt");
const QString kSecondOverflowFile = QStringLiteral("超出的网址_2.txt");
constexpr qint64 kMaxBodyBytes = 16LL * 1024 * 1024;
constexpr int kOverflowBound = 100000;
constexpr int kEntryLimit = 1999;

// Crawl rules for list pages of our own on the rules host: the list is
// fx/list and every page of it "fx/list?p=N", which serves the same file.
const char kCrawlRules[] = "找网址参数#90#{tburl}/soft/fx/list#0#<pages>#4#</pages>#6#?p=#7#"
                           "<grid>#8#</grid>#9#<dl#10#id=#11#\"#12#&#13#name#17#>#18#</a>#19#"
                           "<total>#28#</total>#30#<async#43#src=\"#44#\"#45#";

// Search rules whose every result page is fx/PAGE on the rules host; LAST
// the last page index. Slots 31 to 33 of the published crawl rules read the
// shop key of the search shop's home page.
QByteArray SearchRules(const char *page, const char *last)
{
    return QByteArray("copy_fdp#99#{{RulesServer}}/soft/fx/") + page + "#1#" + last
         + "#2#95#3#<h3>#4#</h3>#5#id=#6#\"#7#rstShopcatlist = \"#10#\"#11#";
}

QByteArray Results(int count, qint64 firstNumber)
{
    QByteArray page;
    page.reserve(count * 40);
    for (int i = 0; i < count; ++i)
        page += "<h3>item " + QByteArray::number(i) + "</h3><a id=" + QByteArray::number(firstNumber + i) + "\">\n";
    return page;
}

QByteArray ListPage(int pageCount, int items, qint64 firstNumber)
{
    QByteArray page = "<pages>" + QByteArray::number(pageCount) + "</pages><grid>";
    page.reserve(items * 40);
    for (int i = 0; i < items; ++i)
        page += "<dl id=" + QByteArray::number(firstNumber + i) + "\" name>item " + QByteArray::number(i) + "</a></dl>\n";
    return page + "</grid>";
}

int Requests(const QJsonArray &log, const QString &path)
{
    int count = 0;
    for (const QJsonValue &entry : log)
        count += entry.toObject().value(QStringLiteral("path")).toString() == path;
    return count;
}

struct CollectCase
{
    const char *name;
    // Pages, rule pages and faults before the run.
    std::function<void(MarketSim &, TempRules &)> arrange;
    // The arguments after "collect".
    std::function<QStringList(MarketSim &)> args;
    int exitCode;
    int entries;          // the entries printed before the closing text
    const char *summary;  // the closing text
    const char *said;     // in standard error, or null
    int overflowLines;    // lines of the overflow file; -1: there is none
    int boundMs;          // what the case may take, the program's start-up and its browser included
    qint64 maxProgramKb;  // velmora-cli's own peak
    std::function<void(const QJsonArray &log, MarketSim &)> check = nullptr;
    const char *firstEntry = nullptr; // the first line printed, where the case names it
    // Another crawl holds "超出的网址.txt" (a lock taken as a crawl takes it),
    // with addresses of its own that must stay as they are.
    bool overflowFileHeld = false;
};

// Item numbers as pages give them; only "007" and "7" name an item, the
// same one.
const char *const kNumberCandidates[] = {"-5", "+7", "1.5", "7.", "0", "-0", "007", "7"};

QByteArray CandidatesListPage()
{
    QByteArray page = "<pages>1</pages><grid>";
    int i = 0;
    for (const char *number : kNumberCandidates)
        page += "<dl id=" + QByteArray(number) + "\" name>item " + QByteArray::number(i++) + "</a></dl>\n";
    return page + "</grid>";
}

QByteArray CandidatesResults()
{
    QByteArray page;
    int i = 0;
    for (const char *number : kNumberCandidates)
        page += "<h3>item " + QByteArray::number(i++) + "</h3><a id=" + QByteArray(number) + "\">\n";
    return page;
}

QStringList WholeShop(MarketSim &sim)
{
    return {QStringLiteral("--mode"), QStringLiteral("shop"), sim.Host(1) + QStringLiteral("/soft/fx/index.htm")};
}

QStringList SearchShop(MarketSim &sim)
{
    return {QStringLiteral("--mode"), QStringLiteral("shop"), sim.ShopHome(kSearchShop)};
}

// velmora-cli with its browser started takes about 120 MB.
constexpr qint64 kProgramKb = hostile::PeakBoundKb(250 * 1024);
constexpr int kBoundMs = hostile::TimeBoundMs(60000);

const CollectCase kCases[] = {
    {"ASearchOf150000ResultsStopsAtTheLimitAndTheOverflowBound",
     [](MarketSim &, TempRules &rules) {
         rules.Write(kSearchRulePage, SearchRules("many", "0"));
         rules.Write(QStringLiteral("fx/many"), Results(150000, 700000000001LL));
     },
     SearchShop, 0, kEntryLimit, "网址采集完成，成功采集101999条记录，重复记录0条，超出的100000条",
     "超出的网址已达100000条", kOverflowBound, kBoundMs, kProgramKb},
    {"ASearchRulePageAskingForABillionResultPages",
     [](MarketSim &, TempRules &rules) {
         rules.Write(kSearchRulePage, SearchRules("few", "1000000000"));
         rules.Write(QStringLiteral("fx/few"), Results(3, 700000000001LL));
     },
     SearchShop, 0, 3, "网址采集完成，成功采集3条记录", nullptr, -1, kBoundMs, kProgramKb,
     [](const QJsonArray &log, MarketSim &) { EXPECT_EQ(Requests(log, QStringLiteral("/soft/fx/few")), 100); }},
    {"ListPagesOverflowingPageAfterPage",
     [](MarketSim &, TempRules &rules) {
         rules.Write(kCrawlRulePage, kCrawlRules);
         rules.Write(QStringLiteral("fx/list"), ListPage(20, 30000, 700000000001LL));
     },
     WholeShop, 0, kEntryLimit, "网址采集完成，成功采集101999条记录，重复记录0条，超出的100000条",
     "超出的网址已达100000条", kOverflowBound, kBoundMs, kProgramKb,
     // The first page and the four whose items reach the bound.
     [](const QJsonArray &log, MarketSim &) { EXPECT_EQ(Requests(log, QStringLiteral("/soft/fx/list")), 5); }},
    {"AFirstPageFarBelowOne",
     [](MarketSim &, TempRules &rules) {
         rules.Write(kCrawlRulePage, kCrawlRules);
         rules.Write(QStringLiteral("fx/list"), ListPage(3, 2, 700000000001LL));
     },
     [](MarketSim &sim) {
         return QStringList{QStringLiteral("--first"), QStringLiteral("-2147483648")} + WholeShop(sim);
     },
     0, 2, "网址采集完成，成功采集2条记录，重复记录4条", nullptr, -1, kBoundMs, kProgramKb,
     [](const QJsonArray &log, MarketSim &) { EXPECT_EQ(Requests(log, QStringLiteral("/soft/fx/list")), 4); }},
    {"ACategoryCheckOfMegabyteItemPages",
     [](MarketSim &sim, TempRules &rules) {
         rules.Write(kSearchRulePage, SearchRules("candidates", "0"));
         rules.Write(QStringLiteral("fx/candidates"), Results(300, 700000000001LL));
         MarketSim::Fault big;
         big.kind = QStringLiteral("big");
         big.host = QStringLiteral("127.0.0.2");
         big.path = QStringLiteral("^/item\\.htm");
         big.bytes = 1000 * 1000;
         sim.AddFault(big);
     },
     [](MarketSim &sim) {
         return QStringList{QStringLiteral("--mode"), QStringLiteral("category"),
                            sim.ShopHome(kSearchShop) + QStringLiteral("/category-") + kSearchCategory
                                + QStringLiteral(".htm?search=y")};
     },
     // No filler page names the category.
     0, 0, "网址采集完成，成功采集0条记录", nullptr, -1, kBoundMs, kProgramKb,
     [](const QJsonArray &log, MarketSim &) {
         int itemPages = 0;
         for (const QJsonValue &entry : log)
             itemPages += entry.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/item.htm");
         EXPECT_EQ(itemPages, 300);
     }},
    {"AnEmbeddedListAddressNamingAnotherHost",
     [](MarketSim &sim, TempRules &rules) {
         rules.Write(kCrawlRulePage, kCrawlRules);
         // Read after the shop's own address, "@" would make that a user name.
         const QString other = sim.Host(2).section(QStringLiteral("://"), 1);
         rules.Write(QStringLiteral("fx/list"), "<div><async src=\"@" + other.toLatin1() + "/evil-list\"></div>");
     },
     // Without its list the shop is searched, under the published search rules.
     WholeShop, 0, 0, "网址采集完成，成功采集0条记录", nullptr, -1, kBoundMs, kProgramKb,
     [](const QJsonArray &log, MarketSim &) {
         for (const QJsonValue &entry : log)
             EXPECT_NE(entry.toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/evil-list"));
     }},
    {"AListPageOfNumbersThatAreNoItemNumbers",
     [](MarketSim &, TempRules &rules) {
         rules.Write(kCrawlRulePage, kCrawlRules);
         rules.Write(QStringLiteral("fx/list"), CandidatesListPage());
     },
     WholeShop, 0, 1, "网址采集完成，成功采集1条记录，重复记录1条", nullptr, -1, kBoundMs, kProgramKb, nullptr,
     "网址ID:7：item 6"},
    {"SearchResultsOfNumbersThatAreNoItemNumbers",
     [](MarketSim &, TempRules &rules) {
         rules.Write(kSearchRulePage, SearchRules("numbers", "0"));
         rules.Write(QStringLiteral("fx/numbers"), CandidatesResults());
     },
     SearchShop, 0, 1, "网址采集完成，成功采集1条记录", nullptr, -1, kBoundMs, kProgramKb, nullptr, "网址ID:7：item 6"},
    {"ACrawlOverflowingWhileAnotherHoldsTheOverflowFile", [](MarketSim &, TempRules &) {},
     [](MarketSim &sim) { return QStringList{QStringLiteral("--mode"), QStringLiteral("shop"), sim.ShopHome(kBigShop)}; },
     0, kEntryLimit, "网址采集完成，成功采集2100条记录，重复记录0条，超出的101条", "其他的网址记录在‘超出的网址_2.txt’", 101,
     kBoundMs, kProgramKb, nullptr, "网址ID:880000000001：大卖场宝贝第1号 纯棉T恤", true},
};

void PrintTo(const CollectCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every file of the published rule set, written into the suite's rules
// folder, where the cases replace the pages they are about.
void CopyPublishedRules(TempRules &rules)
{
    const QDir source(QStringLiteral(VELMORA_SOURCE_DIR "/rules"));
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        rules.Write(source.relativeFilePath(path), ReadBytesOrEmpty(path));
    }
}

// One marketsim for both tables, on the published rules; every case
// starts from them and writes the pages it is about.
class HostileShopPages : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSim(CopyPublishedRules); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        const QDir source(QStringLiteral(VELMORA_SOURCE_DIR "/rules"));
        for (const QString &page : {kCrawlRulePage, kSearchRulePage, kOwnShopRulePage})
            rules->Write(page, ReadBytesOrEmpty(source.filePath(page)));
        QDir(QDir(rules->Path()).filePath(QStringLiteral("fx"))).removeRecursively();
        // The case's app folder, in a folder that the run is confined to.
        ASSERT_TRUE(root.isValid());
        app = QDir(root.path()).filePath(QStringLiteral("app"));
        ASSERT_TRUE(QDir().mkpath(app));
        ASSERT_TRUE(QFile::copy(QDir(sim->MakeAppFolder(2000, 5000)).filePath(QStringLiteral("velmora.ini")),
                                QDir(app).filePath(QStringLiteral("velmora.ini"))));
        QSettings ini(QDir(app).filePath(QStringLiteral("velmora.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("web/MaxBodyBytes"), kMaxBodyBytes);
    }

    // velmora-cli COMMAND ARGS in the app folder, its figures printed; it
    // writes nothing outside the app folder.
    CliRun Run(const char *name, const QString &command, const QStringList &args, int boundMs, qint64 boundKb)
    {
        Confinement confined(root.path());
        confined.NoteContents();
        sim->ClearLog();
        const CliRun run = RunProgram(QStringLiteral(VELMORA_CLI_PATH),
                                      QStringList{QStringLiteral("--app-folder"), app, command} + args, boundMs,
                                      confined.Environment(), confined.WorkingFolder());
        std::cout << name << ": " << run.elapsedMs << " ms of " << boundMs << ", velmora-cli "
                  << run.ProgramPeakKb() / 1024 << " MB of " << boundKb / 1024 << ", largest process "
                  << run.LargestPeakKb() / 1024 << " MB" << std::endl;
        confined.ExpectWrittenOnlyIn({QStringLiteral("app")});
        return run;
    }

    QString AppFile(const QString &name) const { return QDir(app).filePath(name); }

    QTemporaryDir root;
    QString app;
};

class HostileCollect : public HostileShopPages, public ::testing::WithParamInterface<CollectCase>
{
};

TEST_P(HostileCollect, EndsWithItsEntriesAndItsOverflowInTimeAndMemory)
{
    const CollectCase &c = GetParam();
    c.arrange(*sim, *rules);
    // The other crawl's file and its lock, as that crawl holds them.
    const QByteArray theirs = "http://elsewhere/item.htm?id=1\r\n";
    QLockFile held(AppFile(kOverflowFile) + QStringLiteral(".lock"));
    if (c.overflowFileHeld) {
        ASSERT_TRUE(WriteBytes(AppFile(kOverflowFile), theirs));
        ASSERT_TRUE(held.tryLock(0));
    }
    const CliRun run = Run(c.name, QStringLiteral("collect"), c.args(*sim), c.boundMs, c.maxProgramKb);

    ASSERT_EQ(run.exitCode, c.exitCode) << "after " << run.elapsedMs << " ms: " << run.err.right(2000).toStdString();
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.size() - 1, c.entries);
    EXPECT_EQ(lines.last().toStdString(), std::string(c.summary));
    if (c.firstEntry) {
        EXPECT_EQ(lines.first().toStdString(), std::string(c.firstEntry));
    }
    if (c.said) {
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(QString::fromUtf8(c.said))) << run.err.right(2000).toStdString();
    }
    const QString overflow = AppFile(c.overflowFileHeld ? kSecondOverflowFile : kOverflowFile);
    if (c.overflowLines < 0) {
        EXPECT_FALSE(QFileInfo::exists(overflow));
    } else {
        EXPECT_EQ(ReadBytesOrEmpty(overflow).count("\r\n"), c.overflowLines);
    }
    if (c.overflowFileHeld) {
        EXPECT_EQ(ReadBytesOrEmpty(AppFile(kOverflowFile)), theirs);
        EXPECT_FALSE(QString::fromUtf8(run.err).contains(QStringLiteral("‘") + kOverflowFile)) << run.err.toStdString();
    }
    if (!run.peakKb.isEmpty()) { // only where the system tells
        EXPECT_LE(run.ProgramPeakKb(), c.maxProgramKb);
    }
    if (c.check)
        c.check(sim->Log(), *sim);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileCollect, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CollectCase> &info) { return std::string(info.param.name); });

// Own-shop rules for a category page of our own: entries "<li", a number
// after "c-" up to ".", a name between ">" and "<", "top" marking a
// top-level one; no first item.
const char kOwnShopRules[] = "c_f_mydp#99#/soft/fx/cats#0#<ul>#1#<li#3#top#5#J_TopCat#6#<a#7#c-#8#.#9#>#13#<#14#";

struct OwnShopCase
{
    const char *name;
    int topLevel;        // top-level categories on the page, each with one below it
    int lines;           // category lines printed
    const char *said;    // in standard error, or null
    int boundMs;
    qint64 maxProgramKb;
};

void PrintTo(const OwnShopCase &c, std::ostream *os)
{
    *os << c.name;
}

const OwnShopCase kOwnShopCases[] = {
    {"SeventyTopLevelCategories", 70, 124, "店铺类目超过62个，只列出前62个", kBoundMs, kProgramKb},
    {"SixtyFiveThousandTopLevelCategories", 65480, 124, "店铺类目超过62个，只列出前62个", kBoundMs, kProgramKb},
    {"SixtyTwoTopLevelCategories", 62, 124, nullptr, kBoundMs, kProgramKb},
};

class HostileOwnShop : public HostileShopPages, public ::testing::WithParamInterface<OwnShopCase>
{
};

TEST_P(HostileOwnShop, ListsTheLetteredCategoriesInTimeAndMemory)
{
    const OwnShopCase &c = GetParam();
    rules->Write(kOwnShopRulePage, kOwnShopRules);
    QByteArray page = "<ul>x";
    for (int i = 1; i <= c.topLevel; ++i) {
        const QByteArray n = QByteArray::number(i);
        page += "<li top<a c-" + n + ".>top" + n + "<<li<a c-" + QByteArray::number(1000000 + i) + ".>sub" + n + "<";
    }
    rules->Write(QStringLiteral("fx/cats"), page + "<li");
    const CliRun run = Run(c.name, QStringLiteral("own-shop"), {sim->Host(1) + QStringLiteral("/soft/fx/index.htm")},
                           c.boundMs, c.maxProgramKb);

    ASSERT_EQ(run.exitCode, 0) << "after " << run.elapsedMs << " ms: " << run.err.right(2000).toStdString();
    // The categories, then the location line (empty: no first item).
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), c.lines + 2);
    EXPECT_EQ(lines.at(c.lines - 2).toStdString(), std::string("~=top62\t62"));
    EXPECT_EQ(lines.at(c.lines - 1).toStdString(), std::string("~：sub62\t1000062"));
    for (const QString &line : lines.mid(0, c.lines)) {
        const QChar letter = line.at(0);
        EXPECT_TRUE(letter >= QLatin1Char('A') && letter <= QLatin1Char('~')) << line.toStdString();
    }
    const QString err = QString::fromUtf8(run.err);
    if (c.said) {
        EXPECT_EQ(err.count(QString::fromUtf8(c.said)), 1) << run.err.right(2000).toStdString();
    } else {
        EXPECT_FALSE(err.contains(QStringLiteral("店铺类目超过"))) << run.err.right(2000).toStdString();
    }
    if (!run.peakKb.isEmpty()) {
        EXPECT_LE(run.ProgramPeakKb(), c.maxProgramKb);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileOwnShop, ::testing::ValuesIn(kOwnShopCases),
                         [](const ::testing::TestParamInfo<OwnShopCase> &info) { return std::string(info.param.name); });

} // namespace
