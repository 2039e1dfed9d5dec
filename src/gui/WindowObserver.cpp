#include "gui/WindowObserver.h"

#include "sources/ProgramState.h"

#include "gui/MainWindow.h"
#include "gui/ProgressDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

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
    Post([text](MainWindow &window) { window.Controls().progressLabel->setText(text); });
}

void WindowObserver::SetProgress(qint64 done, qint64 total)
{
    Post([done, total](MainWindow &window) { window.Progress().Show(done, total); });
}

void WindowObserver::EntryAdded(const QString &entry)
{
    Post([entry](MainWindow &window) {
        QListWidget *list = window.Controls().itemList;
        list->addItem(entry);
        list->scrollToBottom();
    });
}

void WindowObserver::SetCountText(const QString &text)
{
    Post([text](MainWindow &window) { window.Controls().countLabel->setText(text); });
}

QList<QWidget *> WindowObserver::GroupControls(const MainWindowControls &c, ActionGroup group)
{
    switch (group) {
    case ActionGroup::ListActions:
        return {c.importButton, c.exportListButton, c.addButton, c.deleteButton, c.clearButton, c.loginButton};
    case ActionGroup::AddressBox:
        return {c.addressBox};
    case ActionGroup::ExportActions:
        return {c.exportButton, c.csvLocationButton};
    }
    return {};
}

void WindowObserver::SetGroupEnabled(ActionGroup group, bool enabled)
{
    Post([group, enabled](MainWindow &window) {
        for (QWidget *control : GroupControls(window.Controls(), group))
            control->setEnabled(enabled);
    });
}

void WindowObserver::SetOutputPath(const QString &path)
{
    Post([path](MainWindow &window) { window.OfferDefaultOutputPath(path); });
}

void WindowObserver::SetSearchInputs(const ShopSearchInputs &inputs)
{
    Post([inputs](MainWindow &window) {
        const MainWindowControls &c = window.Controls();
        c.searchShopKeyBox->setText(inputs.ShopKey);
        c.searchCategoryBox->setText(inputs.CategoryId);
        c.searchRangeLowBox->setText(inputs.RangeLow);
        c.searchRangeHighBox->setText(inputs.RangeHigh);
        c.searchKeywordBox->setText(inputs.Keyword);
    });
}

void WindowObserver::SetOwnShopButtonsEnabled(bool enabled)
{
    Post([enabled](MainWindow &window) {
        window.Controls().ownShopQueryButton->setEnabled(enabled);
        window.Controls().chooseCategoriesButton->setEnabled(enabled);
        if (enabled)
            window.MarkOwnShopQueried();
    });
}

void WindowObserver::SetOwnShopQueryEnabled(bool enabled)
{
    Post([enabled](MainWindow &window) { window.Controls().ownShopQueryButton->setEnabled(enabled); });
}

void WindowObserver::ClearOwnShopCategories()
{
    Post([](MainWindow &window) {
        window.Controls().ownCategoryList->clear();
        window.Controls().ownCategoryIdList->clear();
    });
}

void WindowObserver::OwnShopCategoryAdded(const QString &entry, const QString &id)
{
    Post([entry, id](MainWindow &window) {
        window.Controls().ownCategoryList->addItem(entry);
        window.Controls().ownCategoryIdList->addItem(id);
    });
}

void WindowObserver::SetOwnShopLocation(const QString &text)
{
    Post([text](MainWindow &window) { window.Controls().locationBox->setText(text); });
}

void WindowObserver::FocusOwnShopBox()
{
    Post([](MainWindow &window) { window.Controls().ownShopBox->setFocus(); });
}

void WindowObserver::FocusAddressBox()
{
    Post([](MainWindow &window) { window.Controls().addressBox->setFocus(); });
}

void WindowObserver::SelectEntry(qsizetype index)
{
    Post([index](MainWindow &window) {
        QListWidget *list = window.Controls().itemList;
        if (QListWidgetItem *item = list->item(int(index))) {
            item->setSelected(true);
            list->scrollToItem(item);
        }
    });
}

void WindowObserver::SetAllEntriesSelected(bool selected)
{
    Post([selected](MainWindow &window) {
        QListWidget *list = window.Controls().itemList;
        if (selected)
            list->selectAll();
        else
            list->clearSelection();
    });
}

void WindowObserver::FocusOutputPath()
{
    Post([](MainWindow &window) { window.Controls().outputPathBox->setFocus(); });
}

void WindowObserver::SetExportButtonEnabled(bool enabled)
{
    Post([enabled](MainWindow &window) { window.Controls().exportButton->setEnabled(enabled); });
}

QList<QWidget *> WindowObserver::ExportRunControls(const MainWindowControls &c)
{
    return {
        // Every button.
        c.importButton, c.exportListButton, c.watermarkButton, c.replacementButton, c.ownShopQueryButton,
        c.addButton, c.deleteButton, c.exitButton, c.clearButton, c.exportButton, c.chooseCategoriesButton,
        c.csvLocationButton, c.loginButton,
        // The options the user can see, and the layout.
        c.priceAdjustCheck, c.stockAdjustCheck, c.onlyMarketPicturesCheck, c.watermarkCheck, c.replaceCheck,
        c.noDescriptionPicturesCheck, c.removeItemLinksCheck, c.sellingPointsCheck, c.promoPriceCheck,
        c.mainPicture600Check, c.layout4xOption, c.auctionOption, c.layout5xOption,
        // The price and stock boxes.
        c.priceRatioBox, c.priceDecimalsBox, c.stockBox,
    };
}

void WindowObserver::SetExportRunControlsEnabled(bool enabled)
{
    Post([enabled](MainWindow &window) {
        const MainWindowControls &c = window.Controls();
        for (QWidget *control : ExportRunControls(c)) {
            // The own-shop query's button waits for that query to allow it.
            if (enabled && control == c.chooseCategoriesButton && !window.OwnShopQueried())
                continue;
            control->setEnabled(enabled);
        }
    });
}

} // namespace velmora
