#include "gui/AppController.h"

#include "app/StartupSequence.h"
#include "gui/MainWindow.h"
#include "web/WebClient.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace velmora {

AppController::AppController(MainWindow &window)
    : QObject(&window), m_window(window), m_prompts(&window)
{
    connect(&window, &MainWindow::ManualUpdateRequested, this, &AppController::ManualUpdate);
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
