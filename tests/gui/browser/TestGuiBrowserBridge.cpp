#include "BrowserTest.h"

#include <QElapsedTimer>

using namespace velmora;

namespace {

const QString kEarlierPage = QStringLiteral("<html>an earlier hand-off</html>");

} // namespace

TEST_F(BrowserTest, ResolveFollowsTheRedirectsToTheFinalAddress)
{
    sim->AddFault({QStringLiteral("redirect"), QStringLiteral("^/s/abc"), QString(), 0, 0, 0, Landing()});
    owner->show();
    QString resolved;
    StartWorker([&] { resolved = bridge->ResolveFinalAddress(sim->Host(2) + QStringLiteral("/s/abc")); });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(resolved, Landing());
    // The main window's browser did the work without ever showing.
    QWebEngineView *hidden = owner->findChild<QWebEngineView *>(QStringLiteral("HiddenBrowser"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(Location(hidden), Landing());
}

TEST_F(BrowserTest, ResolveOnTheGuiThreadItself)
{
    EXPECT_EQ(bridge->ResolveFinalAddress(Landing()), Landing());
}

TEST_F(BrowserTest, ResolveCompletesAddressesWithoutAScheme)
{
    // marketsim speaks no TLS: the load fails, and where it was headed shows
    // that "//" became "https://".
    const QString address = QStringLiteral("//127.0.0.2:%1/s/abc").arg(sim->Port());
    QString resolved;
    StartWorker([&] { resolved = bridge->ResolveFinalAddress(address); });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(resolved, QStringLiteral("https:") + address);
}

TEST_F(BrowserTest, ResolveRefusesWhatIsNoWebAddress)
{
    const QString addresses[] = {
        QString(),
        QStringLiteral("127.0.0.2/s/abc"),
        QStringLiteral(" http://127.0.0.2/"),
        QStringLiteral("ftp://127.0.0.2/"),
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("javascript:alert('http')"),
    };
    for (const QString &address : addresses)
        EXPECT_EQ(bridge->ResolveFinalAddress(address), QString()) << address.toStdString();
    // No navigation at all: the hidden browser was never even made.
    EXPECT_EQ(owner->findChild<QWebEngineView *>(QStringLiteral("HiddenBrowser")), nullptr);
    EXPECT_TRUE(sim->Log().isEmpty());
}

TEST_F(BrowserTest, ResolveStopsAPageThatNeverFinishes)
{
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/slow")});
    const QString address = sim->Host(2) + QStringLiteral("/slow?id=1");
    QString resolved;
    QElapsedTimer timer;
    timer.start();
    StartWorker([&] { resolved = bridge->ResolveFinalAddress(address); });
    ASSERT_TRUE(WorkerDone());
    // The page never finishes: the resolve gave up after the limit.
    EXPECT_GE(timer.elapsed(), kLongMs);
    EXPECT_EQ(resolved, address);
    EXPECT_TRUE(WaitFor([this] { return !bridge->HiddenBrowser()->page()->isLoading(); }, kBrowserMs));

    // The browser is free for the next address.
    StartWorker([&] { resolved = bridge->ResolveFinalAddress(Landing()); });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(resolved, Landing());
}

TEST_F(BrowserTest, OpenInUserBrowserHandsOnlyWebAddressesToTheDesktop)
{
    const struct {
        QString address;
        int result;
    } cases[] = {
        {QStringLiteral("https://shop.example/item.htm?id=1"), 1},
        {QStringLiteral("http://shop.example/"), 1},
        {QString(), 0},
        {QStringLiteral("   "), 0},
        {QStringLiteral("shop.example/item.htm"), 0},
        // These hold "http" but name no web page: they never reach the opener.
        {QStringLiteral("file:///tmp/http.sh"), 0},
        {QStringLiteral("javascript:alert('http')"), 0},
        {QStringLiteral("httpx://shop.example/"), 0},
    };
    QList<QUrl> expected;
    for (const auto &c : cases) {
        EXPECT_EQ(bridge->OpenInUserBrowser(c.address), c.result) << c.address.toStdString();
        if (c.result == 1)
            expected << QUrl(c.address);
    }
    EXPECT_EQ(opened, expected);
}

TEST_F(BrowserTest, OpenInUserBrowserFromTheWorkerOpensOnTheGuiThread)
{
    int result = 0;
    StartWorker([&] { result = bridge->OpenInUserBrowser(QStringLiteral("https://shop.example/")); });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(WaitFor([this] { return !opened.isEmpty(); }, kBrowserMs));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://shop.example/"))});
}

TEST_F(BrowserTest, HandOffAfterTenWindowsIsEmptyAndOpensNone)
{
    QSignalSpy shown(bridge.get(), &GuiBrowserBridge::LoginWindowShown);
    context->HandOff.Count.Set(10);
    context->HandOff.Page.Set(kEarlierPage);
    context->HandOff.State.Set(HandOffState::Done);
    QString page = QStringLiteral("unset");
    StartWorker([&] { page = bridge->LoginHandOff(LoginPage()); });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(page, QString());
    // Whatever the worker asked of the GUI thread is in its queue by now.
    HandlePostedEvents();
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(bridge->CurrentLoginWindow(), nullptr);
    EXPECT_EQ(context->HandOff.Count.Get(), 10);
    EXPECT_EQ(context->HandOff.Address.Get(), QString());
}

TEST_F(BrowserTest, HandOffOfANonWebAddressIsEmptyAndOpensNone)
{
    for (const QString &address : {QString(), QStringLiteral("//127.0.0.2/member/login.jhtml"),
                                    QStringLiteral("ftp://127.0.0.2/")}) {
        EXPECT_EQ(bridge->LoginHandOff(address), QString()) << address.toStdString();
    }
    EXPECT_EQ(bridge->CurrentLoginWindow(), nullptr);
    EXPECT_EQ(context->HandOff.Count.Get(), 0);
}

TEST_F(BrowserTest, HandOffThatRunsOutGivesTheEarlierPage)
{
    bridge->SetHandOffLimitMs(1500);
    context->HandOff.Page.Set(kEarlierPage);
    context->HandOff.State.Set(HandOffState::Done);
    QString page;
    StartWorker([&] { page = bridge->LoginHandOff(LoginPage()); });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(page, kEarlierPage);
    // Done was cleared for this hand-off; the window is still there.
    EXPECT_EQ(context->HandOff.State.Get(), HandOffState::Waiting);
    EXPECT_EQ(context->HandOff.Address.Get(), LoginPage());
    ASSERT_NE(bridge->CurrentLoginWindow(), nullptr);
    EXPECT_TRUE(bridge->CurrentLoginWindow()->isVisible());
}

TEST_F(BrowserTest, HandOffEndsWhenTheProgramQuits)
{
    QString page = QStringLiteral("unset");
    StartWorker([&] { page = bridge->LoginHandOff(LoginPage()); });
    ASSERT_NE(LoadedLoginWindow(), nullptr);
    EXPECT_TRUE(worker->IsRunning());
    context->Web().cancelled = true;
    ASSERT_TRUE(WorkerDone(2000));
    EXPECT_EQ(page, QString());
}

TEST_F(BrowserTest, LoginButtonOpensTheWindowOnTheLoginPage)
{
    // What the main window's login button does.
    context->HandOff.Address.Set(LoginPage());
    LoginWindow *window = bridge->OpenLoginWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(bridge->CurrentLoginWindow(), window);
    EXPECT_EQ(window->parentWidget(), owner.get());
    EXPECT_TRUE(window->isWindow());
    ASSERT_EQ(LoadedLoginWindow(), window);
    EXPECT_EQ(Location(window->Browser()), LoginPage());

    // Once closed it goes, and the next opening gets a new window.
    window->close();
    EXPECT_TRUE(WaitFor([this] { return bridge->CurrentLoginWindow() == nullptr; }, kBrowserMs));
    EXPECT_NE(bridge->OpenLoginWindow(), nullptr);
    EXPECT_EQ(context->HandOff.Count.Get(), 2);
}

TEST_F(BrowserTest, WorkerOpensTheLoginWindowWithoutWaiting)
{
    // What the shop crawl does when the user agrees to log in: the worker
    // goes on at once while the window opens on the GUI thread.
    context->HandOff.Address.Set(LoginPage());
    StartWorker([this] { bridge->ShowLoginWindow(); });
    ASSERT_TRUE(WorkerDone(2000));
    LoginWindow *window = LoadedLoginWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Location(window->Browser()), LoginPage());
    EXPECT_EQ(context->HandOff.State.Get(), HandOffState::Waiting);
}
