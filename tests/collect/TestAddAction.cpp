/*
 * Exercises AddAction, the command that turns one entered address into list entries of the form
 * "网址ID:" + item number + "：" + title, together with the helpers it exposes. One marketsim serves
 * the whole suite; each test gets a fresh ProgramState that ran the start-up sequence, a WebClient
 * built from its web settings, and recording implementations of the browser bridge and the window
 * observer. Add() builds a new AddAction for every call, with a clock that reads the fixture's
 * now, so tests can move time between calls. Checks compare the returned AddOutcome, the ItemList,
 * the prompts shown, the ordered observer events and the requests the sim logged per host.
 */
#include "collect/AddAction.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "LongActionName.h"
#include "app/StartupSequence.h"
#include "collect/ItemList.h"
#include "sources/ActionObserver.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Items the marketsim serves; expected entries are built from these numbers and titles, so each
// must match what the sim returns character for character.
const QString kDressId = QStringLiteral("613194640673");
const QString kDressTitle = QStringLiteral("芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙");
const QString kShoeId = QStringLiteral("502683170511"); // sold in a mall shop
const QString kShoeTitle = QStringLiteral("步履男子跑步鞋2026新款轻便减震透气网面运动鞋");

// Records what the action asks of the browser; resolves to a prepared address.
class RecordingBridge : public BrowserBridge
{
public:
    // Records every address it is asked about and answers finalAddress whatever the input; leaving
    // finalAddress empty is how a test makes the browser end up nowhere.
    QString ResolveFinalAddress(const QString &address) override
    {
        resolved << address;
        return finalAddress;
    }
    // Records the hand-off and always returns an empty page, so a login hand-off here never
    // supplies a title.
    QString LoginHandOff(const QString &address) override
    {
        handOffs << address;
        return QString();
    }
    // Records the address and reports 1; the sibling-tool test compares the recorded pages.
    int OpenInUserBrowser(const QString &address) override
    {
        opened << address;
        return 1;
    }

    QString finalAddress;
    QStringList resolved;
    QStringList handOffs;
    QStringList opened;
};

// What the window would show, in order.
class RecordingObserver : public ActionObserver
{
public:
    // Each callback appends one tagged line, so a whole run of window updates can be compared as a
    // single ordered list, e.g. "entry …" followed by "count 1".
    void StatusReported(const QString &text) override { events << QStringLiteral("progress ") + text; }
    void EntryAdded(const QString &entry) override { events << QStringLiteral("entry ") + entry; }
    void ItemCountReported(qsizetype count) override { events << QStringLiteral("count %1").arg(count); }
    void ControlsHeld(LongAction action) override { events << QStringLiteral("hold ") + LongActionName(action); }
    void ControlsReleased(LongAction action) override
    {
        events << QStringLiteral("release ") + LongActionName(action);
    }
    void UploadFileProposed(const QString &path) override { events << QStringLiteral("output ") + path; }
    void ItemAddressRejected() override { events << QStringLiteral("address rejected"); }
    void CredentialsCheckStarted() override { events << QStringLiteral("credentials check"); }
    void CredentialsCheckEnded() override { events << QStringLiteral("credentials checked"); }

    QStringList events;
};

} // namespace

// One marketsim for the suite; every test starts from a fresh program that
// ran its start-up sequence against it.
class AddActionTest : public MarketSimSuite
{
protected:
    // Starts the shared sim once for every test of this suite; per-test state is rebuilt in SetUp.
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        context = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 2000));
        // The bridge goes into the web settings before the WebClient is created from them and
        // before start-up runs, so the browser calls the tests check land in this recorder.
        context->Web().bridge = &bridge;
        web = std::make_unique<WebClient>(context->Web());
        FakePrompts startupPrompts;
        // Start-up gets its own prompts and no observer, so its messages never show up in the
        // prompts and events the tests assert on.
        RunStartupSequence(*context, *web, startupPrompts, nullptr);
        // The probing tests need at least one candidate pair after start-up.
        ASSERT_FALSE(context->Credentials.Candidates.isEmpty());
        // Start-up traffic is dropped from the log so Requests() only lists what the test's own
        // adds sent.
        sim->ClearLog();
    }

    // A fresh AddAction per call, but prompts and observer are fixture members, so their messages
    // and events pile up across calls until a test clears them; the clock lambda reads now when
    // called, so shifting now moves the action's time.
    AddOutcome Add(const QString &address, CollectMode mode = CollectMode::SingleItem)
    {
        AddAction action(*context, *web, prompts, &observer);
        action.SetClock([this] { return now; });
        AddRequest request;
        request.mode = mode;
        request.address = address;
        return action.Run(list, request);
    }

    // Sets start-up parameter 35 to "0", which ApiInUse reads as off (see the routes table in
    // ModesTitlesAndFlags), so titles come from item pages.
    void UsePageRoute() { context->StartupParameters[35] = QStringLiteral("0"); }

    // Builds a market item address on the sim, e.g. number "1" gives MarketItemPage +
    // "/item.htm?id=1".
    QString ItemPage(const QString &number) const
    {
        return context->Roles().MarketItemPage + QStringLiteral("/item.htm?id=") + number;
    }

    // The requests that reached marketsim, as "host path?query" (host
    // without port).
    static QStringList Requests()
    {
        QStringList list;
        for (const QJsonValue &entry : sim->Log()) {
            const QJsonObject o = entry.toObject();
            QString line = o.value(QStringLiteral("host")).toString().section(QLatin1Char(':'), 0, 0)
                         + QLatin1Char(' ') + o.value(QStringLiteral("path")).toString();
            const QString query = o.value(QStringLiteral("query")).toString();
            if (!query.isEmpty())
                line += QLatin1Char('?') + query;
            list << line;
        }
        return list;
    }
    static qsizetype CountOn(const QStringList &requests, const QString &start)
    {
        qsizetype n = 0;
        for (const QString &r : requests)
            n += r.startsWith(start) ? 1 : 0;
        return n;
    }

    RecordingBridge bridge;
    FakePrompts prompts;
    RecordingObserver observer;
    std::unique_ptr<ProgramState> context;
    std::unique_ptr<WebClient> web;
    ItemList list;
    // Set once per test; it moves only when a test changes it, as the half-hour test does.
    QDateTime now = QDateTime::currentDateTime();
};

TEST_F(AddActionTest, ApiRouteAddsTheItemWithItsTitle)
{
    const AddOutcome outcome = Add(ItemPage(kDressId));

    // The expected entry: prefix, item number, a full-width colon, then the title.
    const QString entry = QStringLiteral("网址ID:") + kDressId + QStringLiteral("：") + kDressTitle;
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.added, QStringList{entry});
    EXPECT_EQ(list.Entries(), QStringList{entry});
    EXPECT_EQ(outcome.duplicates, 0);
    // One entry collected and none repeated, the same text SummaryText(1, 0) yields.
    EXPECT_EQ(outcome.progressText, QStringLiteral("网址采集完成，成功采集1条记录，重复记录0条"));
    // The proposed output file is the default CSV path for the app folder at the fixture's now.
    EXPECT_EQ(outcome.outputPath, DefaultCsvPath(context->AppFolder(), now));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('|')).toStdString();

    // The first add found the active key not a number and probed the pairs.
    EXPECT_EQ(context->Credentials.Working.size(), 3);
    // Probing found working pairs, so the route switch was left on instead of set to "0".
    EXPECT_NE(context->Parameter(35), QStringLiteral("0"));
    bool activeIsWorking = false;
    // The pair now in force must be one of the three the probe found working.
    for (const auto &pair : context->Credentials.Working)
        activeIsWorking |= pair == context->Pairs.Active();
    EXPECT_TRUE(activeIsWorking);
    // A market item address leaves the regional flag at "0".
    EXPECT_EQ(context->RegionalPageFlag, QStringLiteral("0"));

    // The title came from the gateway; no item page was asked for.
    const QStringList requests = Requests();
    // Probes and the title lookup together reach the gateway at least four times, while the market
    // item host sees nothing.
    EXPECT_GE(CountOn(requests, QStringLiteral("127.0.0.8 /router/rest")), 4);
    EXPECT_EQ(CountOn(requests, QStringLiteral("127.0.0.2 ")), 0) << requests.join(QLatin1Char('\n')).toStdString();
    // The rules file on the first host is fetched exactly once during the add.
    EXPECT_EQ(CountOn(requests, QStringLiteral("127.0.0.1 /soft/kavrel/velmora_rules_v1/copy_fwz39.htm?t=123748121")), 1);

    // The full window sequence: controls held, the credentials check around the probing, progress,
    // the new entry and its count, the proposed output, the summary, then release.
    EXPECT_EQ(observer.events,
              QStringList({QStringLiteral("hold add"), QStringLiteral("credentials check"),
                           QStringLiteral("credentials checked"), QStringLiteral("progress 正在采集网址..."),
                           QStringLiteral("entry ") + entry, QStringLiteral("count 1"),
                           QStringLiteral("output ") + outcome.outputPath,
                           QStringLiteral("progress ") + outcome.progressText, QStringLiteral("release add")}));
}

TEST_F(AddActionTest, PageRouteReadsTheTitleFromEachKindOfItemPage)
{
    // Each case pairs an address with the marker put into start-up parameter 54, the expected
    // flag, the host that must serve the page, and the expected number and title.
    const struct {
        QString address;
        QString regionalMarker;
        QString flag;
        QString host;
        QString number;
        QString title;
    } cases[] = {
        {ItemPage(kDressId), QStringLiteral("world"), QStringLiteral("0"), QStringLiteral("127.0.0.2 /item.htm"),
         kDressId, kDressTitle},
        {context->Roles().MallItemPage + QStringLiteral("/item.htm?id=") + kShoeId, QStringLiteral("world"),
         QStringLiteral("0"), QStringLiteral("127.0.0.3 /item.htm"), kShoeId, kShoeTitle},
        // The regional page comes as UTF-8.
        {context->Roles().RegionalItemPage + QStringLiteral("/item/") + kDressId + QStringLiteral(".htm"),
         QStringLiteral("127.0.0.6"), QStringLiteral("1"), QStringLiteral("127.0.0.6 /item/"), kDressId, kDressTitle},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Every case starts from an empty list, the page route and a clean log, so one case's
        // entry or requests cannot satisfy the next.
        list.Clear();
        UsePageRoute();
        context->StartupParameters[54] = c.regionalMarker;
        sim->ClearLog();
        const AddOutcome outcome = Add(c.address);
        EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:") + c.number + QStringLiteral("：") + c.title});
        EXPECT_EQ(context->RegionalPageFlag, c.flag);
        const QStringList requests = Requests();
        EXPECT_GE(CountOn(requests, c.host), 1) << requests.join(QLatin1Char('\n')).toStdString();
        // The page route never calls the gateway, and since each page yields its title the browser
        // is never asked to resolve.
        EXPECT_EQ(CountOn(requests, QStringLiteral("127.0.0.8 ")), 0);
        EXPECT_TRUE(bridge.resolved.isEmpty());
    }
}

TEST_F(AddActionTest, DuplicatesAreCountedAndNotAdded)
{
    UsePageRoute();
    // An entry present before any add, to show old entries count as duplicates too.
    list.Append(ItemList::MakeEntry(QStringLiteral("511954941143"), QStringLiteral("已有")));
    const AddOutcome first = Add(ItemPage(kDressId));
    EXPECT_EQ(first.added.size(), 1);

    // The same item again, and an item that was in the list before.
    for (const QString &number : {kDressId, QStringLiteral("511954941143")}) {
        observer.events.clear();
        // The extra "&spm=1" shows duplicates are found by item number, not by comparing whole
        // addresses.
        const AddOutcome again = Add(ItemPage(number) + QStringLiteral("&spm=1"));
        EXPECT_TRUE(again.added.isEmpty());
        EXPECT_EQ(again.duplicates, 1);
        // The summary counts the list's two entries, not the zero added by this run, plus the one
        // duplicate.
        EXPECT_EQ(again.progressText, QStringLiteral("网址采集完成，成功采集2条记录，重复记录1条"));
        // With nothing added, no count update is sent.
        EXPECT_FALSE(observer.events.contains(QStringLiteral("count 2")));
    }
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(AddActionTest, UnknownItemOnTheApiRouteGetsTheEmptyAnswer)
{
    const AddOutcome outcome = Add(ItemPage(QStringLiteral("1")));
    // The gateway knows no item 1 and answers 45 tabs, which become the title; CleanTitle leaves
    // such a run untouched.
    EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:1：") + QString(45, QLatin1Char('\t'))});
    // The API route has no page fallback.
    EXPECT_TRUE(bridge.resolved.isEmpty());
}

TEST_F(AddActionTest, UnknownItemOnThePageRouteAsksTheBrowserAndStillAdds)
{
    UsePageRoute();
    // This marker matches the regional host, so regional addresses get flag "1" and market ones
    // "0".
    context->StartupParameters[54] = QStringLiteral("127.0.0.6");
    // Gone items answer with an empty page.
    sim->AddFault({QStringLiteral("empty"), QStringLiteral("(id=[12]|/[12]\\.htm)$"), {}, 0, 0, 0, {}});
    // The fault above empties pages whose address ends in id=1, id=2, /1.htm or /2.htm; this
    // prefix builds the regional path form.
    const QString regional = context->Roles().RegionalItemPage + QStringLiteral("/item/");
    const struct {
        QString gone;    // addresses whose pages come empty
        QString goneToo;
        QString moved;   // where the browser ends up for them
        QString flag;
    } cases[] = {
        {ItemPage(QStringLiteral("1")), ItemPage(QStringLiteral("2")), ItemPage(kDressId), QStringLiteral("0")},
        {regional + QStringLiteral("1.htm"), regional + QStringLiteral("2.htm"),
         regional + kDressId + QStringLiteral(".htm"), QStringLiteral("1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gone.toStdString());
        list.Clear();
        // Each case sees only its own browser calls; an empty finalAddress means the browser gets
        // nowhere.
        bridge.resolved.clear();
        bridge.finalAddress.clear();
        const AddOutcome outcome = Add(c.gone);
        EXPECT_EQ(context->RegionalPageFlag, c.flag);
        // With an empty page and a browser that lands nowhere the entry is still added, with its
        // number and no title.
        EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:1：")});
        // The browser is asked twice about the same gone address within a single add.
        EXPECT_EQ(bridge.resolved, QStringList({c.gone, c.gone}));
        EXPECT_EQ(outcome.progressText, QStringLiteral("网址采集完成，成功采集1条记录，重复记录0条"));

        // Where the browser ends up is fetched in its place; the number
        // stays the one of the entered address.
        list.Clear();
        bridge.resolved.clear();
        bridge.finalAddress = c.moved;
        const AddOutcome moved = Add(c.goneToo);
        EXPECT_EQ(moved.added, QStringList{QStringLiteral("网址ID:2：") + kDressTitle});
        // One resolve suffices here, since the address it returns yields the title.
        EXPECT_EQ(bridge.resolved.size(), 1);
    }
}

TEST_F(AddActionTest, NoWorkingPairSwitchesTheApiRouteOff)
{
    // With no candidate pairs the probe can find no working pair.
    context->Credentials.Candidates.clear();
    const AddOutcome outcome = Add(ItemPage(kDressId));
    // The route switch is then set to "0" and the same add falls back to the market item page on
    // 127.0.0.2.
    EXPECT_EQ(context->Parameter(35), QStringLiteral("0"));
    EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:") + kDressId + QStringLiteral("：") + kDressTitle});
    const QStringList requests = Requests();
    EXPECT_EQ(CountOn(requests, QStringLiteral("127.0.0.8 ")), 0);
    EXPECT_GE(CountOn(requests, QStringLiteral("127.0.0.2 /item.htm")), 1);
}

TEST_F(AddActionTest, CredentialsAreNotProbedAgainWithinHalfAnHour)
{
    // The first add probes and keeps three working pairs, timed by the fixture clock.
    Add(ItemPage(kDressId));
    ASSERT_EQ(context->Credentials.Working.size(), 3);
    sim->ClearLog();
    // Twenty minutes later the probe is skipped.
    now = now.addSecs(20 * 60);
    Add(ItemPage(QStringLiteral("511954941143")));
    // Only the title request itself.
    EXPECT_EQ(CountOn(Requests(), QStringLiteral("127.0.0.8 ")), 1);

    sim->ClearLog();
    // Another twelve minutes puts the clock 32 minutes past the first probe, beyond half an hour,
    // so the pairs are probed again and at least four gateway calls appear.
    now = now.addSecs(12 * 60);
    Add(ItemPage(QStringLiteral("568449490365")));
    EXPECT_GE(CountOn(Requests(), QStringLiteral("127.0.0.8 ")), 4);
    // Three distinct items were added across the three runs.
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(AddActionTest, WrongAddressesEndBeforeAnythingIsDisabled)
{
    // Both shop modes share one refusal message; the single item mode has the other.
    const QString wrongItem = AddAction::kWrongItemAddress;
    const QString wrongShop = AddAction::kWrongShopAddress;
    // Refused in each mode: an ftp scheme, the mode's own prompt text left in the box, an address
    // with no scheme, and an empty one.
    const struct {
        CollectMode mode;
        QString address;
        QString message;
    } cases[] = {
        {CollectMode::SingleItem, QStringLiteral("ftp://item.taobao.com/item.htm?id=5"), wrongItem},
        {CollectMode::SingleItem, ModeAddressPrompt(CollectMode::SingleItem), wrongItem},
        {CollectMode::SingleItem, QStringLiteral("item.taobao.com/item.htm?id=5"), wrongItem},
        {CollectMode::SingleItem, QString(), wrongItem},
        {CollectMode::WholeShop, ModeAddressPrompt(CollectMode::WholeShop), wrongShop},
        {CollectMode::ShopCategory, ModeAddressPrompt(CollectMode::ShopCategory), wrongShop},
        {CollectMode::ShopCategory, QStringLiteral("ftp://shop.taobao.com/"), wrongShop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        prompts.messages.clear();
        observer.events.clear();
        const AddOutcome outcome = Add(c.address, c.mode);
        // Refused before anything starts: not run, exactly one message, and the rejection as the
        // only event, with no hold to release.
        EXPECT_FALSE(outcome.ran);
        EXPECT_EQ(prompts.messages, QStringList{c.message});
        EXPECT_EQ(observer.events, QStringList{QStringLiteral("address rejected")});
    }
    // No case sent a request to the sim, and the list stays empty.
    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_EQ(list.Count(), 0);
}

// A single item's address must name an item: a run of digits above 0, read
// from where the browser ends up when the address itself names none (a
// short or shared link). One that names none is refused and adds nothing.
TEST_F(AddActionTest, AnAddressThatNamesNoItemIsRefused)
{
    const QString about = context->Roles().MarketItemPage + QStringLiteral("/shop/about.htm");
    const QString shortLink = context->Roles().MarketItemPage + QStringLiteral("/s/Xy7Qa");
    // Cases in order: a non-item page with and without a browser answer, zero, negative and
    // fractional numbers, an all-zero number whose browser address is all zeros too, a short link
    // resolved to the dress page, and leading zeros dropped from the number.
    const struct {
        QString address;
        QString browserEndsAt; // empty: the browser gets nowhere
        QString entryNumber;   // empty: refused
    } cases[] = {
        {about, QString(), QString()},
        {about, about, QString()},
        {ItemPage(QStringLiteral("0")), QString(), QString()},
        {ItemPage(QStringLiteral("-5")), QString(), QString()},
        {ItemPage(QStringLiteral("1.5")), QString(), QString()},
        {ItemPage(QStringLiteral("00")), ItemPage(QStringLiteral("000")), QString()},
        {shortLink, ItemPage(kDressId), kDressId},
        {ItemPage(QStringLiteral("00") + kDressId), QString(), kDressId},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        list.Clear();
        prompts.messages.clear();
        observer.events.clear();
        // Each case sets where the browser ends up; empty means nowhere.
        bridge.finalAddress = c.browserEndsAt;
        const AddOutcome outcome = Add(c.address);
        if (c.entryNumber.isEmpty()) {
            EXPECT_FALSE(outcome.ran);
            EXPECT_EQ(prompts.messages, QStringList{AddAction::kNoItemNumber});
            EXPECT_TRUE(outcome.added.isEmpty());
            EXPECT_EQ(list.Count(), 0);
            // Everything it held is given back, and the focus is in the box.
            ASSERT_FALSE(observer.events.isEmpty());
            EXPECT_EQ(observer.events.last(), QStringLiteral("address rejected"));
            EXPECT_TRUE(observer.events.contains(QStringLiteral("release add")));
            // No output file is proposed for a refused address.
            EXPECT_FALSE(observer.events.join(QLatin1Char('|')).contains(QStringLiteral("output ")));
        } else {
            EXPECT_TRUE(outcome.ran);
            // Short links and leading zeros both end with the dress number and the title the sim
            // serves for it.
            EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:") + c.entryNumber + QStringLiteral("：") + kDressTitle});
        }
    }
    EXPECT_EQ(AddAction::kNoItemNumber, QStringLiteral("网址中没有商品ID，请输入商品网址"));
}

TEST_F(AddActionTest, OtherSitesAreSentToTheSiblingTools)
{
    // A separate action, built with no observer, used only to read the two tool page addresses a
    // run should open.
    AddAction probe(*context, *web, prompts);
    const struct {
        QString address;
        QString message;
        QString page;
    } cases[] = {
        {QStringLiteral("http://auction.invalid/item?id=1"), AddAction::kAuctionSite, probe.AuctionToolPage()},
        {QStringLiteral("https://shop.portal.invalid/x"), AddAction::kAuctionSite, probe.AuctionToolPage()},
        {QStringLiteral("http://detail.wholesale.invalid/offer/1.html"), AddAction::kWholesaleSite,
         probe.WholesaleToolPage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        prompts.messages.clear();
        bridge.opened.clear();
        observer.events.clear();
        const AddOutcome outcome = Add(c.address);
        EXPECT_FALSE(outcome.ran);
        EXPECT_EQ(prompts.messages, QStringList{c.message});
        EXPECT_EQ(bridge.opened, QStringList{c.page});
        // Unlike refused addresses, other sites emit no observer event at all, not even a
        // rejection.
        EXPECT_TRUE(observer.events.isEmpty());
    }
    // The two tools open different pages, so each case can tell which one it got.
    EXPECT_NE(probe.AuctionToolPage(), probe.WholesaleToolPage());
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(AddActionTest, HttpsAddressesPass)
{
    UsePageRoute();
    // An https address on the market item host passes the address check; the entry carries number
    // 77 with an empty title.
    const QString address = QStringLiteral("https://127.0.0.2:1/item.htm?id=77");
    const AddOutcome outcome = Add(address);
    EXPECT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.added, QStringList{QStringLiteral("网址ID:77：")});
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(AddActionTest, CrawlRulesFromTheServerAreCut)
{
    // The rules file goes into a temporary folder served by a second sim of the test's own, apart
    // from the suite's sim.
    TempRules rules;
    rules.Write(QStringLiteral("kavrel/velmora_rules_v1/copy_fwz39.htm"),
                QStringLiteral("找网址参数LIST/search.htm#0#<dl#10#id=#11#\"#12#x#91#").toUtf8());
    MarketSim own;
    ASSERT_TRUE(own.Start(rules.Path()));
    ProgramState ownContext(own.MakeAppFolder(1000, 2000));
    WebClient ownWeb(ownContext.Web());
    // The folder name has spaces around it and the rules are still found.
    ownContext.RulesFolder = QStringLiteral(" velmora_rules_v1 ");
    AddAction action(ownContext, ownWeb, prompts);
    AddRequest request;
    request.mode = CollectMode::WholeShop;
    request.address = QStringLiteral("http://shop.example/");
    const AddOutcome outcome = action.Run(list, request);
    EXPECT_TRUE(outcome.crawlRules.found);
    EXPECT_EQ(outcome.crawlRules.Slot(0), QStringLiteral("找网址参数LIST/search.htm"));
    EXPECT_EQ(outcome.crawlRules.Slot(10), QStringLiteral("<dl"));
    EXPECT_EQ(outcome.crawlRules.Slot(11), QStringLiteral("id="));
    EXPECT_EQ(outcome.crawlRules.Slot(12), QStringLiteral("\""));
    // Slot 91 comes back empty even though the file gives "x" for it.
    EXPECT_EQ(outcome.crawlRules.Slot(91), QString());
}

TEST_F(AddActionTest, LongFirstEntryAsksForALogin)
{
    // Cases: an empty list, a first entry of exactly 120 characters, and one of 121; only the last
    // gets the login message.
    const struct {
        int firstEntryLength;
        bool message;
    } cases[] = {{0, false}, {120, false}, {121, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firstEntryLength);
        list.Clear();
        prompts.messages.clear();
        if (c.firstEntryLength > 0) {
            const QString entry = ItemList::MakeEntry(QStringLiteral("9"), QString());
            // Padded with U+6587 characters to the exact length, e.g. for 121 the entry from
            // MakeEntry("9", "") plus 121 minus its size.
            list.Append(entry + QString(c.firstEntryLength - entry.size(), QChar(0x6587)));
            ASSERT_EQ(list.At(0).size(), c.firstEntryLength);
        }
        // A whole-shop add of a shop page; only the prompts are checked afterwards.
        Add(context->Roles().MarketHome + QStringLiteral("/shop/2207316548.htm"), CollectMode::WholeShop);
        EXPECT_EQ(prompts.messages, c.message ? QStringList{AddAction::kLoginFirst} : QStringList());
    }
}

TEST(AddActionRules, ModesTitlesAndFlags)
{
    // Only the exact texts pick single item or whole shop; anything else, even with a trailing
    // space or empty, means shop category.
    EXPECT_EQ(CollectModeFromText(QStringLiteral("单件商品")), CollectMode::SingleItem);
    EXPECT_EQ(CollectModeFromText(QStringLiteral("整个店铺")), CollectMode::WholeShop);
    for (const char *other : {"店铺分类", "单件商品 ", "整个", ""})
        EXPECT_EQ(CollectModeFromText(QString::fromUtf8(other)), CollectMode::ShopCategory) << other;

    const struct {
        QString title;
        QString cleaned;
    } titles[] = {
        {QStringLiteral("a\x01" "b\x01"), QStringLiteral("ab")},
        {QStringLiteral("杯&#26479;子26479;26479"), QStringLiteral("杯&#子26479")},
        {QStringLiteral("2647926479;;"), QStringLiteral("26479;")},
        {QString(45, QLatin1Char('\t')), QString(45, QLatin1Char('\t'))},
    };
    // Rows: 0x01 characters are removed; each literal "26479;" is removed in one pass, so
    // "2647926479;;" leaves the "26479;" that the removal forms; a run of 45 tabs is kept.
    for (const auto &t : titles)
        EXPECT_EQ(AddAction::CleanTitle(t.title), t.cleaned) << t.title.toStdString();

    const struct {
        const char *value;
        bool on;
    } routes[] = {{"9", true}, {" 1 ", true}, {"0", false}, {" 0 ", false}, {"0.0", false},
                  {"", false},  {"  ", false}, {"x", true}};
    // Off for a blank value or one that reads as zero after trimming ("0", " 0 ", "0.0"); any
    // other text, even "x", keeps the API route on.
    for (const auto &r : routes)
        EXPECT_EQ(AddAction::ApiInUse(QString::fromUtf8(r.value)), r.on) << r.value;

    const struct {
        const char *address;
        const char *marker;
        const char *flag;
    } flags[] = {
        {"http://world.taobao.com/item/1.htm", "world", "1"},
        {"http://item.taobao.com/item.htm?id=1", "world", "0"},
        {"http://shop.ny.taobao.com/item.htm?id=1", "world", "1"},
        {"http://World.taobao.com/item/1.htm", "world", "0"},
        // An empty marker is in every non-empty address.
        {"http://item.taobao.com/item.htm?id=1", "", "1"},
    };
    // Marker matching is case-sensitive: "World" in the address does not match "world".
    for (const auto &f : flags)
        EXPECT_EQ(AddAction::RegionalFlag(QString::fromUtf8(f.address), QString::fromUtf8(f.marker)),
                  QString::fromUtf8(f.flag))
            << f.address;

    // E.g. 12 collected and 3 repeated.
    EXPECT_EQ(AddAction::SummaryText(12, 3), QStringLiteral("网址采集完成，成功采集12条记录，重复记录3条"));
}
