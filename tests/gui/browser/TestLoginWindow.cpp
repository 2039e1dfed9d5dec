/*
 * Tests the login window on its own: each test builds a LoginWindow with the bridge's profile and
 * the fixture's RecordingPrompts, which record every message and question and answer questions
 * with prompts.answer. The window opens on the hand-off address, or on the login page when that is
 * blank. It counts its openings in HandOff.Count and warns on the tenth. Save and Exit, closing or
 * destroying the window each end the hand-off, with HandOff.State set to Done and the page,
 * possibly empty, in HandOff.Page. Stall faults on the simulated server keep loads running for the
 * paths that need one still going.
 */
#include "BrowserTest.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

using namespace velmora;

namespace {

// Shown through the prompts exactly once, when an opening brings HandOff.Count to ten.
const QString kTooManyOpenings = QStringLiteral("弹窗无效，你要退出软件，重新拨号，换IP，再来");
// Asked on each Save and Exit click while a load is running; a true answer stops the load and
// saves.
const QString kNotFinished = QStringLiteral("网页打开未全部完成，是否强制停止并退出？");

// Opens a login window of its own (not the bridge's) and waits for its first
// load when asked to.
std::unique_ptr<LoginWindow> OpenWindow(ProgramState &context, GuiBrowserBridge &bridge, RecordingPrompts &prompts)
{
    // Open bumps HandOff.Count and starts loading the hand-off address; the window belongs to the
    // caller, not to the bridge's current login window.
    auto window = std::make_unique<LoginWindow>(context, bridge.Profile(), &prompts);
    window->Open();
    return window;
}

bool WaitLoaded(LoginWindow &window)
{
    // Save and Exit becomes enabled once a load has finished, so together with IsLoading this
    // means the first page is in and nothing else is loading.
    return WaitFor([&window] { return window.SaveAndExitButton()->isEnabled() && !window.IsLoading(); },
                           BrowserTest::kBrowserMs);
}

} // namespace

TEST_F(BrowserTest, LoginWindowLooksAsDesigned)
{
    // Built without Open: nothing loads, so Save and Exit stays disabled.
    LoginWindow window(*context, bridge->Profile(), &prompts);
    EXPECT_EQ(window.objectName(), QStringLiteral("Form4"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("登录帐号"));
    // 14625 x 8625 twips at 15 twips to a pixel.
    EXPECT_EQ(window.size(), QSize(975, 575));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    const auto *note = window.findChild<QLabel *>(QStringLiteral("Note"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("如果淘宝网站要求输入淘宝帐号验证或输入验证码,请登录淘宝帐号或验证码"
                                           "（淘宝帐号可以用其他小号），输入后待网页完成后保存退出。"));
    EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor(Qt::red));

    QStringList captions;
    for (const QPushButton *button : {window.BackButton(), window.ForwardButton(), window.ReloadButton(),
                                      window.StopButton(), window.SwitchAccountButton(), window.SaveAndExitButton()})
        captions << button->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("网页后退"), QStringLiteral("网页前进"), QStringLiteral("刷新网页"),
                                     QStringLiteral("网页停止"), QStringLiteral("换帐号登录"),
                                     QStringLiteral("保存并退出")}));
    // Back is enabled even with no history to go back to.
    EXPECT_TRUE(window.BackButton()->isEnabled());
    EXPECT_FALSE(window.SaveAndExitButton()->isEnabled());
    EXPECT_NE(window.Browser(), nullptr);
}

TEST_F(BrowserTest, LoginWindowOpensOnTheHandOffAddressOrTheLoginPage)
{
    // A blank or whitespace-only hand-off address falls back to the login page.
    const struct {
        QString handOffAddress;
        QString expected;
    } cases[] = {
        {Landing(), Landing()},
        {QString(), LoginPage()},
        {QStringLiteral("   "), LoginPage()},
    };
    int openings = 0;
    for (const auto &c : cases) {
        context->HandOff.Address.Set(c.handOffAddress);
        // Each window dies at the end of its pass, which ends its hand-off before the next
        // opening.
        auto window = OpenWindow(*context, *bridge, prompts);
        ASSERT_TRUE(WaitLoaded(*window)) << c.handOffAddress.toStdString();
        EXPECT_EQ(Location(window->Browser()), c.expected);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal());
        // Openings count up 1, 2, 3 across the passes.
        EXPECT_EQ(context->HandOff.Count.Get(), ++openings);
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(BrowserTest, TheTenthOpeningWarnsAndStillOpens)
{
    context->HandOff.Address.Set(Landing());
    // Eight earlier openings: the ninth makes nine with no message, and the tenth makes ten, warns
    // once and still loads its page.
    context->HandOff.Count.Set(8);
    auto ninth = OpenWindow(*context, *bridge, prompts);
    EXPECT_TRUE(prompts.messages.isEmpty());
    ninth.reset();

    auto tenth = OpenWindow(*context, *bridge, prompts);
    EXPECT_EQ(context->HandOff.Count.Get(), 10);
    EXPECT_EQ(prompts.messages, QStringList{kTooManyOpenings});
    ASSERT_TRUE(WaitLoaded(*tenth));
    EXPECT_EQ(Location(tenth->Browser()), Landing());
}

TEST_F(BrowserTest, EveryLoadTakesTheCookieAndAllowsSaving)
{
    // A marker value, so a change shows the window took the cookie from its page.
    context->Web().sessionCookie.Set(QStringLiteral("before"));
    // The login form's answer sets the login cookie and goes to the landing page.
    context->HandOff.Address.Set(sim->Host(2) + QStringLiteral("/member/login.do?TPL_username=u&redirectURL=")
                                 + QString::fromLatin1(QUrl::toPercentEncoding(sim->Host(2) + QStringLiteral("/"))));
    auto window = OpenWindow(*context, *bridge, prompts);
    // Disabled until the first load finishes.
    EXPECT_FALSE(window->SaveAndExitButton()->isEnabled());
    ASSERT_TRUE(WaitLoaded(*window));
    EXPECT_EQ(Location(window->Browser()), sim->Host(2) + QStringLiteral("/"));
    // Polled rather than checked once, giving the cookie up to kBrowserMs to arrive.
    EXPECT_TRUE(WaitFor(
        [this] { return context->Web().sessionCookie.Get() == QStringLiteral("sim_login=1"); }, kBrowserMs))
        << context->Web().sessionCookie.Get().toStdString();
}

TEST_F(BrowserTest, SaveAndExitOnALoadedPageClosesAndHandsOverThePage)
{
    context->HandOff.Address.Set(Landing());
    auto window = OpenWindow(*context, *bridge, prompts);
    ASSERT_TRUE(WaitLoaded(*window));
    // At save the session cookie becomes this cookie, set by the page's own script.
    RunScript(window->Browser()->page(), QStringLiteral("document.cookie = 'seen=yes; path=/';"));
    QSignalSpy finished(window.get(), &LoginWindow::Finished);

    window->SaveAndExitButton()->click();
    // No question: nothing was loading.
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(context->HandOff.State.Get(), HandOffState::Done);
    const QString page = context->HandOff.Page.Get();
    EXPECT_TRUE(page.contains(QStringLiteral("<p class=\"landing\">到了</p>"))) << page.toStdString();
    EXPECT_EQ(context->Web().sessionCookie.Get(), QStringLiteral("seen=yes"));
}

TEST_F(BrowserTest, SaveAndExitAsksWhileAPageIsStillLoading)
{
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/never")});
    context->HandOff.Address.Set(Landing());
    auto window = OpenWindow(*context, *bridge, prompts);
    ASSERT_TRUE(WaitLoaded(*window));
    // The landing page stays shown while this load stalls.
    window->Browser()->load(QUrl(sim->Host(2) + QStringLiteral("/never")));
    ASSERT_TRUE(WaitFor([&window] { return window->IsLoading(); }, kBrowserMs));

    // Cancel keeps the window and the hand-off open.
    prompts.answer = false;
    window->SaveAndExitButton()->click();
    EXPECT_EQ(prompts.questions, QStringList{kNotFinished});
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(context->HandOff.State.Get(), HandOffState::Done);

    // OK stops the load and closes with the page the browser still shows.
    prompts.answer = true;
    // The second click asks again, then stops the load and saves.
    window->SaveAndExitButton()->click();
    EXPECT_EQ(prompts.questions.size(), 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(context->HandOff.State.Get(), HandOffState::Done);
    // What is saved is the page still shown, not the one that never loaded.
    EXPECT_TRUE(context->HandOff.Page.Get().contains(QStringLiteral("class=\"landing\"")))
        << context->HandOff.Page.Get().toStdString();
}

TEST_F(BrowserTest, ClosingBeforeAnythingLoadedStoresAnEmptyPage)
{
    // The login page stalls, so no page ever finishes loading.
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/member/login\\.jhtml")});
    context->HandOff.Page.Set(QStringLiteral("<html>an earlier hand-off</html>"));
    context->Web().sessionCookie.Set(QStringLiteral("kept=1"));
    auto window = OpenWindow(*context, *bridge, prompts);
    ASSERT_TRUE(WaitFor([&window] { return window->IsLoading(); }, kBrowserMs));

    // The close is accepted without a question even mid-load; since nothing loaded, the earlier
    // page is replaced by an empty one while the session cookie stays as it was.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(prompts.questions.isEmpty());
    EXPECT_EQ(context->HandOff.State.Get(), HandOffState::Done);
    EXPECT_EQ(context->HandOff.Page.Get(), QString());
    EXPECT_EQ(context->Web().sessionCookie.Get(), QStringLiteral("kept=1"));
}

TEST_F(BrowserTest, AWindowDestroyedWithoutClosingStillEndsTheHandOff)
{
    context->HandOff.Page.Set(QStringLiteral("<html>an earlier hand-off</html>"));
    auto window = OpenWindow(*context, *bridge, prompts);
    // Destruction alone, with no close, still marks the hand-off Done and empties the page.
    window.reset();
    EXPECT_EQ(context->HandOff.State.Get(), HandOffState::Done);
    EXPECT_EQ(context->HandOff.Page.Get(), QString());
}

TEST_F(BrowserTest, NavigationButtons)
{
    context->HandOff.Address.Set(Landing());
    auto window = OpenWindow(*context, *bridge, prompts);
    ASSERT_TRUE(WaitLoaded(*window));
    QWebEngineView *view = window->Browser();
    const QString home = sim->Host(2) + QStringLiteral("/");
    // A second page gives the history landing then home for Back and Forward to walk.
    ASSERT_TRUE(Load(view, home));

    const auto clickAndWait = [view](QPushButton *button) {
        QSignalSpy finished(view, &QWebEngineView::loadFinished);
        button->click();
        // The count covers a load whose signal came before the wait began listening.
        return finished.wait(kBrowserMs) || finished.count() > 0;
    };
    ASSERT_TRUE(clickAndWait(window->BackButton()));
    EXPECT_EQ(Location(view), Landing());
    ASSERT_TRUE(clickAndWait(window->ForwardButton()));
    EXPECT_EQ(Location(view), home);

    sim->ClearLog();
    ASSERT_TRUE(clickAndWait(window->ReloadButton()));
    EXPECT_EQ(Location(view), home);
    const QJsonArray log = sim->Log();
    ASSERT_FALSE(log.isEmpty());
    // The reload reached the server: its last request is for "/".
    EXPECT_EQ(log.last().toObject().value(QStringLiteral("path")).toString(), QStringLiteral("/"));

    // Another account: back to the hand-off address.
    ASSERT_TRUE(clickAndWait(window->SwitchAccountButton()));
    EXPECT_EQ(Location(view), Landing());

    // Stop ends a load that would never end.
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("^/never")});
    // A stalled address, so only Stop can end this load.
    view->load(QUrl(sim->Host(2) + QStringLiteral("/never")));
    ASSERT_TRUE(WaitFor([&window] { return window->IsLoading(); }, kBrowserMs));
    window->StopButton()->click();
    EXPECT_TRUE(WaitFor([&window] { return !window->IsLoading(); }, kBrowserMs));
}
