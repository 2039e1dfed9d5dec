// The shop crawl and the shop search against pages of our own: marketsim
// serves them from a rules folder of the test, next to the rule pages that
// mark them, so each case shows exactly the page that makes its point.
#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "TestFiles.h"
#include "collect/AddAction.h"
#include "collect/CrawlOverflowFile.h"
#include "collect/CrawlTally.h"
#include "collect/ItemList.h"
#include "collect/ShopCrawl.h"
#include "collect/ShopSearch.h"
#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "sources/ActionObserver.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Crawl rules for the pages below; the list of a whole shop is fx/list on
// the rules host, its pages fx/list-1, fx/list-2, ...
const char kCrawlRules[] =
                           "{tburl}/soft/fx/list#0#<pages>#4#</pages>#6#-#7#"
                           "<grid>#8#</grid>#9#<dl#10#id=#11#\"#12#&#13#"
                           "<ul>#14#</ul>#15#<li#16#name#17#>#18#</a>#19#<em>#20#</em>#21#"
                           "<items>#22#</items>#23#<box#24#>#25#</b>#26#title#27#"
                           "<total>#28#</total>#30#<async#43#src=\"#44#\"#45#找网址参数#90#";
// Search rules: result pages fx/r0, fx/r95, ... (slots 2 and 3 are no numbers).
const char kSearchRules[] = "{{RulesServer}}/soft/fx/r{n}#1#x#2#y#3#<h3>#4#</h3>#5#id=#6#\"#7#"
                            "<em>#8#</em>#9#rstShopcatlist = \"#10#\"#11#copy_fdp#99#";

class RecordingBridge : public BrowserBridge
{
public:
    QString ResolveFinalAddress(const QString &address) override
    {
        resolved << address;
        return QString();
    }
    QString LoginHandOff(const QString &address) override
    {
        handOffs << address;
        if (onHandOff)
            onHandOff();
        return QString();
    }
    int OpenInUserBrowser(const QString &) override { return 0; }
    void ShowLoginWindow() override { ++loginWindows; }

    std::function<void()> onHandOff;
    QStringList resolved;
    QStringList handOffs;
    int loginWindows = 0;
};

class CountingObserver : public ActionObserver
{
public:
    void StatusReported(const QString &text) override
    {
        progress << text;
        if (onProgress)
            onProgress(text);
    }
    void ItemCountReported(qsizetype count) override { counts << count; }
    void ProgressReported(qint64 done, qint64 total) override { steps << QPair<qint64, qint64>(done, total); }
    std::function<void(const QString &)> onProgress;
    QStringList progress;
    QList<qsizetype> counts;
    QList<QPair<qint64, qint64>> steps;
};

// Search results: "<h3>TITLE</h3><a id=NUMBER\">" for each "NUMBER|TITLE".
QString Results(const QStringList &items)
{
    QString page;
    for (const QString &item : items)
        page += QStringLiteral("<h3>%1</h3><a id=%2\">").arg(item.section(QLatin1Char('|'), 1),
                                                              item.section(QLatin1Char('|'), 0, 0));
    return page;
}

QString Grid(const QStringList &items)
{
    QString area;
    for (const QString &item : items)
        area += QStringLiteral("<dl id=%1\" name>%2</a></dl>").arg(item.section(QLatin1Char('|'), 0, 0),
                                                                   item.section(QLatin1Char('|'), 1));
    return QStringLiteral("<grid>") + area + QStringLiteral("</grid>");
}

QString Boxes(const QStringList &items)
{
    QString area;
    for (const QString &item : items)
        area += QStringLiteral("<box id=%1&rn=x\"><i title>%2</b></box>")
                    .arg(item.section(QLatin1Char('|'), 0, 0), item.section(QLatin1Char('|'), 1));
    return QStringLiteral("<items>") + area + QStringLiteral("</items>");
}

class ShopCrawlPagesTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite()
    {
        StartSuiteSim([](TempRules &pages) {
            pages.Write(QStringLiteral("kavrel/set/copy_fwz39.htm"), QByteArray(kCrawlRules));
            pages.Write(QStringLiteral("kavrel/set/copy_fdp49.htm"), QByteArray(kSearchRules));
        });
    }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        QDir(rules->Path() + QStringLiteral("/fx")).removeRecursively();
        context = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 2000));
        context->RulesFolder = QStringLiteral("set");
        context->SetParameter(Startup::ApiRoute, QStringLiteral("0"));
        context->Web().bridge = &bridge;
        context->Web().sessionCookie.Set(QStringLiteral("sim_login=1"));
        web = std::make_unique<WebClient>(context->Web());
        sim->ClearLog();
    }

    // A page of the fixture, GBK like the marketplace's.
    static void Page(const QString &name, const QString &text)
    {
        rules->Write(QStringLiteral("fx/") + name, TextToGbk(text));
    }

    QString Shop() const { return sim->Host(1) + QStringLiteral("/soft/fx/index.htm"); }

    AddOutcome Crawl(const QString &first = QStringLiteral("1"), const QString &last = QStringLiteral("9999"))
    {
        AddAction action(*context, *web, prompts, &observer);
        AddRequest request;
        request.mode = CollectMode::WholeShop;
        request.address = Shop();
        request.firstPage = first;
        request.lastPage = last;
        return action.Run(list, request);
    }

    // The paths asked of the rules host below fx/, in order.
    static QStringList FixtureRequests()
    {
        QStringList paths;
        for (const QJsonValue &entry : sim->Log()) {
            const QString path = entry.toObject().value(QStringLiteral("path")).toString();
            if (path.startsWith(QLatin1String("/soft/fx/")))
                paths << path.mid(9);
        }
        return paths;
    }

    std::unique_ptr<ProgramState> context;
    std::unique_ptr<WebClient> web;
    RecordingBridge bridge;
    FakePrompts prompts;
    CountingObserver observer;
    ItemList list;
};

} // namespace

TEST_F(ShopCrawlPagesTest, PageRangeChoosesThePagesAsked)
{
    Page(QStringLiteral("list"), QStringLiteral("<pages>10</pages>"));
    for (int p = 1; p <= 10; ++p)
        Page(QStringLiteral("list-%1").arg(p), Grid({QStringLiteral("%1|第%1页").arg(p)}));
    const struct {
        const char *first;
        const char *last;
        QStringList pages;
    } cases[] = {
        {"5", "3", {"list-3"}},
        {"12", "9999", {"list-10"}},
        {"1", "0", {}},
        {"9", "11", {"list-9", "list-10"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.last);
        sim->ClearLog();
        list.Clear();
        const AddOutcome outcome = Crawl(QString::fromUtf8(c.first), QString::fromUtf8(c.last));
        EXPECT_EQ(FixtureRequests(), QStringList{QStringLiteral("list")} + c.pages);
        EXPECT_EQ(list.Count(), c.pages.size());
        EXPECT_EQ(outcome.progressText, AddAction::SummaryText(c.pages.size(), 0));
        // Each page asked for shows in the progress label as it comes.
        for (const QString &page : c.pages)
            EXPECT_TRUE(observer.progress.contains(ShopCrawl::PageProgress(qMin(10, QString::fromUtf8(c.last).toInt()),
                                                                           page.mid(5).toInt())))
                << page.toStdString();
    }
    EXPECT_TRUE(prompts.questions.isEmpty());
}

TEST_F(ShopCrawlPagesTest, LayoutsTitlesAndDuplicates)
{
    Page(QStringLiteral("list"), QStringLiteral("<total>3</total>"));
    // Page 1 in layout 3, page 2 in layout 1, page 3 in layout 2; each page's
    // titles are read with its own layout's markers.
    Page(QStringLiteral("list-1"), Boxes({QStringLiteral("101|<em>新款</em>  茶杯 &amp; 碟"), QStringLiteral("102|壶")}));
    Page(QStringLiteral("list-2"), Grid({QStringLiteral("201|围巾"), QStringLiteral("101|重复的茶杯")}));
    Page(QStringLiteral("list-3"), QStringLiteral("<ul><li id=301\" name>帽子</a><li id=x\" name>无号</a></ul>"));
    list.Append(ItemList::MakeEntry(QStringLiteral("102"), QStringLiteral("已在列表")));

    const AddOutcome outcome = Crawl();
    EXPECT_EQ(outcome.added, QStringList({QStringLiteral("网址ID:101：新款茶杯 & 碟"), QStringLiteral("网址ID:201：围巾"),
                                          QStringLiteral("网址ID:301：帽子")}));
    // 102 was in the list already, 101 comes twice in the shop.
    EXPECT_EQ(outcome.duplicates, 2);
    EXPECT_EQ(outcome.progressText, AddAction::SummaryText(4, 2));
    // The count label counts this crawl's entries, not the whole list.
    EXPECT_EQ(observer.counts.last(), 3);
}

TEST_F(ShopCrawlPagesTest, NoPageCountAsksForALogin)
{
    Page(QStringLiteral("list"), QStringLiteral("<pages>none</pages><total>x</total>"));
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        prompts.questions.clear();
        prompts.answer = answer;
        context->HandOff.Address.Set(QString());
        const AddOutcome outcome = Crawl();
        EXPECT_EQ(prompts.questions, QStringList{ShopCrawl::kLoginQuestion});
        EXPECT_EQ(bridge.loginWindows, answer ? 1 : 0);
        EXPECT_EQ(context->HandOff.Address.Get(),
                  answer ? context->Roles().MarketLoginPage + QStringLiteral("/member/login.jhtml") : QString());
        EXPECT_EQ(FixtureRequests().filter(QStringLiteral("list-")), QStringList());
        EXPECT_EQ(outcome.progressText, AddAction::SummaryText(0, 0));
    }
}

TEST_F(ShopCrawlPagesTest, FirstPageWithoutMarksGoesToTheLoginWindowOnce)
{
    // A short session cookie: the login window gets the list address, and
    // what the user does there makes the list answer.
    context->Web().sessionCookie.Set(QStringLiteral("t=1"));
    Page(QStringLiteral("list"), QStringLiteral("<html>请登录</html>"));
    Page(QStringLiteral("list-1"), Grid({QStringLiteral("7|登录后可见")}));
    bridge.onHandOff = [] { Page(QStringLiteral("list"), QStringLiteral("<pages>1</pages>")); };
    const AddOutcome outcome = Crawl();
    const QString listAddress = sim->Host(1) + QStringLiteral("/soft/fx/list");
    const QString login = context->Roles().MarketLoginPage + QStringLiteral("/member/login.jhtml?redirectURL=")
                        + FormEncodeGbk(listAddress);
    EXPECT_EQ(bridge.handOffs, QStringList{login});
    EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:7：登录后可见")});

    // A long session cookie means the user is logged in already: no window.
    bridge.handOffs.clear();
    context->Web().sessionCookie.Set(QString(100, QLatin1Char('c')));
    Page(QStringLiteral("list"), QStringLiteral("<html>请登录</html>"));
    Crawl();
    EXPECT_TRUE(bridge.handOffs.isEmpty());
}

TEST_F(ShopCrawlPagesTest, EmbeddedListAddress)
{
    // The list page only names where its list comes from; that answer is a
    // script string, quotes written \" and entities in it.
    Page(QStringLiteral("list"), QStringLiteral("<div><async src=\"/soft/fx/asyn&amp;1\"></div>"));
    Page(QStringLiteral("asyn&1"), QStringLiteral("<pages>1</pages>"));
    Page(QStringLiteral("asyn&1-1"), QStringLiteral("<grid><dl id=9\\\" name>异步 &amp; 列表</a></grid>"));
    const AddOutcome outcome = Crawl();
    EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:9：异步 & 列表")});
}

TEST_F(ShopCrawlPagesTest, EmbeddedListAddressNeverLeavesTheShop)
{
    // After the shop's address, "@" would make the shop's host a user name
    // and send the request to the host after it.
    const QString other = sim->Host(2).section(QStringLiteral("://"), 1);
    Page(QStringLiteral("list"), QStringLiteral("<div><async src=\"@%1/soft/fx/asyn\"></div>").arg(other));
    Crawl();
    for (const QJsonValue &entry : sim->Log())
        EXPECT_TRUE(entry.toObject().value(QStringLiteral("host")).toString().startsWith(QLatin1String("127.0.0.1")))
            << entry.toObject().value(QStringLiteral("path")).toString().toStdString();
}

TEST_F(ShopCrawlPagesTest, OverflowPastTheEntryLimit)
{
    // 2100 new items on three pages; one of the last ones is in the list already.
    Page(QStringLiteral("list"), QStringLiteral("<pages>3</pages>"));
    for (int p = 0; p < 3; ++p) {
        QStringList items;
        for (int i = 1; i <= 700; ++i)
            items << QStringLiteral("%1|宝贝%1").arg(p * 700 + i);
        Page(QStringLiteral("list-%1").arg(p + 1), Grid(items));
    }
    list.Append(ItemList::MakeEntry(QStringLiteral("2100"), QStringLiteral("已在列表")));
    const QString overflowPath = context->AppFile(CrawlOverflowFile::FileName(1));
    QFile stale(overflowPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("http://old/item.htm?id=1\r\n");
    stale.close();

    const AddOutcome outcome = Crawl();
    EXPECT_EQ(outcome.added.size(), CrawlTally::kMaxEntries);
    EXPECT_EQ(outcome.added.last(), QStringLiteral("网址ID:1999：宝贝1999"));
    EXPECT_EQ(prompts.messages, QStringList{CrawlTally::OverflowMessage(QStringLiteral("超出的网址.txt"))});
    EXPECT_EQ(outcome.overflow, 101);
    EXPECT_EQ(outcome.progressText, ShopCrawl::OverflowSummary(2100, 0, 101));
    EXPECT_EQ(observer.progress.filter(QStringLiteral("共需采集")).last(), ShopCrawl::OverflowProgress(3, 3, 101));

    QFile file(overflowPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_EQ(lines.size(), 102); // 101 lines and the empty rest after the last CR LF
    const QString host = context->Roles().MarketItemPage.section(QStringLiteral("://"), 1);
    EXPECT_EQ(lines.first(), (QStringLiteral("http://") + host + QStringLiteral("/item.htm?id=2000\r")).toUtf8());
    // The overflow has no duplicate test: 2100, listed before, is written too.
    EXPECT_EQ(lines.at(100), (QStringLiteral("http://") + host + QStringLiteral("/item.htm?id=2100\r")).toUtf8());
    EXPECT_FALSE(bytes.contains("old"));
}

TEST_F(ShopCrawlPagesTest, OverflowIsOnDiskPageByPageAndEndsAtItsBound)
{
    // 60,000 items a page: the limit's entries, then the overflow file's
    // bound within the second page; the third is never asked for.
    QStringList items;
    for (int i = 1; i <= 60000; ++i)
        items << QStringLiteral("%1|x").arg(i);
    Page(QStringLiteral("list"), QStringLiteral("<pages>3</pages>"));
    for (int p = 1; p <= 3; ++p)
        Page(QStringLiteral("list-%1").arg(p), Grid(items));
    const QString overflowPath = context->AppFile(CrawlOverflowFile::FileName(1));
    qsizetype onDiskAtPage2 = -1;
    observer.onProgress = [&](const QString &text) {
        if (onDiskAtPage2 < 0 && text.startsWith(ShopCrawl::PageProgress(3, 2)))
            onDiskAtPage2 = ReadBytesOrEmpty(overflowPath).count("\r\n");
    };
    const AddOutcome outcome = Crawl();
    EXPECT_EQ(onDiskAtPage2, 60000 - CrawlTally::kMaxEntries);
    EXPECT_EQ(FixtureRequests(), QStringList({QStringLiteral("list"), QStringLiteral("list-1"), QStringLiteral("list-2")}));
    EXPECT_EQ(outcome.added.size(), CrawlTally::kMaxEntries);
    EXPECT_EQ(outcome.overflow, CrawlOverflowFile::kMaxAddresses);
    EXPECT_EQ(ReadBytesOrEmpty(overflowPath).count("\r\n"), CrawlOverflowFile::kMaxAddresses);
    EXPECT_EQ(prompts.messages, QStringList({CrawlTally::OverflowMessage(QStringLiteral("超出的网址.txt")),
                                             CrawlTally::FullMessage(QStringLiteral("超出的网址.txt"))}));
    EXPECT_EQ(outcome.progressText,
              ShopCrawl::OverflowSummary(CrawlTally::kMaxEntries + CrawlOverflowFile::kMaxAddresses, 0,
                                         CrawlOverflowFile::kMaxAddresses));
}

TEST_F(ShopCrawlPagesTest, SearchStopsAddingAtTheLimitAndReadsOnlyItemNumbers)
{
    rules->Write(QStringLiteral("kavrel/set/copy_fdp49.htm"),
                 QByteArray("{{RulesServer}}/soft/fx/all#1#0#2#copy_fdp#99#<h3>#4#</h3>#5#id=#6#\"#7#"));
    // Signs, points and zero name no item; "007" and "7" are one.
    QStringList items{QStringLiteral("-5|a"), QStringLiteral("+8|b"), QStringLiteral("1.5|c"), QStringLiteral("9.|d"),
                      QStringLiteral("0|e"), QStringLiteral("-0|f"), QStringLiteral("007|g"), QStringLiteral("7|h")};
    for (int i = 1; i <= 2100; ++i)
        items << QStringLiteral("%1|宝贝%2").arg(100 + i).arg(i);
    Page(QStringLiteral("all"), Results(items));
    ShopSearch search(*context, *web, prompts, &observer, list);
    const CrawlCounts counts = search.Run(ShopSearchInputs(), false);
    ASSERT_EQ(counts.added.size(), CrawlTally::kMaxEntries);
    EXPECT_EQ(counts.added.first(), QStringLiteral("网址ID:7：g"));
    EXPECT_EQ(counts.added.last(), QStringLiteral("网址ID:2098：宝贝1998"));
    EXPECT_EQ(counts.duplicates, 1);
    EXPECT_EQ(counts.overflow, 102);
    EXPECT_EQ(counts.accepted, 2101);
    EXPECT_EQ(prompts.messages, QStringList{CrawlTally::OverflowMessage(QStringLiteral("超出的网址.txt"))});
    const QByteArray overflow = ReadBytesOrEmpty(counts.overflowPath);
    EXPECT_EQ(overflow.count("\r\n"), 102);
    EXPECT_TRUE(overflow.endsWith("/item.htm?id=2200\r\n"));
    rules->Write(QStringLiteral("kavrel/set/copy_fdp49.htm"), QByteArray(kSearchRules));
}

TEST_F(ShopCrawlPagesTest, SearchWalksEveryResultPage)
{
    // Slots 2 and 3 are no numbers: 21 pages at offsets 0, 95, ... 1900.
    Page(QStringLiteral("r0"), QStringLiteral("<h3><em>新</em>杯  子</h3><a id=4123\"> <h3>盖</h3><a id=123\">"));
    Page(QStringLiteral("r95"), QStringLiteral("<h3>又见杯子</h3><a id=4123\"> <h3>碗</h3><a id=55\">"));
    list.Append(ItemList::MakeEntry(QStringLiteral("55"), QStringLiteral("已在列表")));
    ShopSearchInputs inputs;
    inputs.ShopKey = QStringLiteral("k");
    ShopSearch search(*context, *web, prompts, &observer, list);
    const QStringList added = search.Run(inputs, false).added;
    // 123 after 4123 is its own number; 4123 again is not added twice; 55,
    // in the list before the search, is added again.
    EXPECT_EQ(added, QStringList({QStringLiteral("网址ID:4123：新杯子"), QStringLiteral("网址ID:123：盖"),
                                  QStringLiteral("网址ID:55：碗")}));
    QStringList offsets;
    for (int i = 0; i <= 20; ++i)
        offsets << QStringLiteral("r%1").arg(i * 95);
    QStringList asked = FixtureRequests();
    // Pages without results (the server's "not found" page) are asked
    // again, with the session.
    EXPECT_EQ(asked.size(), 2 + 19 * 2);
    asked.removeDuplicates();
    EXPECT_EQ(asked, offsets);
    EXPECT_EQ(observer.counts.last(), 4);
    // The window's bar: one step a result page, then full.
    QList<QPair<qint64, qint64>> steps;
    for (int i = 0; i <= 21; ++i)
        steps << QPair<qint64, qint64>(i, 21);
    EXPECT_EQ(observer.steps, steps);
}

TEST_F(ShopCrawlPagesTest, SearchTemplateWithoutOffset)
{
    rules->Write(QStringLiteral("kavrel/set/copy_fdp49.htm"),
                 QByteArray("{{RulesServer}}/soft/fx/same#1#2#2#copy_fdp#99#<h3>#4#</h3>#5#id=#6#\"#7#"));
    Page(QStringLiteral("same"), QStringLiteral("<h3>同一页</h3><a id=8\">"));
    ShopSearch search(*context, *web, prompts, &observer, list);
    EXPECT_EQ(search.Run(ShopSearchInputs(), false).added, QStringList{QStringLiteral("网址ID:8：同一页")});
    EXPECT_EQ(FixtureRequests(), QStringList({QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("same")}));
    rules->Write(QStringLiteral("kavrel/set/copy_fdp49.htm"), QByteArray(kSearchRules));
}
