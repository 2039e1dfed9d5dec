#pragma once

#include "app/SelfUpdate.h"
#include "gui/GuiPrompts.h"
#include "gui/browser/GuiBrowserBridge.h"

#include <QObject>

namespace velmora {

class MainWindow;

// Runs the main window's long actions on its worker: the start-up sequence
// before the window shows, and the actions its buttons ask for. It also
// gives the window its browser routes and the login window. Made after the
// window and destroyed before it.
class AppController : public QObject
{
    Q_OBJECT
public:
    explicit AppController(MainWindow &window);
    ~AppController() override;

    GuiBrowserBridge &Browser() { return m_browser; }

    // Runs the start-up sequence and waits for it while the GUI thread keeps
    // serving it (questions, downloads). False when the updater started and
    // the program is to end without showing the window.
    bool RunStartup();

private:
    void ManualUpdate();
    void ShowLogin();

    MainWindow &m_window;
    GuiPrompts m_prompts;
    DetachedUpdaterLauncher m_launcher;
    GuiBrowserBridge m_browser;
};

} // namespace velmora
