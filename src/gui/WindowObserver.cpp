#include "gui/WindowObserver.h"

#include "gui/MainWindow.h"

namespace velmora {

void WindowObserver::SetNoticeVisible(bool visible)
{
    QMetaObject::invokeMethod(
        m_window, [window = m_window, visible] {
            if (window)
                window->SetNoticeVisible(visible);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
