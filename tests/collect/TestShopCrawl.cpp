// The shop crawl in the program against marketsim's shops: the login that
// opens a shop's lists, titles that only the open platform gives, what the
// window is told, and quitting in the middle of a crawl.
#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "LongActionName.h"
#include "app/StartupSequence.h"
#include "collect/AddAction.h"
#include "collect/ItemList.h"
#include "core/TextHelpers.h"
#include "sources/ActionObserver.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QJsonObject>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

const QString kCaptchaShop = QStringLiteral("3150248807");
// Its two items that its list pages show without a title.
const QStringList kUntitled = {QStringLiteral("589264436298"), QStringLiteral("659811251093")};

// The login window as a user would leave it: logged in, so that the shop's
// host has its cookie.
class LoginBridge : public BrowserBridge
{
public:
    explicit LoginBridge(WebContext &web) : m_web(web) {}
    QString ResolveFinalAddress(const QString &) override { return QString(); }
    QString LoginHandOff(const QString &address) override
    {
        handOffs << address;
        QNetworkCookie cookie("sim_login", "1");
        cookie.setPath(QStringLiteral("/"));
        m_web.cookies.SetCookiesFromUrl({cookie}, QUrl(shopHome));
        return QString();
    }
    int OpenInUserBrowser(const QString &) override { return 0; }

    QString shopHome;
    QStringList handOffs;

private:
    WebContext &m_web;
};

class EventObserver : public ActionObserver
{
public:
    void EntryAdded(const QString &entry) override
    {
        events << QStringLiteral("entry ") + entry;
        if (onEntry)
            onEntry();
    }
    void ItemCountReported(qsizetype count) override { events << QStringLiteral("count %1").arg(count); }
    void ControlsHeld(LongAction action) override { events << QStringLiteral("hold ") + LongActionName(action); }
    void ControlsReleased(LongAction action) override
    {
        events << QStringLiteral("release ") + LongActionName(action);
    }
    void SearchInputsPrepared(const ShopSearchInputs &inputs) override
    {
        events << QStringLiteral("search ") + inputs.ShopKey + QLatin1Char('|') + inputs.CategoryId;
    }

    std::function<void()> onEntry;
    QStringList events;
};

class ShopCrawlTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        context = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 2000));
        bridge = std::make_unique<LoginBridge>(context->Web());
        context->Web().bridge = bridge.get();
        web = std::make_unique<WebClient>(context->Web());
        FakePrompts startup;
        RunStartupSequence(*context, *web, startup, nullptr);
        sim->ClearLog();
    }

    AddOutcome Crawl(const QString &address, CollectMode mode = CollectMode::WholeShop)
    {
        AddAction action(*context, *web, prompts, &observer);
        AddRequest request;
        request.mode = mode;
        request.address = address;
        return action.Run(list, request);
    }

    static int ApiRequests()
    {
        int count = 0;
        for (const QJsonValue &entry : sim->Log())
            count += entry.toObject().value(QStringLiteral("host")).toString().startsWith(QLatin1String("127.0.0.8"));
        return count;
    }

    std::unique_ptr<ProgramState> context;
    std::unique_ptr<LoginBridge> bridge;
    std::unique_ptr<WebClient> web;
    FakePrompts prompts;
    EventObserver observer;
    ItemList list;
};

} // namespace

TEST_F(ShopCrawlTest, LoginOpensTheListsAndTheOpenPlatformNamesUntitledItems)
{
    bridge->shopHome = sim->ShopHome(kCaptchaShop);
    // Titles come from the open platform even when the export reads pages.
    context->SetParameter(Startup::ApiRoute, QStringLiteral("0"));
    const AddOutcome outcome = Crawl(sim->ShopHome(kCaptchaShop));
    ASSERT_EQ(bridge->handOffs.size(), 1);
    EXPECT_TRUE(bridge->handOffs.first().contains(QStringLiteral("/member/login.jhtml?redirectURL=")));
    EXPECT_FALSE(outcome.searched);
    ASSERT_EQ(outcome.added.size(), 25);
    for (const QString &number : kUntitled) {
        const QStringList entries = outcome.added.filter(QStringLiteral("网址ID:") + number + QStringLiteral("："));
        ASSERT_EQ(entries.size(), 1) << number.toStdString();
        EXPECT_GT(entries.first().size(), QStringLiteral("网址ID:").size() + number.size() + 1) << number.toStdString();
    }
    // One question to the platform per untitled item when the pair in force knows it.
    EXPECT_EQ(ApiRequests(), 2);
    EXPECT_EQ(outcome.progressText, AddAction::SummaryText(25, 0));
}

TEST_F(ShopCrawlTest, UntitledItemsTryEveryWorkingPair)
{
    bridge->shopHome = sim->ShopHome(kCaptchaShop);
    // A refresh is not due, and the pair in force is one the gateway does
    // not know: each untitled item asks it, then the working pairs in turn.
    RefreshCollectCredentials(*context, *web, nullptr, QDateTime::currentDateTime());
    ASSERT_FALSE(context->Credentials.Working.isEmpty());
    sim->ClearLog();
    context->Pairs.PutInForce(CredentialPair{QStringLiteral("nosuchsecretnosuchsecret"), QStringLiteral("12345")});
    context->SetParameter(Startup::ApiRoute, QStringLiteral("0"));
    const AddOutcome outcome = Crawl(sim->ShopHome(kCaptchaShop));
    const QStringList first = outcome.added.filter(QStringLiteral("网址ID:") + kUntitled.first());
    ASSERT_EQ(first.size(), 1);
    EXPECT_FALSE(first.first().endsWith(QStringLiteral("：")));
    EXPECT_NE(context->Pairs.Active().key, QStringLiteral("12345"));
    EXPECT_EQ(ApiRequests(), 3); // the unknown pair, a working one, then that one again
}

TEST_F(ShopCrawlTest, WindowSeesEntriesCountsAndHeldControls)
{
    const AddOutcome outcome = Crawl(sim->ShopHome(QStringLiteral("1773069425")));
    ASSERT_EQ(outcome.added.size(), 18);
    const QStringList held = observer.events.filter(QRegularExpression(QStringLiteral("^(hold|release) ")));
    EXPECT_EQ(held, (QStringList{QStringLiteral("hold add"), QStringLiteral("release add")}));
    ASSERT_EQ(held.size(), 2);
    // The controls are held before the first entry and come back only after
    // the last one.
    EXPECT_LT(observer.events.indexOf(held.first()),
              observer.events.indexOf(QStringLiteral("entry ") + outcome.added.first()));
    EXPECT_LT(observer.events.lastIndexOf(QStringLiteral("entry ") + outcome.added.last()),
              observer.events.indexOf(held.last()));
    EXPECT_EQ(observer.events.filter(QStringLiteral("count ")).last(), QStringLiteral("count 18"));
}

TEST_F(ShopCrawlTest, HandOverToTheSearchFillsItsInputs)
{
    const AddOutcome outcome = Crawl(sim->ShopHome(QStringLiteral("5600000001")) + QStringLiteral("/category-5600000102.htm?search=y"),
                                     CollectMode::ShopCategory);
    EXPECT_TRUE(outcome.searched);
    EXPECT_EQ(context->SearchInputs.CategoryId, QStringLiteral("5600000102"));
    EXPECT_EQ(context->SearchInputs.ShopKey, PercentEncodeUtf8(QStringLiteral("搜索测试店铺")));
    EXPECT_TRUE(observer.events.contains(QStringLiteral("search ") + context->SearchInputs.ShopKey
                                         + QStringLiteral("|5600000102")));
    // The even items name this category.
    ASSERT_EQ(outcome.added.size(), 100);
    EXPECT_TRUE(outcome.added.first().startsWith(QStringLiteral("网址ID:890000000002：")));
    EXPECT_EQ(outcome.progressText, QStringLiteral("网址采集完成，成功采集100条记录"));

    // A mode text other than exactly "店铺分类" takes the filter values but
    // keeps every item.
    list.Clear();
    AddAction action(*context, *web, prompts, &observer);
    AddRequest request;
    request.mode = CollectMode::ShopCategory;
    request.modeText = QStringLiteral("店铺分类 ");
    request.address = sim->ShopHome(QStringLiteral("5600000001")) + QStringLiteral("/category-5600000102.htm?search=y");
    EXPECT_EQ(action.Run(list, request).added.size(), 200);
}

TEST_F(ShopCrawlTest, CategoryCheckHandsOneBlockedItemPageToTheLoginWindow)
{
    // Every item page answers the check page until the login cookie comes;
    // the login window sets it for the item pages' host.
    MarketSim::Fault captcha;
    captcha.kind = QStringLiteral("captcha");
    captcha.host = QStringLiteral("127.0.0.2");
    captcha.path = QStringLiteral("^/item\\.htm");
    sim->AddFault(captcha);
    bridge->shopHome = sim->Host(2);
    // Logged in as far as the shop's first page goes: the login window
    // opens for item pages only.
    context->Web().sessionCookie.Set(QString(100, QLatin1Char('c')));
    const AddOutcome outcome = Crawl(sim->ShopHome(QStringLiteral("5600000001"))
                                         + QStringLiteral("/category-5600000102.htm?search=y"),
                                     CollectMode::ShopCategory);
    // The first candidate's page went to the login window; the pages asked
    // for with it were asked again once the login had lifted the check.
    ASSERT_EQ(bridge->handOffs.size(), 1);
    EXPECT_TRUE(bridge->handOffs.first().contains(QStringLiteral("890000000001")))
        << bridge->handOffs.first().toStdString();
    ASSERT_EQ(outcome.added.size(), 100);
    EXPECT_TRUE(outcome.added.first().startsWith(QStringLiteral("网址ID:890000000002：")));
    EXPECT_TRUE(outcome.added.last().startsWith(QStringLiteral("网址ID:890000000200：")));
}

TEST_F(ShopCrawlTest, QuittingStopsTheCrawl)
{
    observer.onEntry = [this] {
        if (list.Count() == 50)
            context->Web().cancelled = true;
    };
    // A long first entry would ask for a login, but nobody is there to read it.
    list.Append(ItemList::MakeEntry(QStringLiteral("1"), QString(130, QLatin1Char('x'))));
    const AddOutcome outcome = Crawl(sim->ShopHome(QStringLiteral("5500000001")));
    EXPECT_EQ(outcome.added.size(), 49);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(observer.events.last(), QStringLiteral("release add"));
}
