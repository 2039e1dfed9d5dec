/*
 * Tests the command-line bridge: each test builds a CliBrowserBridge on the main thread, installs
 * it as the shared web state's bridge, and calls it from a worker thread through ResolveOnWorker.
 * Resolving follows redirects on an offscreen page and completes "//" addresses to https. It
 * refuses non-web addresses before any page or request exists, and gives back the requested
 * address when a load stalls. Cookies set by its page reach the shared cookie jar, while login
 * hand-off and opening the user's browser both answer with nothing.
 */
#include "BrowserTest.h"

#include "cli/CliBrowserBridge.h"

#include <QElapsedTimer>
#include <QNetworkCookie>

using namespace velmora;

namespace {

// The CLI's bridge on the same program state, made on the main thread as
// velmora-cli makes it.
class CliBridgeTest : public BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        cli = std::make_unique<CliBrowserBridge>(context->Web());
        context->Web().bridge = cli.get();
    }
    void TearDown() override
    {
        // Cancelling first lets a worker still waiting in the bridge leave; the worker is dropped
        // before the bridge it may be calling, and both go before the base fixture removes the
        // state they use.
        context->Web().cancelled = true;
        worker.reset();
        cli.reset();
        BrowserTest::TearDown();
    }
    QString ResolveOnWorker(const QString &address)
    {
        // The sentinel tells a resolve that never assigned from one that answered with an empty
        // string; EXPECT rather than ASSERT because a gtest ASSERT cannot sit in a function that
        // returns a value.
        QString resolved = QStringLiteral("unset");
        StartWorker([&] { resolved = cli->ResolveFinalAddress(address); });
        EXPECT_TRUE(WorkerDone());
        return resolved;
    }

    std::unique_ptr<CliBrowserBridge> cli;
};

} // namespace

TEST_F(CliBridgeTest, ResolvesOnAnOffscreenPage)
{
    sim->AddFault({QStringLiteral("redirect"), QStringLiteral("^/s/abc"), QString(), 0, 0, 0, Landing()});
    EXPECT_EQ(ResolveOnWorker(sim->Host(2) + QStringLiteral("/s/abc")), Landing());
    // The page exists only after a resolve has run, and it is left on the final address.
    ASSERT_NE(cli->Page(), nullptr);
    EXPECT_EQ(cli->Page()->url().toString(), Landing());

    const QString noScheme = QStringLiteral("//127.0.0.2:%1/s/abc").arg(sim->Port());
    EXPECT_EQ(ResolveOnWorker(noScheme), QStringLiteral("https:") + noScheme);
}

TEST_F(CliBridgeTest, RefusesWhatIsNoWebAddressWithoutStartingABrowser)
{
    for (const QString &address : {QString(), QStringLiteral("127.0.0.2/s/abc"), QStringLiteral("ftp://x/"),
                                   QStringLiteral("file:///etc/hostname")})
        EXPECT_EQ(ResolveOnWorker(address), QString()) << address.toStdString();
    EXPECT_EQ(cli->Page(), nullptr);
    EXPECT_TRUE(sim->Log().isEmpty());
}

TEST_F(CliBridgeTest, StopsAPageThatNeverFinishes)
{
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/slow")});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ResolveOnWorker(sim->Host(2) + QStringLiteral("/slow")), sim->Host(2) + QStringLiteral("/slow"));
    // The page never finishes: the resolve gave up after the limit.
    EXPECT_GE(timer.elapsed(), kLongMs);
    EXPECT_EQ(ResolveOnWorker(Landing()), Landing());
}

TEST_F(CliBridgeTest, CookiesOfItsPageReachThePageRequests)
{
    const QString login = sim->Host(2) + QStringLiteral("/member/login.do?TPL_username=u&redirectURL=")
        + QString::fromLatin1(QUrl::toPercentEncoding(Landing()));
    EXPECT_EQ(ResolveOnWorker(login), Landing());
    const auto cookies = [this] {
        QStringList list;
        for (const QNetworkCookie &cookie :
             context->Web().cookies.CookiesForUrl(QUrl(sim->Host(2) + QStringLiteral("/item.htm"))))
            list << QString::fromLatin1(cookie.name() + '=' + cookie.value());
        return list;
    };
    EXPECT_TRUE(WaitFor([&] { return cookies() == QStringList{QStringLiteral("sim_login=1")}; }, kBrowserMs))
        << cookies().join(QLatin1Char(',')).toStdString();
}

TEST_F(CliBridgeTest, NobodyLogsInAtATerminal)
{
    QString page = QStringLiteral("unset");
    int opened = -1;
    StartWorker([&] {
        page = cli->LoginHandOff(LoginPage());
        opened = cli->OpenInUserBrowser(QStringLiteral("https://shop.example/"));
    });
    ASSERT_TRUE(WorkerDone(2000));
    EXPECT_EQ(page, QString());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(context->HandOff.Count.Get(), 0);
}
