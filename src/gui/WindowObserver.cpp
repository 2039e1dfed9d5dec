/*
 * Turns reports from the long-running work into changes on the MainWindow, each posted as a queued
 * call that runs in the window's thread. Every report method wraps its change in a lambda given to
 * Post, which drops it when no window is set. SetHeld decides which controls a long action
 * disables and later enables: adding and importing use HeldGroups and GroupControls, the export
 * uses ExportRunControls, and the own-shop query its own two buttons.
 */
#include "gui/WindowObserver.h"

#include "sources/ItemList.h"
#include "sources/ProgramState.h"

#include "gui/MainWindow.h"
#include "gui/ProgressDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

namespace velmora {

void WindowObserver::Post(std::function<void(MainWindow &)> change)
{
    // The pointer is copied into the lambda, so the change goes to the window it was posted for.
    MainWindow *window = m_window;
    if (!window)
        return;
    // Posted with the window as context: Qt drops the call if the window is
    // deleted before it runs, and the calls keep their order.
    QMetaObject::invokeMethod(
        window, [window, change = std::move(change)] { change(*window); }, Qt::QueuedConnection);
}

void WindowObserver::CredentialsCheckStarted()
{
    Post([](MainWindow &window) { window.SetNoticeVisible(true); });
}

void WindowObserver::CredentialsCheckEnded()
{
    Post([](MainWindow &window) { window.SetNoticeVisible(false); });
}

void WindowObserver::StatusReported(const QString &text)
{
    // The text is captured by value, so the change uses it as reported even after the caller's
    // string is gone.
    Post([text](MainWindow &window) { window.Controls().progressLabel->setText(text); });
}

void WindowObserver::ProgressReported(qint64 done, qint64 total)
{
    Post([done, total](MainWindow &window) { window.Progress().Show(done, total); });
}

void WindowObserver::EntryAdded(const QString &entry)
{
    Post([entry](MainWindow &window) {
        window.Items().Append(entry);
        // After each append the list scrolls to the new last entry.
        window.Controls().itemList->scrollToBottom();
    });
}

void WindowObserver::ItemCountReported(qsizetype count)
{
    Post([count](MainWindow &window) { window.Controls().countLabel->setText(ItemList::CountText(count)); });
}

QList<QWidget *> WindowObserver::GroupControls(const MainWindowControls &c, ActionGroup group)
{
    switch (group) {
    case ActionGroup::ListActions:
        // The login button is held along with the list actions.
        return {c.importButton, c.exportListButton, c.addButton, c.deleteButton, c.clearButton, c.loginButton};
    case ActionGroup::AddressBox:
        return {c.addressBox};
    case ActionGroup::ExportActions:
        return {c.exportButton, c.csvLocationButton};
    }
    // Reached only for a value outside the enum, and then nothing is held.
    return {};
}

QList<ActionGroup> WindowObserver::HeldGroups(LongAction action)
{
    switch (action) {
    // Adding holds the address box as well; importing leaves it editable.
    case LongAction::Add:
        return {ActionGroup::ListActions, ActionGroup::AddressBox, ActionGroup::ExportActions};
    case LongAction::Import:
        return {ActionGroup::ListActions, ActionGroup::ExportActions};
    case LongAction::Export:
    // The export and the own-shop query use no groups; SetHeld handles them on their own.
    case LongAction::OwnShopQuery:
        break;
    }
    return {};
}

void WindowObserver::SetHeld(MainWindow &window, LongAction action, bool held)
{
    const MainWindowControls &c = window.Controls();
    switch (action) {
    case LongAction::Add:
    case LongAction::Import:
        // Holding and releasing walk the same groups, so releasing enables exactly what holding
        // disabled.
        for (ActionGroup group : HeldGroups(action)) {
            for (QWidget *control : GroupControls(c, group))
                control->setEnabled(!held);
        }
        return;
    case LongAction::Export:
        // The export disables every control in ExportRunControls, the exit button included.
        for (QWidget *control : ExportRunControls(c)) {
            // The own-shop query's button waits for that query to allow it.
            if (!held && control == c.chooseCategoriesButton && !window.OwnShopQueried())
                continue;
            control->setEnabled(!held);
        }
        return;
    case LongAction::OwnShopQuery:
        // On release the query's button and the category chooser come back, and the window records
        // that a query has run, which the export's release checks.
        c.ownShopQueryButton->setEnabled(!held);
        c.chooseCategoriesButton->setEnabled(!held);
        if (!held)
            window.MarkOwnShopQueried();
        return;
    }
}

void WindowObserver::ControlsHeld(LongAction action)
{
    // Holding and releasing also go through Post, so they keep their order among the other posted
    // changes.
    Post([action](MainWindow &window) { SetHeld(window, action, true); });
}

void WindowObserver::ControlsReleased(LongAction action)
{
    Post([action](MainWindow &window) { SetHeld(window, action, false); });
}

void WindowObserver::ItemAddressRejected()
{
    Post([](MainWindow &window) { window.Controls().addressBox->setFocus(); });
}

void WindowObserver::UploadFileProposed(const QString &path)
{
    Post([path](MainWindow &window) { window.OfferDefaultOutputPath(path); });
}

void WindowObserver::SearchInputsPrepared(const ShopSearchInputs &inputs)
{
    // The inputs are copied into the lambda, and all five boxes are set in one posted call.
    Post([inputs](MainWindow &window) {
        const MainWindowControls &c = window.Controls();
        c.searchShopKeyBox->setText(inputs.ShopKey);
        c.searchCategoryBox->setText(inputs.CategoryId);
        c.searchRangeLowBox->setText(inputs.RangeLow);
        c.searchRangeHighBox->setText(inputs.RangeHigh);
        c.searchKeywordBox->setText(inputs.Keyword);
    });
}

void WindowObserver::OwnShopAddressRejected()
{
    Post([](MainWindow &window) { window.Controls().ownShopBox->setFocus(); });
}

void WindowObserver::OwnShopCategoriesCleared()
{
    Post([](MainWindow &window) {
        // Both lists are cleared together, so an entry and its id keep the same row.
        window.Controls().ownCategoryList->clear();
        window.Controls().ownCategoryIdList->clear();
    });
}

void WindowObserver::OwnShopCategoryFound(const QString &entry, const QString &id)
{
    Post([entry, id](MainWindow &window) {
        // The entry and its id are appended in the same call, so their rows stay matched.
        window.Controls().ownCategoryList->addItem(entry);
        window.Controls().ownCategoryIdList->addItem(id);
    });
}

void WindowObserver::OwnShopLocationFound(const QString &location)
{
    Post([location](MainWindow &window) { window.Controls().locationBox->setText(location); });
}

void WindowObserver::OwnShopCategoriesNotFound()
{
    // The query's own button alone comes back: the category choice stays as
    // it was.
    Post([](MainWindow &window) { window.Controls().ownShopQueryButton->setEnabled(true); });
}

void WindowObserver::ItemStarted(qsizetype position)
{
    // Entries marked before stay marked.
    Post([position](MainWindow &window) {
        QListView *list = window.Controls().itemList;
        // The position is cast to int for the model; one past the end of the list gives an invalid
        // index and nothing is marked.
        const QModelIndex index = window.Items().index(int(position));
        if (!index.isValid())
            return;
        // Select adds to the current selection rather than replacing it.
        list->selectionModel()->select(index, QItemSelectionModel::Select);
        list->scrollTo(index);
    });
}

void WindowObserver::AddressListExportStarted()
{
    Post([](MainWindow &window) { window.Controls().itemList->clearSelection(); });
}

void WindowObserver::AddressListExportEnded()
{
    // The selection cleared when the export started ends with every entry selected.
    Post([](MainWindow &window) { window.Controls().itemList->selectAll(); });
}

void WindowObserver::ExportPreparing()
{
    // ExportRefused enables the button again; the export's own holding and releasing go through
    // SetHeld.
    Post([](MainWindow &window) { window.Controls().exportButton->setEnabled(false); });
}

void WindowObserver::UploadFileRejected()
{
    Post([](MainWindow &window) { window.Controls().outputPathBox->setFocus(); });
}

void WindowObserver::ExportRefused()
{
    Post([](MainWindow &window) { window.Controls().exportButton->setEnabled(true); });
}

QList<QWidget *> WindowObserver::ExportRunControls(const MainWindowControls &c)
{
    // Releasing the export enables all of these, except the category chooser until a shop query
    // has run.
    return {
        // Every button.
        c.importButton, c.exportListButton, c.watermarkButton, c.replacementButton, c.ownShopQueryButton,
        c.addButton, c.deleteButton, c.exitButton, c.clearButton, c.exportButton, c.chooseCategoriesButton,
        c.csvLocationButton, c.loginButton, c.priceRulesButton,
        // The options the user can see, and the layout.
        c.priceAdjustCheck, c.stockAdjustCheck, c.onlyMarketPicturesCheck, c.watermarkCheck, c.replaceCheck,
        c.noDescriptionPicturesCheck, c.removeItemLinksCheck, c.sellingPointsCheck, c.promoPriceCheck,
        c.mainPicture600Check, c.priceRulesCheck, c.layout4xOption, c.auctionOption, c.layout5xOption,
        c.onlyItemsBox,
        // The price and stock boxes.
        c.priceRatioBox, c.priceDecimalsBox, c.stockBox,
    };
}

} // namespace velmora
