#include "gui/AppController.h"

#include "app/StartupSequence.h"
#include "gui/MainWindow.h"
#include "web/WebClient.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace velmora {

AppController::AppController(MainWindow &window)
    : m_window(window), m_prompts(&window), m_browser(window.Context(), &window, &m_prompts)
{
    window.SetBrowserBridge(&m_browser);
    connect(&window, &MainWindow::ManualUpdateRequested, this, &AppController::ManualUpdate);
    connect(&window, &MainWindow::LoginRequested, this, &AppController::ShowLogin);
    // The login window is made anew at every opening; the main window closes
    // whichever is open when it closes.
    connect(&m_browser, &GuiBrowserBridge::LoginWindowShown, this,
            [this](LoginWindow *login) { m_window.Secondary().login = login; });
}

AppController::~AppController()
{
    m_window.SetBrowserBridge(nullptr);
}

void AppController::ShowLogin()
{
    AppContext &context = m_window.Context();
    context.HandOff.Address.Set(context.Roles().MarketLoginPage + QStringLiteral("/member/login.jhtml"));
    m_browser.ShowLoginWindow();
}

bool AppController::RunStartup()
{
    StartupOutcome outcome;
    QEventLoop loop;
    AppContext &context = m_window.Context();
    const bool started = m_window.Worker().Start(
        [&] {
            WebClient web(context.Web());
            outcome = RunStartupSequence(context, web, m_prompts, &m_launcher);
        },
        [&loop] { loop.quit(); });
    if (!started)
        return true;
    loop.exec();
    m_window.Worker().Join();
    if (outcome.updaterStarted)
        return false;
    // The skin may have arrived only now.
    m_window.ApplySkin(context.AppFile(QStringLiteral("skin.jss")));
    m_window.ApplyStartup(outcome.addressText, outcome.postageCaption);
    return true;
}

void AppController::ManualUpdate()
{
    const QString installed = ReadInstalledVersion(QCoreApplication::applicationDirPath());
    auto updaterStarted = std::make_shared<bool>(false);
    m_window.Worker().Start(
        [this, installed, updaterStarted] {
            WebClient web(m_window.Context().Web());
            SelfUpdate update(m_window.Context(), web, m_prompts, &m_launcher);
            *updaterStarted = update.ManualVersionCheck(installed);
        },
        [this, updaterStarted] {
            if (*updaterStarted)
                m_window.ExitProgram();
        });
}

} // namespace velmora
