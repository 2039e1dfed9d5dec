#pragma once

#include "gui/browser/LoginWindow.h"
#include "engine/PageResolver.h"
#include "web/BrowserBridge.h"
#include "web/BrowserWait.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

#include <atomic>
#include <functional>
#include <memory>

class QWebEngineProfile;
class QWidget;

namespace velmora {

class ProgramState;
class UserPrompts;

// The browser routes of the windowed program. The bridge lives on the GUI
// thread with its browsers; the operations of BrowserBridge may be called
// from the worker thread, which then waits (handling its own events) while
// the GUI thread does the browser work, so the windows never freeze.
//
// The browsers share one profile that keeps its cookies in memory for the
// run; every cookie it receives also goes to the store of the page requests.
class GuiBrowserBridge : public QObject, public BrowserBridge
{
    Q_OBJECT
public:
    // Opens the address in the user's own browser; true when it went there.
    using DesktopOpener = std::function<bool(const QUrl &)>;

    // How long a hand-off waits for the login window to close.
    static constexpr qint64 kHandOffLimitMs = 30LL * 60 * 1000;
    // After this many login windows in a run blocked pages simply come back empty.
    static constexpr int kMaxHandOffs = 10;

    // Made on the GUI thread. The hidden browser becomes a hidden child of
    // owner, the login window a window of its own owned by it. Without
    // prompts the login window's questions go to message boxes.
    explicit GuiBrowserBridge(ProgramState &state, QWidget *owner = nullptr, UserPrompts *prompts = nullptr,
                              QObject *parent = nullptr);
    ~GuiBrowserBridge() override;

    // Where the hidden browser ends up after loading the address: "//" gets
    // "https:" in front, anything not beginning with "http" gives empty at
    // once, and so does an address the web client cut for its size. The wait
    // is the long page limit; a page that does not finish in it is stopped
    // and the address reached so far is returned. A load that takes too much
    // memory is stopped and gives empty (PageResolver::Resolve).
    QString ResolveFinalAddress(const QString &address) override;
    // Shows the login window on the address and waits until it closes, the
    // hand-off limit passes or the program quits; then HandOff.Page.
    QString LoginHandOff(const QString &address) override;
    // 1 when an http or https address went to the user's browser.
    int OpenInUserBrowser(const QString &address) override;

    // Any thread: the login window opens on the GUI thread, nobody waits.
    void ShowLoginWindow() override;
    // GUI thread only. Opens the login window on HandOff.Address (the main
    // window's login button sets it to the login page first); an open window
    // runs its opening steps again.
    LoginWindow *OpenLoginWindow();
    // The open login window, or null.
    LoginWindow *CurrentLoginWindow() const { return m_login; }
    // The main window's hidden browser, made on first use.
    QWebEngineView *HiddenBrowser();
    QWebEngineProfile *Profile() const { return m_profile; }

    // Any thread; for tests and settings.
    void SetHandOffLimitMs(qint64 ms) { m_handOffLimitMs = ms; }
    // GUI thread. Replaces the desktop's opener (tests open nothing).
    void SetDesktopOpener(DesktopOpener opener) { m_opener = std::move(opener); }

signals:
    void LoginWindowShown(velmora::LoginWindow *window);

private:
    // Runs work on the GUI thread: at once when already there, else queued
    // without waiting for it. The caller then waits on its own terms, with
    // its limit and the quit flag; a worker never blocks on the GUI thread,
    // so a GUI thread that joins the worker when quitting cannot deadlock.
    void OnGuiThread(std::function<void()> work);

    ProgramState &m_state;
    QPointer<QWidget> m_owner;
    UserPrompts *m_prompts;
    QWebEngineProfile *m_profile;
    QPointer<QWebEngineView> m_hidden;
    QPointer<LoginWindow> m_login;
    std::atomic<qint64> m_handOffLimitMs{kHandOffLimitMs};
    DesktopOpener m_opener;
    // Resolves on the hidden browser.
    PageResolver m_resolver;
};

} // namespace velmora
