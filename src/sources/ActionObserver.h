#pragma once

#include <QString>
#include <QtGlobal>

namespace velmora {
struct ShopSearchInputs;
}

namespace velmora {

// The long actions that hold the seller's other actions still while they
// run and give them back at their end.
enum class LongAction {
    // Adding an address (one item, a shop crawl or the shop search): no
    // other list action, no export, and no new address meanwhile.
    Add,
    // Importing address lists: no other list action and no export; a new
    // address may be typed meanwhile.
    Import,
    // The export run: every action and the export options stay as they are.
    Export,
    // The own-shop query: a second query and the category choice wait.
    OwnShopQuery,
};

// What happens during a long action, told as it happens. The window shows it
// (on its own thread), velmora-cli prints what matters; the defaults do
// nothing.
class ActionObserver
{
public:
    virtual ~ActionObserver() = default;

    // The credentials are being tried ("正在启动中，请稍候..."), and then done.
    virtual void CredentialsCheckStarted() {}
    virtual void CredentialsCheckEnded() {}

    // The progress text, e.g. "正在采集网址...".
    virtual void StatusReported(const QString & /*text*/) {}
    // A host asked to slow down: nothing goes to it for so many seconds.
    virtual void HostAskedToSlowDown(const QString & /*host*/, int /*seconds*/) {}
    // How far an export or a crawl has got: done of total steps (items,
    // list pages).
    virtual void ProgressReported(qint64 /*done*/, qint64 /*total*/) {}

    // An entry joined the item list.
    virtual void EntryAdded(const QString & /*entry*/) {}
    // The number of items the action counts so far ("宝贝数:"): the whole
    // list's, or for a shop crawl the crawl's own.
    virtual void ItemCountReported(qsizetype /*count*/) {}

    virtual void ControlsHeld(LongAction) {}
    virtual void ControlsReleased(LongAction) {}

    // The item address was refused: the seller is to correct it.
    virtual void ItemAddressRejected() {}
    // The upload file the next export writes, as an add or import proposes it.
    virtual void UploadFileProposed(const QString & /*path*/) {}
    // The shop key and filters a crawl prepared for the shop search.
    virtual void SearchInputsPrepared(const ShopSearchInputs &) {}

    // The own-shop query: the address was refused, the categories found so
    // far are dropped, a category (its name and number) was found, the
    // shop's location was found, or no category was found at all (the query
    // can be asked again, the categories chosen earlier stay).
    virtual void OwnShopAddressRejected() {}
    virtual void OwnShopCategoriesCleared() {}
    virtual void OwnShopCategoryFound(const QString & /*entry*/, const QString & /*id*/) {}
    virtual void OwnShopLocationFound(const QString & /*location*/) {}
    virtual void OwnShopCategoriesNotFound() {}

    // An export or the address list export has come to the list entry at
    // this position.
    virtual void ItemStarted(qsizetype /*position*/) {}
    // "导出网址" begins with no entry marked and ends with all of them marked.
    virtual void AddressListExportStarted() {}
    virtual void AddressListExportEnded() {}

    // The export checks whether it can go; it may then be refused, with the
    // upload file's name at fault or not.
    virtual void ExportPreparing() {}
    virtual void UploadFileRejected() {}
    virtual void ExportRefused() {}
};

} // namespace velmora
