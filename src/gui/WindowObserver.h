#pragma once

#include "gui/MainWindowControls.h"
#include "sources/ActionObserver.h"

#include <QList>
#include <QPointer>

#include <functional>

class QWidget;

namespace velmora {

class MainWindow;

// Shows what a long action reports in the main window. Calls come from the
// worker thread and are queued to the window's thread, in the order they
// were made; the worker never touches a widget. Calls that arrive after the
// window is gone are dropped.
class WindowObserver : public ActionObserver
{
public:
    explicit WindowObserver(MainWindow *window) : m_window(window) {}

    void SetNoticeVisible(bool visible) override;
    void SetProgressText(const QString &text) override;
    void SetProgress(qint64 done, qint64 total) override;
    void EntryAdded(const QString &entry) override;
    void SetCountText(const QString &text) override;
    void SetGroupEnabled(ActionGroup group, bool enabled) override;
    void SetOutputPath(const QString &path) override;
    void SetSearchInputs(const ShopSearchInputs &inputs) override;
    void SetOwnShopButtonsEnabled(bool enabled) override;
    void SetOwnShopQueryEnabled(bool enabled) override;
    void ClearOwnShopCategories() override;
    void OwnShopCategoryAdded(const QString &entry, const QString &id) override;
    void SetOwnShopLocation(const QString &text) override;
    void FocusOwnShopBox() override;
    void FocusAddressBox() override;
    void SelectEntry(qsizetype index) override;
    void SetAllEntriesSelected(bool selected) override;
    void FocusOutputPath() override;
    void SetExportButtonEnabled(bool enabled) override;
    void SetExportRunControlsEnabled(bool enabled) override;
    // What the export run holds still while it works.
    static QList<QWidget *> ExportRunControls(const MainWindowControls &controls);

    // The controls in a group.
    static QList<QWidget *> GroupControls(const MainWindowControls &controls, ActionGroup group);

private:
    void Post(std::function<void(MainWindow &)> change);

    QPointer<MainWindow> m_window;
};

} // namespace velmora
