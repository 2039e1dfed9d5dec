#include "WebTestBase.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QThread>

using namespace velmora;

// The suite's rule pages by name.
class WebAhead : public WebTest
{
protected:
    static QString Page(const char *name) { return sim->RulesBase() + QStringLiteral("kavrel/") + QLatin1String(name); }
};

// A page asked for ahead is taken by the next fetch of its address and text
// form, with the answer that fetch would have had, and is not asked again.
TEST_F(WebAhead, AheadPagesAreTakenByTheNextFetchOfTheirAddress)
{
    const struct {
        const char *name;
        PageText form;
    } cases[] = {{"gbk.htm", PageText::Gbk}, {"utf8.json", PageText::Utf8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fetch = [&] { return web->FetchPage(Page(c.name), WaitMode::Long, c.form).text; };
        const QString direct = fetch();
        ASSERT_FALSE(direct.isEmpty());
        sim->ClearLog();
        web->FetchAhead(QString(), QStringLiteral("item"), Page(c.name), WaitMode::Long, c.form);
        web->FetchAhead(QString(), QStringLiteral("item"), Page(c.name), WaitMode::Long, c.form); // asked once
        EXPECT_TRUE(web->HasAhead(Page(c.name)));
        EXPECT_EQ(fetch(), direct);
        EXPECT_EQ(Requests().size(), 1);
        EXPECT_EQ(web->AheadCount(), 0);
        // Taken once: the next fetch asks again.
        EXPECT_EQ(fetch(), direct);
        EXPECT_EQ(Requests().size(), 2);
    }
    // The other text form does not take it.
    sim->ClearLog();
    web->FetchAhead(QString(), QStringLiteral("item"), Page("gbk.htm"), WaitMode::Long, PageText::Gbk);
    web->FetchPage(Page("gbk.htm"), WaitMode::Long, PageText::Utf8);
    EXPECT_TRUE(web->HasAhead(Page("gbk.htm")));
    web->DropAhead(QStringLiteral("item"));
    EXPECT_EQ(web->AheadCount(), 0);
}

// Dropping a group forgets its answers and aborts what is still on its way;
// the quit does the same for every ahead request, and a taker gets nothing.
TEST_F(WebAhead, DroppedOrQuitAheadRequestsEndAtOnce)
{
    MarketSim::Fault stall;
    stall.kind = QStringLiteral("stall");
    stall.path = QStringLiteral("plain");
    sim->AddFault(stall);
    web->FetchAhead(QString(), QStringLiteral("a"), Page("plain.htm"), WaitMode::Long, PageText::Gbk);
    web->FetchAhead(QString(), QStringLiteral("b"), Page("gbk.htm"), WaitMode::Long, PageText::Gbk);
    web->DropAhead(QStringLiteral("a"));
    EXPECT_FALSE(web->HasAhead(Page("plain.htm")));
    EXPECT_TRUE(web->HasAhead(Page("gbk.htm")));

    web->FetchAhead(QString(), QStringLiteral("a"), Page("plain.htm"), WaitMode::Long, PageText::Gbk);
    context->cancelled.store(true);
    const std::optional<FetchResult> taken = web->TakeAhead(Page("plain.htm"));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->failure, FetchFailure::Cancelled);
    EXPECT_EQ(taken->text, QString());
    web->StopAhead();
    EXPECT_EQ(web->AheadCount(), 0);
    // Nothing more is asked for ahead while the program quits.
    web->FetchAhead(QString(), QStringLiteral("a"), Page("gbk.htm"), WaitMode::Long, PageText::Gbk);
    EXPECT_EQ(web->AheadCount(), 0);
    context->cancelled.store(false);
}

// Ahead requests count against the one limit: with room for one request,
// a fetch waits while a stalled ahead request holds it.
TEST_F(WebAhead, AheadRequestsShareTheLimitOfRequestsInFlight)
{
    MarketSim::Fault stall;
    stall.kind = QStringLiteral("stall");
    stall.path = QStringLiteral("plain");
    sim->AddFault(stall);
    web->SetMaxInFlight(1);
    web->FetchAhead(QString(), QStringLiteral("a"), Page("plain.htm"), WaitMode::Short, PageText::Gbk);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(web->FetchPage(Page("gbk.htm"), WaitMode::Long).text.isEmpty());
    // The stalled request and its retry each held the room for their wait.
    EXPECT_GE(clock.elapsed(), 2 * kShortMs - 50);
    const std::optional<FetchResult> stalled = web->TakeAhead(Page("plain.htm"));
    ASSERT_TRUE(stalled.has_value());
    EXPECT_EQ(stalled->failure, FetchFailure::TimedOut);
    EXPECT_EQ(stalled->text, QString());
}

// The pace per host holds for every request, from the settings or set
// later, ahead requests included.
TEST_F(WebAhead, ThePacePerHostHoldsAcrossRequests)
{
    const struct {
        const char *name;
        bool fromSettings;
    } cases[] = {{"settings", true}, {"setter", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromSettings) {
            context->config.limits.MaxRequestsPerSecond = 10;
            web = std::make_unique<WebClient>(*context);
        } else {
            context->config.limits.MaxRequestsPerSecond = 0;
            web = std::make_unique<WebClient>(*context);
            web->SetMaxPerSecond(10);
        }
        sim->ClearLog();
        QElapsedTimer clock;
        clock.start();
        web->FetchAhead(QString(), QStringLiteral("a"), Page("plain.htm"), WaitMode::Long, PageText::Gbk);
        const QList<FetchResult> pages = web->FetchPages({Page("gbk.htm"), Page("gbk.htm"), Page("gbk.htm"),
                                                   Page("gbk.htm"), Page("gbk.htm")},
                                                  WaitMode::Long, 6);
        const std::optional<FetchResult> ahead = web->TakeAhead(Page("plain.htm"));
        EXPECT_TRUE(ahead.has_value() && !ahead->text.isEmpty());
        // Six requests to one host at ten a second: at least five intervals.
        EXPECT_GE(clock.elapsed(), 500);
        EXPECT_EQ(Requests().size(), 6);
        for (const FetchResult &page : pages)
            EXPECT_FALSE(page.text.isEmpty());
    }
}

// Work done between requests handles no events by itself: answers that came
// meanwhile are let in between its steps, so that ahead requests waiting
// for room go out while the caller works.
TEST_F(WebAhead, AnswersLetInBetweenStepsMakeRoomForTheNextAheadRequests)
{
    web->SetMaxInFlight(1);
    web->FetchAhead(QString(), QStringLiteral("a"), Page("plain.htm"), WaitMode::Long, PageText::Gbk);
    web->FetchAhead(QString(), QStringLiteral("a"), Page("gbk.htm"), WaitMode::Long, PageText::Gbk);
    QElapsedTimer clock;
    clock.start();
    // Steps of work, without a wait on the client in between.
    while (!web->PeekAhead(Page("gbk.htm")) && clock.elapsed() < 30000) {
        QThread::msleep(5);
        web->ProcessArrivedAnswers();
    }
    EXPECT_TRUE(web->PeekAhead(Page("plain.htm")).has_value());
    ASSERT_TRUE(web->PeekAhead(Page("gbk.htm")).has_value());
    EXPECT_FALSE(web->PeekAhead(Page("gbk.htm"))->text.isEmpty());
    web->StopAhead();
}

// A check page that came for a page asked for ahead may be over by the time
// the page is wanted: a login for an earlier page lifts it. The page is
// then asked for again, and goes to the login window only if it is still a
// check page, as it would one at a time.
TEST_F(WebAhead, ACheckPageAskedForAheadIsAskedAgainWhenTaken)
{
    const QString address = sim->Host(2) + QStringLiteral("/");
    const struct {
        const char *name;
        bool loggedInMeanwhile;
    } cases[] = {{"still in force", false}, {"lifted meanwhile", true}}; // the login cookie stays
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearFaults();
        sim->ClearLog();
        bridge.handOffs.clear();
        sim->AddFault({QStringLiteral("captcha"), {}, QStringLiteral("127.0.0.2"), 0, 0, 0, {}});
        web->FetchAhead(QString(), QStringLiteral("item"), address, WaitMode::Short, PageText::Gbk);
        QElapsedTimer clock;
        clock.start();
        while (!web->PeekAhead(address) && clock.elapsed() < 30000) {
            QThread::msleep(5);
            web->ProcessArrivedAnswers();
        }
        ASSERT_TRUE(web->PeekAhead(address).has_value());
        ASSERT_TRUE(web->PeekAhead(address)->text.contains(QStringLiteral("请提交验证码后继续")));
        if (c.loggedInMeanwhile) {
            QNetworkCookie login("sim_login", "1");
            login.setDomain(QStringLiteral("127.0.0.2"));
            login.setPath(QStringLiteral("/"));
            context->cookies.Insert(login);
        }

        const QString page = web->FetchPage(address, WaitMode::Short).text;
        EXPECT_EQ(sim->Log().size(), 2);
        if (c.loggedInMeanwhile) {
            EXPECT_TRUE(bridge.handOffs.isEmpty());
            EXPECT_FALSE(page.isEmpty());
            EXPECT_FALSE(page.contains(QStringLiteral("请提交验证码后继续")));
        } else {
            EXPECT_EQ(bridge.handOffs.size(), 1);
            EXPECT_EQ(page, bridge.capturedPage);
        }
        EXPECT_EQ(web->AheadCount(), 0);
    }
}
