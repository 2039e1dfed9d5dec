#pragma once

#include <QString>
#include <QtGlobal>

namespace velmora {
struct ShopSearchInputs;
}

namespace velmora {

// The groups of main-window controls that a long action disables for its
// duration and enables again at its end.
enum class ActionGroup {
    // Import, export list, add, delete, clear and login (Command2, Command3,
    // Command7, Command9, Command11, Command15).
    ListActions,
    // The address box (Text2): the add action disables it, the import
    // leaves it usable.
    AddressBox,
    // The export run and the output file location (Command12, Command14),
    // disabled at start-up until the first add or import has finished.
    ExportActions,
};

// What a long action shows in the main window while it runs. The GUI
// forwards the calls to its own thread; the CLI prints what matters; the
// defaults do nothing.
class ActionObserver
{
public:
    virtual ~ActionObserver() = default;
    // The notice panel "正在启动中，请稍候..." shown while credentials are probed.
    virtual void SetNoticeVisible(bool) {}
    // The progress label (Label6).
    virtual void SetProgressText(const QString &) {}
    // How far an export or a crawl has got: done of total steps (items,
    // list pages), for the progress bar beside the label.
    virtual void SetProgress(qint64 /*done*/, qint64 /*total*/) {}
    // An entry appended to the item list (List1).
    virtual void EntryAdded(const QString &) {}
    // The count label (Label8), e.g. "宝贝数:3".
    virtual void SetCountText(const QString &) {}
    virtual void SetGroupEnabled(ActionGroup, bool) {}
    // The output file box of the export options (Text1).
    virtual void SetOutputPath(const QString &) {}
    // The shop key and filter values that the crawl prepared for the shop
    // search (the hidden boxes Text25 to Text29).
    virtual void SetSearchInputs(const ShopSearchInputs &) {}
    // The own-shop query: its buttons (Command6, Command13), the category
    // list (List2) with its hidden id list (List3), the location box (Text12)
    // and the focus back in the own-shop box (Text8) after a wrong address.
    virtual void SetOwnShopButtonsEnabled(bool) {}
    // The query's own button alone, as a query that found no category
    // leaves it: the category choice stays as it was.
    virtual void SetOwnShopQueryEnabled(bool) {}
    virtual void ClearOwnShopCategories() {}
    virtual void OwnShopCategoryAdded(const QString &, const QString &) {}
    virtual void SetOwnShopLocation(const QString &) {}
    virtual void FocusOwnShopBox() {}
    // The focus goes back to the address box after a wrong address.
    virtual void FocusAddressBox() {}
    // The export run selects each entry as it comes to it; earlier ones stay
    // selected.
    virtual void SelectEntry(qsizetype) {}
    // "导出网址" clears the list's selection as it starts and selects every
    // entry when it ends.
    virtual void SetAllEntriesSelected(bool) {}
    // The focus goes to the output file box after a wrong file name.
    virtual void FocusOutputPath() {}
    // The export button alone (Command12), before the run knows it will go.
    virtual void SetExportButtonEnabled(bool) {}
    // Every control the export run holds still while it works: the action
    // buttons, the export options and their boxes. Enabling them again leaves
    // the own-shop query's button (Command13) off until that query allows it.
    virtual void SetExportRunControlsEnabled(bool) {}
};

} // namespace velmora
