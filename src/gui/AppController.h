#pragma once

#include "app/SelfUpdate.h"
#include "gui/GuiPrompts.h"

#include <QObject>

namespace velmora {

class MainWindow;

// Runs the main window's long actions on its worker: the start-up sequence
// before the window shows, and the actions its buttons ask for.
class AppController : public QObject
{
    Q_OBJECT
public:
    explicit AppController(MainWindow &window);

    // Runs the start-up sequence and waits for it while the GUI thread keeps
    // serving it (questions, downloads). False when the updater started and
    // the program is to end without showing the window.
    bool RunStartup();

private:
    void ManualUpdate();

    MainWindow &m_window;
    GuiPrompts m_prompts;
    DetachedUpdaterLauncher m_launcher;
};

} // namespace velmora
