/*
 * A browser window that a worker waiting on a login hand-off depends on. Open loads the hand-off
 * address, or the marketplace login page when none is set, counts the opening and shows the
 * window. Each finished load enables saving and copies the page's cookie into the session cookie.
 * Any close runs Finish once per opening. Finish captures the markup and the cookie, stores them
 * in the shared hand-off values and sets the state to Done last. The destructor sets Done with an
 * empty page when the window goes without closing, so a waiting worker is released then too.
 */
#include "gui/browser/LoginWindow.h"

#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "gui/browser/BrowserCapture.h"
#include "engine/SilentPage.h"
#include "sources/ProgramState.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace velmora {

namespace {

const char kLoginPath[] = "/member/login.jhtml";

QPushButton *MakeButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

// m_closed is shared with the cookie callbacks started in OnLoadFinished, which may run after the
// window is gone.
LoginWindow::LoginWindow(ProgramState &state, QWebEngineProfile *profile, UserPrompts *prompts,
                         QWidget *parent)
    : QWidget(parent), m_state(state), m_prompts(prompts), m_closed(std::make_shared<bool>(false))
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("登录帐号"));
    // A window of its own (also when it has an owner), without a maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(14625 / kTwipsPerPixel, 8625 / kTwipsPerPixel);

    m_note = new QLabel(
        QStringLiteral("如果淘宝网站要求输入淘宝帐号验证或输入验证码,请登录淘宝帐号或验证码（淘宝帐号可以用其他小号），"
                       "输入后待网页完成后保存退出。"),
        this);
    m_note->setObjectName(QStringLiteral("Note"));
    m_note->setWordWrap(true);
    QPalette notePalette = m_note->palette();
    notePalette.setColor(QPalette::WindowText, Qt::red);
    m_note->setPalette(notePalette);

    m_back = MakeButton(QStringLiteral("BackButton"), QStringLiteral("网页后退"), this);
    m_forward = MakeButton(QStringLiteral("ForwardButton"), QStringLiteral("网页前进"), this);
    m_reload = MakeButton(QStringLiteral("ReloadButton"), QStringLiteral("刷新网页"), this);
    m_stop = MakeButton(QStringLiteral("StopButton"), QStringLiteral("网页停止"), this);
    m_switchAccount = MakeButton(QStringLiteral("SwitchAccountButton"), QStringLiteral("换帐号登录"), this);
    m_saveAndExit = MakeButton(QStringLiteral("SaveAndExitButton"), QStringLiteral("保存并退出"), this);
    // Saving stays off until a load has finished, since only then is there a document to capture.
    m_saveAndExit->setEnabled(false);

    m_browser = new QWebEngineView(this);
    m_browser->setObjectName(QStringLiteral("Browser"));
    // Silent: no script dialogs of the marketplace's pages.
    m_browser->setPage(new SilentPage(profile, m_browser));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {m_back, m_forward, m_reload, m_stop, m_switchAccount, m_saveAndExit})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);

    // Back and forward do nothing when there is no such page.
    connect(m_back, &QPushButton::clicked, m_browser, &QWebEngineView::back);
    connect(m_forward, &QPushButton::clicked, m_browser, &QWebEngineView::forward);
    connect(m_reload, &QPushButton::clicked, m_browser, &QWebEngineView::reload);
    connect(m_stop, &QPushButton::clicked, m_browser, &QWebEngineView::stop);
    connect(m_switchAccount, &QPushButton::clicked, this, [this] { GoTo(StartAddress()); });
    connect(m_saveAndExit, &QPushButton::clicked, this, &LoginWindow::SaveAndExit);

    // m_loading tells SaveAndExit whether to ask first. A failed load also ends in loadFinished,
    // so it clears the flag as well.
    connect(m_browser, &QWebEngineView::loadStarted, this, [this] { m_loading = true; });
    connect(m_browser, &QWebEngineView::loadFinished, this, [this] { OnLoadFinished(); });
}

LoginWindow::~LoginWindow()
{
    // Destroyed without closing (its owner went first): a worker may still
    // wait on the hand-off. Nothing can be read from the browser any more, and
    // an earlier hand-off's page must not stand in for this one.
    if (!m_finished) {
        m_finished = true;
        *m_closed = true;
        m_state.HandOff.Page.Set(QString());
        // Set after the page is cleared, as in Finish, so the worker never reads a stale page once
        // it sees Done.
        m_state.HandOff.State.Set(HandOffState::Done);
    }
}

QString LoginWindow::StartAddress() const
{
    // A blank hand-off address falls back to the market's login page with kLoginPath appended.
    const QString address = m_state.HandOff.Address.Get();
    if (!IsBlank(address))
        return address;
    return m_state.Roles().MarketLoginPage + QLatin1String(kLoginPath);
}

void LoginWindow::GoTo(const QString &address)
{
    m_browser->load(QUrl(TrimSpaces(address), QUrl::TolerantMode));
}

void LoginWindow::Open()
{
    // Reset before loading, so the next close runs Finish again and this opening's cookie
    // callbacks may store.
    m_finished = false;
    *m_closed = false;
    GoTo(StartAddress());
    // Every call adds one to the run's count, also for a window that is already open; the bridge
    // refuses hand-offs once the count reaches kMaxHandOffs.
    const int count = m_state.HandOff.Count.Get() + 1;
    m_state.HandOff.Count.Set(count);
    if (count > kUsefulOpenings)
        Message(QStringLiteral("弹窗无效，你要退出软件，重新拨号，换IP，再来"));
    show();
    raise();
    activateWindow();
}

void LoginWindow::OnLoadFinished()
{
    m_loading = false;
    // m_loadedOnce never goes back to false, so Finish captures even while a later load is still
    // running.
    m_loadedOnce = true;
    m_saveAndExit->setEnabled(true);
    // The cookie comes back later; by then the window may have closed and
    // stored the final one.
    const std::shared_ptr<bool> closed = m_closed;
    // The callback holds only the shared flag and the cookie value's address, not this, so it
    // never touches a destroyed window.
    SharedValue<QString> *sessionCookie = &m_state.Web().sessionCookie;
    m_browser->page()->runJavaScript(QStringLiteral("document.cookie"), QWebEngineScript::ApplicationWorld,
                                     [closed, sessionCookie](const QVariant &value) {
                                         // A non-string answer leaves the session cookie as it
                                         // was.
                                         if (!*closed && value.typeId() == QMetaType::QString)
                                             sessionCookie->Set(value.toString());
                                     });
}

void LoginWindow::SaveAndExit()
{
    // The user is asked only while a load runs; declining leaves the window open and loading.
    if (m_loading && !Question(QStringLiteral("网页打开未全部完成，是否强制停止并退出？")))
        return;
    close();
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    if (!m_finished)
        Finish();
    event->accept();
}

void LoginWindow::Finish()
{
    // Set before the captures: their local event loops can deliver a pending cookie answer, which
    // must then not overwrite the final cookie.
    m_finished = true;
    *m_closed = true;
    m_browser->stop();
    // Nothing loaded yet means no document: the page is empty, and the
    // session cookie stays as it was.
    QString page;
    QString cookie;
    bool haveCookie = false;
    if (m_loadedOnce) {
        // Each capture waits up to the page script limit in a local event loop; markup longer than
        // MaxBodyBytes characters comes back empty.
        page = CapturePageHtml(m_browser->page(), m_state.Web().config.limits.MaxBodyBytes);
        haveCookie = DocumentCookie(m_browser->page(), &cookie);
    }
    // Stored even when empty, so an earlier hand-off's page is never returned for this one.
    m_state.HandOff.Page.Set(page);
    if (haveCookie)
        m_state.Web().sessionCookie.Set(cookie);
    // Done goes last: the worker that waits on it reads the page at once.
    m_state.HandOff.State.Set(HandOffState::Done);
    // Emitted after Done, so listeners find the hand-off already complete.
    emit Finished();
}

void LoginWindow::Message(const QString &text)
{
    if (m_prompts) {
        m_prompts->Message(text);
        return;
    }
    QMessageBox::information(this, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

bool LoginWindow::Question(const QString &text)
{
    if (m_prompts)
        return m_prompts->Question(text);
    return QMessageBox::question(this, QCoreApplication::applicationName(), text,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
        == QMessageBox::Ok;
}

} // namespace velmora
