#include "WebTestBase.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace velmora;

// Room per host and the back-off of a host that pushes back, against
// marketsim's hosts.
class HostRoom : public WebTest
{
protected:
    static QString Page(const char *name) { return sim->RulesBase() + QStringLiteral("kavrel/") + QLatin1String(name); }
    static QString MarketHome() { return sim->Host(2) + QStringLiteral("/"); }

    // A fresh client under the limits as changed.
    void Remake(const std::function<void(WebLimits &)> &change)
    {
        change(context->config.limits);
        web = std::make_unique<WebClient>(*context);
        web->SetCoolDownNotice([this](const QString &host, int seconds) { notices << host + QLatin1Char(' ') + QString::number(seconds); });
    }

    QStringList notices;
    QTemporaryDir folder;
};

// A request waits for its own host's room and for the bound over all hosts,
// never for another host's room.
TEST_F(HostRoom, AHostAtItsLimitHoldsNoOtherHostBack)
{
    const struct {
        const char *name;
        int perHost;
        int allHosts;
        bool otherHostWaits;
    } cases[] = {{"room per host", 1, 16, false}, {"bound over all hosts", 6, 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearFaults();
        Remake([&](WebLimits &limits) {
            limits.MaxInFlightPerHost = c.perHost;
            limits.MaxInFlight = c.allHosts;
        });
        sim->AddFault({QStringLiteral("stall"), QStringLiteral("plain"), QStringLiteral("127.0.0.1")});
        // The stalled request holds host 1 for two short waits (with its retry).
        web->FetchAhead(QString(), QStringLiteral("a"), Page("plain.htm"), WaitMode::Short, PageText::Gbk);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(web->FetchPage(MarketHome(), WaitMode::Long).text.isEmpty());
        if (c.otherHostWaits) {
            EXPECT_GE(clock.elapsed(), 2 * kShortMs - 50);
        } else {
            EXPECT_LT(clock.elapsed(), kShortMs);
        }
        clock.restart();
        EXPECT_FALSE(web->FetchPage(Page("gbk.htm"), WaitMode::Long).text.isEmpty());
        if (!c.otherHostWaits) { // host 1 itself waits for its room
            EXPECT_GE(clock.elapsed(), kShortMs - 50);
        }
        EXPECT_EQ(web->TakeAhead(Page("plain.htm"))->failure, FetchFailure::TimedOut);
    }
}

// A request answered 429 or 503 waits out its host's cool-down and is asked
// again: the cool-down is the answer's Retry-After when it has one (however
// short the settings make it), else the settings' cool-down.
TEST_F(HostRoom, APushedBackRequestIsAskedAgainAfterTheCoolDown)
{
    const struct {
        const char *name;
        MarketSim::Fault fault;
        int coolDownMs;
        int leastWaitMs;
        const char *notice;
        bool usesUpTheBucket; // one request first, which the throttle lets through
    } cases[] = {
        {"503 without Retry-After", {QStringLiteral("unavailable"), QStringLiteral("gbk"), {}, 50}, 400, 400, " 1",
         false},
        {"503 with Retry-After", {QStringLiteral("unavailable"), QStringLiteral("gbk"), {}, 50, 0, 0, {}, {}, 100, 0, 0, 2},
         20, 2000, " 2", false},
        {"429 of a throttle", {QStringLiteral("throttle"), QStringLiteral("gbk"), {}, 0, 0, 0, {}, {}, 100, 0, 1},
         20, 1000, " 1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearFaults();
        notices.clear();
        Remake([&](WebLimits &limits) {
            limits.CoolDownMs = c.coolDownMs;
            limits.CoolDownMaxMs = 120000;
        });
        sim->AddFault(c.fault);
        if (c.usesUpTheBucket) {
            ASSERT_TRUE(web->FetchPage(Page("gbk.htm"), WaitMode::Long).Ok());
        }
        sim->ClearLog();
        QElapsedTimer clock;
        clock.start();
        const FetchResult page = web->FetchPage(Page("gbk.htm"), WaitMode::Long);
        EXPECT_GE(clock.elapsed(), c.leastWaitMs - 20);
        EXPECT_TRUE(page.Ok());
        EXPECT_TRUE(page.text.contains(QStringLiteral("纯棉T恤"))) << qPrintable(page.text.left(200));
        EXPECT_EQ(Requests().size(), 2);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.at(0), QStringLiteral("127.0.0.1") + QLatin1String(c.notice));
    }
}

// One request waits out a bounded number of cool-downs; then it ends as the
// answer would have ended it without the back-off: a page with the answer's
// status, a download with nothing.
TEST_F(HostRoom, ARequestWaitsOutABoundedNumberOfCoolDowns)
{
    const struct {
        const char *name;
        int backOff;
        int coolDownsPerRequest;
        int requests;
    } cases[] = {{"bounded", 1, 2, 3}, {"none allowed", 1, 0, 1}, {"back-off off", 0, 5, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearFaults();
        notices.clear();
        Remake([&](WebLimits &limits) {
            limits.BackOff = c.backOff;
            limits.CoolDownMs = 10;
            limits.CoolDownsPerRequest = c.coolDownsPerRequest;
        });
        sim->AddFault({QStringLiteral("unavailable"), {}, QStringLiteral("127.0.0.1"), 600000});
        sim->ClearLog();
        const FetchResult page = web->FetchPage(Page("gbk.htm"), WaitMode::Long);
        EXPECT_EQ(page.failure, FetchFailure::Status);
        EXPECT_EQ(page.status, 503);
        EXPECT_EQ(Requests().size(), c.requests);
        EXPECT_EQ(notices.isEmpty(), c.backOff == 0);

        sim->ClearLog();
        const QString target = QDir(folder.path()).filePath(QStringLiteral("pic%1").arg(c.coolDownsPerRequest));
        EXPECT_EQ(web->DownloadToFile(sim->RulesBase() + QStringLiteral("pic/a.jpg"), target), PictureType::None);
        EXPECT_EQ(Requests().size(), c.requests);
    }
}

// A check page still goes to the login window, and its host gets half as
// many requests at once; other hosts keep theirs.
TEST_F(HostRoom, ACheckPageHalvesItsHostsLimit)
{
    Remake([](WebLimits &limits) { limits.MaxInFlightPerHost = 6; });
    sim->AddFault({QStringLiteral("captcha"), {}, QStringLiteral("127.0.0.2")});
    bridge.handOffs.clear();
    EXPECT_EQ(web->FetchPage(MarketHome(), WaitMode::Short).text, bridge.capturedPage);
    EXPECT_EQ(bridge.handOffs.size(), 1);
    EXPECT_EQ(web->HostLimit(QStringLiteral("127.0.0.2")), 3);
    web->FetchPage(MarketHome(), WaitMode::Short);
    EXPECT_EQ(web->HostLimit(QStringLiteral("127.0.0.2")), 1);
    EXPECT_EQ(web->HostLimit(QStringLiteral("127.0.0.1")), 6);
    EXPECT_TRUE(notices.isEmpty()); // no cool-down: the login window is the wait
}

// Resets in a row are a push-back too: the host cools down before its next
// request, while each reset request fails as a single one does.
TEST_F(HostRoom, ResetsInARowCoolTheHostDown)
{
    Remake([](WebLimits &limits) {
        limits.CoolDownMs = 600;
        limits.ResetsInARow = 3;
    });
    sim->AddFault({QStringLiteral("reset"), QStringLiteral("plain")});
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(web->FetchPage(Page("plain.htm"), WaitMode::Long).failure, FetchFailure::Network) << i;
        EXPECT_LT(clock.elapsed(), 500) << i;
    }
    EXPECT_EQ(notices, QStringList{QStringLiteral("127.0.0.1 1")});
    sim->ClearFaults();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(web->FetchPage(Page("plain.htm"), WaitMode::Long).text.isEmpty());
    EXPECT_GE(clock.elapsed(), 550);
    // Another host is not cooled down.
    clock.restart();
    EXPECT_FALSE(web->FetchPage(MarketHome(), WaitMode::Long).text.isEmpty());
    EXPECT_LT(clock.elapsed(), 500);
}
