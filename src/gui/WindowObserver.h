#pragma once

#include "sources/ActionObserver.h"

#include <QPointer>

namespace velmora {

class MainWindow;

// Shows what a long action reports in the main window. Calls come from the
// worker thread and are queued to the window's thread.
class WindowObserver : public ActionObserver
{
public:
    explicit WindowObserver(MainWindow *window) : m_window(window) {}
    void SetNoticeVisible(bool visible) override;

private:
    QPointer<MainWindow> m_window;
};

} // namespace velmora
