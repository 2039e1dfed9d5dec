#include "gui/WindowObserver.h"

#include "sources/ProgramState.h"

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

void WindowObserver::SetSearchInputs(const ShopSearchInputs &inputs)
{
    Post([inputs](MainWindow &window) {
        const std::pair<const char *, QString> boxes[] = {{"Text25", inputs.ShopKey},
                                                          {"Text26", inputs.CategoryId},
                                                          {"Text27", inputs.RangeLow},
                                                          {"Text28", inputs.RangeHigh},
                                                          {"Text29", inputs.Keyword}};
        for (const auto &[name, value] : boxes)
            window.Control<QLineEdit>(QString::fromLatin1(name))->setText(value);
    });
}

const char *const WindowObserver::kOwnShopQueried = "ownShopQueried";

void WindowObserver::SetOwnShopButtonsEnabled(bool enabled)
{
    Post([enabled](MainWindow &window) {
        window.Control(QStringLiteral("Command6"))->setEnabled(enabled);
        window.Control(QStringLiteral("Command13"))->setEnabled(enabled);
        if (enabled)
            window.setProperty(kOwnShopQueried, true);
    });
}

void WindowObserver::ClearOwnShopCategories()
{
    Post([](MainWindow &window) {
        window.Control<QListWidget>(QStringLiteral("List2"))->clear();
        window.Control<QListWidget>(QStringLiteral("List3"))->clear();
    });
}

void WindowObserver::OwnShopCategoryAdded(const QString &entry, const QString &id)
{
    Post([entry, id](MainWindow &window) {
        window.Control<QListWidget>(QStringLiteral("List2"))->addItem(entry);
        window.Control<QListWidget>(QStringLiteral("List3"))->addItem(id);
    });
}

void WindowObserver::SetOwnShopLocation(const QString &text)
{
    Post([text](MainWindow &window) { window.Control<QLineEdit>(QStringLiteral("Text12"))->setText(text); });
}

void WindowObserver::FocusOwnShopBox()
{
    Post([](MainWindow &window) { window.Control<QLineEdit>(QStringLiteral("Text8"))->setFocus(); });
}

void WindowObserver::FocusAddressBox()
{
    Post([](MainWindow &window) { window.Control<QLineEdit>(QStringLiteral("Text2"))->setFocus(); });
}

void WindowObserver::SelectEntry(qsizetype index)
{
    Post([index](MainWindow &window) {
        auto *list = window.Control<QListWidget>(QStringLiteral("List1"));
        if (QListWidgetItem *item = list->item(int(index))) {
            item->setSelected(true);
            list->scrollToItem(item);
        }
    });
}

void WindowObserver::FocusOutputPath()
{
    Post([](MainWindow &window) { window.Control<QLineEdit>(QStringLiteral("Text1"))->setFocus(); });
}

void WindowObserver::SetExportButtonEnabled(bool enabled)
{
    Post([enabled](MainWindow &window) {
        if (QWidget *control = window.Control(QStringLiteral("Command12")))
            control->setEnabled(enabled);
    });
}

QStringList WindowObserver::ExportRunControls()
{
    QStringList names;
    for (int n : {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15})
        names << QStringLiteral("Command%1").arg(n);
    for (int n : {1, 2, 3, 4, 5, 6, 8, 10, 11, 12})
        names << QStringLiteral("Check%1").arg(n);
    for (int n : {1, 2, 3})
        names << QStringLiteral("Option%1").arg(n);
    for (int n : {13, 14, 15})
        names << QStringLiteral("Text%1").arg(n);
    return names;
}

void WindowObserver::SetExportRunControlsEnabled(bool enabled)
{
    Post([enabled](MainWindow &window) {
        for (const QString &name : ExportRunControls()) {
            // The own-shop query's button waits for that query to allow it.
            if (enabled && name == QLatin1String("Command13") && !window.property(kOwnShopQueried).toBool())
                continue;
            if (QWidget *control = window.Control(name))
                control->setEnabled(enabled);
        }
    });
}

} // namespace velmora
