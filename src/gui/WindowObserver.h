#pragma once

#include "gui/MainWindowControls.h"
#include "sources/ActionObserver.h"

#include <QList>
#include <QPointer>

#include <functional>

class QWidget;

namespace velmora {

class MainWindow;

// The groups of main-window controls that the collect actions hold for
// their duration and give back at their end.
enum class ActionGroup {
    // Import, export list, add, delete, clear and login.
    ListActions,
    // The address box: the add action holds it, the import leaves it usable.
    AddressBox,
    // The export run and the upload file's location, held at start-up until
    // the first add or import has finished.
    ExportActions,
};

// Shows what a long action reports in the main window: each event becomes
// the change of the controls that show it. Calls come from the worker thread
// and are queued to the window's thread, in the order they were made; the
// worker never touches a widget or the item list. Calls that arrive after
// the window is gone are dropped.
class WindowObserver : public ActionObserver
{
public:
    explicit WindowObserver(MainWindow *window) : m_window(window) {}

    void CredentialsCheckStarted() override;
    void CredentialsCheckEnded() override;
    void StatusReported(const QString &text) override;
    void ProgressReported(qint64 done, qint64 total) override;
    void EntryAdded(const QString &entry) override;
    void ItemCountReported(qsizetype count) override;
    void ControlsHeld(LongAction action) override;
    void ControlsReleased(LongAction action) override;
    void ItemAddressRejected() override;
    void UploadFileProposed(const QString &path) override;
    void SearchInputsPrepared(const ShopSearchInputs &inputs) override;
    void OwnShopAddressRejected() override;
    void OwnShopCategoriesCleared() override;
    void OwnShopCategoryFound(const QString &entry, const QString &id) override;
    void OwnShopLocationFound(const QString &location) override;
    void OwnShopCategoriesNotFound() override;
    void ItemStarted(qsizetype position) override;
    void AddressListExportStarted() override;
    void AddressListExportEnded() override;
    void ExportPreparing() override;
    void UploadFileRejected() override;
    void ExportRefused() override;

    // What the export run holds still while it works.
    static QList<QWidget *> ExportRunControls(const MainWindowControls &controls);

    // The controls in a group.
    static QList<QWidget *> GroupControls(const MainWindowControls &controls, ActionGroup group);

    // The groups a collect action holds: every group for an add, all but the
    // address box for an import; none for the other actions.
    static QList<ActionGroup> HeldGroups(LongAction action);

private:
    void Post(std::function<void(MainWindow &)> change);
    // Enables or disables what the action holds.
    static void SetHeld(MainWindow &window, LongAction action, bool held);

    QPointer<MainWindow> m_window;
};

} // namespace velmora
