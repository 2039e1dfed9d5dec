#include "gui/WindowObserver.h"

#include "gui/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace velmora {

void WindowObserver::Post(std::function<void(MainWindow &)> change)
{
    MainWindow *window = m_window;
    if (!window)
        return;
    // Posted with the window as context: Qt drops the call if the window is
    // deleted before it runs, and the calls keep their order.
    QMetaObject::invokeMethod(
        window, [window, change = std::move(change)] { change(*window); }, Qt::QueuedConnection);
}

void WindowObserver::SetNoticeVisible(bool visible)
{
    Post([visible](MainWindow &window) { window.SetNoticeVisible(visible); });
}

void WindowObserver::SetProgressText(const QString &text)
{
    Post([text](MainWindow &window) { window.Control<QLabel>(QStringLiteral("Label6"))->setText(text); });
}

void WindowObserver::EntryAdded(const QString &entry)
{
    Post([entry](MainWindow &window) {
        auto *list = window.Control<QListWidget>(QStringLiteral("List1"));
        list->addItem(entry);
        list->scrollToBottom();
    });
}

void WindowObserver::SetCountText(const QString &text)
{
    Post([text](MainWindow &window) { window.Control<QLabel>(QStringLiteral("Label8"))->setText(text); });
}

QStringList WindowObserver::GroupControls(ActionGroup group)
{
    switch (group) {
    case ActionGroup::ListActions:
        return {QStringLiteral("Command2"), QStringLiteral("Command3"), QStringLiteral("Command7"),
                QStringLiteral("Command9"), QStringLiteral("Command11"), QStringLiteral("Command15")};
    case ActionGroup::AddressBox:
        return {QStringLiteral("Text2")};
    case ActionGroup::ExportActions:
        return {QStringLiteral("Command12"), QStringLiteral("Command14")};
    }
    return {};
}

void WindowObserver::SetGroupEnabled(ActionGroup group, bool enabled)
{
    Post([group, enabled](MainWindow &window) {
        for (const QString &name : GroupControls(group)) {
            if (QWidget *control = window.Control(name))
                control->setEnabled(enabled);
        }
    });
}

void WindowObserver::SetOutputPath(const QString &path)
{
    Post([path](MainWindow &window) { window.Control<QLineEdit>(QStringLiteral("Text1"))->setText(path); });
}

void WindowObserver::FocusAddressBox()
{
    Post([](MainWindow &window) { window.Control<QLineEdit>(QStringLiteral("Text2"))->setFocus(); });
}

} // namespace velmora
