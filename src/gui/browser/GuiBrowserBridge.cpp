#include "gui/browser/GuiBrowserBridge.h"

#include "core/TextHelpers.h"
#include "web/BrowserWait.h"
#include "engine/CookieFeed.h"
#include "engine/PageResolver.h"
#include "gui/browser/LoginWindow.h"
#include "engine/SilentPage.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDesktopServices>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

namespace velmora {

GuiBrowserBridge::GuiBrowserBridge(ProgramState &state, QWidget *owner, UserPrompts *prompts, QObject *parent)
    : QObject(parent),
      m_state(state),
      m_owner(owner),
      m_prompts(prompts),
      // No storage name: cookies and cache live in memory for this run only.
      m_profile(new QWebEngineProfile(this)),
      m_opener([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_resolver(state.Web(), [this] { return HiddenBrowser()->page(); })
{
    FeedCookies(m_profile, &m_state.Web().cookies);
}

GuiBrowserBridge::~GuiBrowserBridge()
{
    // Pages go before their profile. A login window destroyed here still
    // ends the wait of a hand-off.
    delete m_login.data();
    delete m_hidden.data();
}

void GuiBrowserBridge::OnGuiThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

QWebEngineView *GuiBrowserBridge::HiddenBrowser()
{
    if (!m_hidden) {
        auto *view = new QWebEngineView(m_owner.data());
        view->setObjectName(QStringLiteral("HiddenBrowser"));
        view->setPage(new SilentPage(m_profile, view));
        view->hide(); // stays hidden when the owner shows
        m_hidden = view;
    }
    return m_hidden;
}

QString GuiBrowserBridge::ResolveFinalAddress(const QString &address)
{
    return m_resolver.Resolve(address);
}

QString GuiBrowserBridge::LoginHandOff(const QString &address)
{
    HandOffValues &handOff = m_state.HandOff;
    if (handOff.Count.Get() >= kMaxHandOffs || !address.startsWith(QLatin1String("http")))
        return QString();
    handOff.State.Set(HandOffState::Waiting);
    handOff.Address.Set(address);
    OnGuiThread([this] { OpenLoginWindow(); });
    WaitUntil([&handOff] { return handOff.State.Get() == HandOffState::Done; }, m_handOffLimitMs.load(),
              m_state.Web().cancelled);
    // Not cleared at the start: after a wait that ran out this is whatever
    // an earlier hand-off captured.
    return handOff.Page.Get();
}

void GuiBrowserBridge::ShowLoginWindow()
{
    OnGuiThread([this] { OpenLoginWindow(); });
}

LoginWindow *GuiBrowserBridge::OpenLoginWindow()
{
    // A window that has run its closing steps is on its way out; a new
    // opening gets a new window.
    if (!m_login || m_login->IsFinished()) {
        auto *window = new LoginWindow(m_state, m_profile, m_prompts, m_owner.data());
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_login = window;
    }
    QPointer<LoginWindow> window = m_login;
    window->Open();
    if (window)
        emit LoginWindowShown(window);
    return window;
}

int GuiBrowserBridge::OpenInUserBrowser(const QString &address)
{
    if (IsBlank(address) || !address.contains(QLatin1String("http")))
        return 0;
    // Only web addresses leave the program: nothing that names a file or a
    // program reaches the desktop's opener.
    const QUrl url(TrimSpaces(address), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return 0;
    OnGuiThread([this, url] {
        if (m_opener)
            m_opener(url);
    });
    return 1;
}

} // namespace velmora
