#include "BrowserTest.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "web/WebClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

using namespace velmora;

namespace {

const QString kItemId = QStringLiteral("613194640673");

// What marketsim serves at the address to a logged-in browser, GBK decoded.
QString PageWithLogin(const QString &address)
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(address)};
    request.setRawHeader("Cookie", "sim_login=1");
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    return GbkToText(reply->readAll());
}

QString TitleOf(const QString &html)
{
    return TextBetween(html, QStringLiteral("<title>"), QStringLiteral("</title>"));
}

// Measures the longest pause between the ticks of a 10 ms timer on the GUI
// thread: how long the thread was kept from its events.
class TickGap
{
public:
    TickGap()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_sinceTick.restart());
            ++m_ticks;
        });
    }
    void Start()
    {
        m_longest = 0;
        m_ticks = 0;
        m_sinceTick.start();
        m_timer.start(10);
    }
    int Ticks() const { return m_ticks; }
    qint64 Stop()
    {
        m_timer.stop();
        return qMax(m_longest, m_sinceTick.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

// A GUI thread that the worker's wait held would miss its ticks for the
// whole of that wait (the short limit at the least); one kept from its
// events only by the machine's load misses far fewer.
constexpr qint64 kHeldByTheWait = BrowserTest::kShortMs;

} // namespace

TEST_F(BrowserTest, BlockedPageIsReadThroughTheLoginWindow)
{
    const QString item = sim->Host(2) + QStringLiteral("/item.htm?id=") + kItemId;
    sim->AddFault({QStringLiteral("captcha"), QStringLiteral("^/item\\.htm"), QStringLiteral("127.0.0.2")});
    QSignalSpy shown(bridge.get(), &GuiBrowserBridge::LoginWindowShown);

    QString first = QStringLiteral("unset");
    StartWorker([&] {
        WebClient web(context->Web());
        first = web.FetchPage(item, WaitMode::Long).text;
    });

    // The window opens on the login page, asked to come back to the item.
    LoginWindow *window = LoadedLoginWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(context->HandOff.Address.Get(), LoginPage() + QStringLiteral("?redirectURL=") + FormEncodeGbk(item));
    const QUrl login = window->Browser()->url();
    EXPECT_EQ(login.adjusted(QUrl::RemoveQuery).toString(), LoginPage());
    EXPECT_EQ(QUrlQuery(login).queryItemValue(QStringLiteral("redirectURL"), QUrl::FullyDecoded), item);
    EXPECT_TRUE(worker->IsRunning());

    // The user logs in; the marketplace sends the browser on to the item.
    QSignalSpy loaded(window->Browser(), &QWebEngineView::loadFinished);
    RunScript(window->Browser()->page(),
              QStringLiteral("document.getElementById('TPL_username_1').value = '买家小王';"
                             "document.getElementById('TPL_password_1').value = 'secret';"
                             "document.getElementById('J_Form').submit();"));
    ASSERT_TRUE(WaitFor([&] { return Location(window->Browser()) == item && !window->IsLoading(); },
                                kBrowserMs))
        << Location(window->Browser()).toStdString();
    EXPECT_TRUE(WaitFor([this] { return context->Web().sessionCookie.Get() == QStringLiteral("sim_login=1"); },
                                kBrowserMs));
    EXPECT_TRUE(worker->IsRunning());

    window->SaveAndExitButton()->click();
    ASSERT_TRUE(WorkerDone());

    // The page that the window showed stands in for the blocked one.
    const QString direct = PageWithLogin(item);
    ASSERT_FALSE(TitleOf(direct).isEmpty());
    EXPECT_EQ(first, context->HandOff.Page.Get());
    EXPECT_TRUE(first.startsWith(QStringLiteral("<html"))) << first.toStdString();
    EXPECT_EQ(TitleOf(first), TitleOf(direct)) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("请提交验证码后继续")));

    // The browser's login cookie now goes with the page requests: no
    // second hand-off.
    sim->ClearLog();
    QString second;
    StartWorker([&] {
        WebClient web(context->Web());
        second = web.FetchPage(item, WaitMode::Long).text;
    });
    ASSERT_TRUE(WorkerDone());
    EXPECT_EQ(TitleOf(second), TitleOf(direct)) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("请提交验证码后继续")));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(context->HandOff.Count.Get(), 1);
    const QJsonArray log = sim->Log();
    ASSERT_EQ(log.size(), 1);
    bool sentCookie = false;
    for (const QJsonValue &header : log.first().toObject().value(QStringLiteral("headers")).toArray()) {
        const QJsonArray nv = header.toArray();
        if (nv.at(0).toString().compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0)
            sentCookie = nv.at(1).toString().contains(QStringLiteral("sim_login=1"));
    }
    EXPECT_TRUE(sentCookie);
}

TEST_F(BrowserTest, ClosingTheLoginWindowBeforeItsPageLoadedEndsTheWait)
{
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/member/login\\.jhtml")});
    context->HandOff.Page.Set(QStringLiteral("<html>an earlier hand-off</html>"));
    QString page = QStringLiteral("unset");
    StartWorker([&] { page = bridge->LoginHandOff(LoginPage()); });
    ASSERT_TRUE(WaitFor(
        [this] { return bridge->CurrentLoginWindow() && bridge->CurrentLoginWindow()->IsLoading(); }, kBrowserMs));
    // The window's request has reached the server, which never answers it:
    // the worker waits on.
    ASSERT_TRUE(WaitFor([] { return !sim->Log().isEmpty(); }, kBrowserMs));
    EXPECT_TRUE(bridge->CurrentLoginWindow()->IsLoading());
    EXPECT_TRUE(worker->IsRunning());

    bridge->CurrentLoginWindow()->close();
    ASSERT_TRUE(WorkerDone(2000));
    EXPECT_EQ(page, QString());
    EXPECT_EQ(context->HandOff.State.Get(), HandOffState::Done);
}

TEST_F(BrowserTest, GuiThreadKeepsHandlingEventsWhileTheWorkerWaits)
{
    // WebEngine's first start is slow on any thread; get it behind us.
    bridge->HiddenBrowser();
    TickGap gap;

    // A request that never gets an answer: the worker waits the limit twice.
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/stalled")});
    QString answer = QStringLiteral("unset");
    gap.Start();
    StartWorker([&] {
        WebClient web(context->Web());
        answer = web.FetchPage(sim->Host(2) + QStringLiteral("/stalled"), WaitMode::Short).text;
    });
    ASSERT_TRUE(WorkerDone());
    EXPECT_LT(gap.Stop(), kHeldByTheWait);
    EXPECT_EQ(answer, QString());

    // A hand-off: the worker waits while the login window is open.
    StartWorker([&] { answer = bridge->LoginHandOff(Landing()); });
    LoginWindow *window = LoadedLoginWindow();
    ASSERT_NE(window, nullptr);
    gap.Start();
    ASSERT_TRUE(WaitFor([&gap] { return gap.Ticks() >= 50; }, kBrowserMs));
    EXPECT_LT(gap.Stop(), kHeldByTheWait);
    EXPECT_TRUE(worker->IsRunning());
    window->close();
    ASSERT_TRUE(WorkerDone());
    EXPECT_TRUE(answer.contains(QStringLiteral("class=\"landing\""))) << answer.toStdString();
}
