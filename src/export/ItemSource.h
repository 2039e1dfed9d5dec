#pragma once

#include "export/ExportOptions.h"
#include "export/PictureLists.h"
#include "web/FetchResult.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

struct CredentialPair;
class ItemList;

// A list entry as the run knows it before its item is read.
struct ItemEntry
{
    int position = 0;
    QString itemNumber;
    QString listTitle; // the title the entry carries; empty when it has none
};

// The entry at a position of the list.
ItemEntry ItemEntryAt(const ItemList &list, int position);

// The item's SKUs.
struct ItemSkus
{
    QString skuList;         // the SKU column, before the size codes
    QString stockTotal = QStringLiteral("0");
    QString promotionalPrice = QStringLiteral("0");
    QString skuPropertyList; // item page: the SKUs' properties for the category step
};

// Food safety, the sub-stock, size and weight figures and the property
// aliases, as the route gives them.
struct ItemParticulars
{
    QString foodSafety;
    QString subStock;
    QString itemSize;
    QString itemWeight;
    QString aliases;
};

// What the column step of a route needs from the stages before it.
struct ColumnRequest
{
    QString skuPropertyList;
    QString aliases; // within their budget
};

// What a route gives the record's columns.
struct RouteColumns
{
    // The open platform's row answer starts the columns; the item page
    // starts them empty and gives the values below instead.
    bool fromOpenPlatform = false;
    QString rowAnswer;
    QString category;
    QString price;
    QString location;
    QString properties;
    QString inputIds;
    QString inputValues;
    // Item page: the category step's food-safety text, in place of the one
    // the particulars gave.
    std::optional<QString> foodSafety;
    QString aliases; // what the property aliases column is made from
};

// The first request of an item's reading that brought no answer, and why.
struct ReadingFailure
{
    FetchFailure failure = FetchFailure::None;
    int status = 0;
};

// One item's data, read stage by stage in the order the run asks for it;
// every call returns what it found, empty where it found nothing.
class ItemReading
{
public:
    virtual ~ItemReading() = default;
    // The item's own title, for an entry without one.
    virtual QString OwnTitle() = 0;
    // The open platform's location answer; the item page has none here
    // (its location is a column value).
    virtual QString LocationAnswer() = 0;
    virtual PictureLists Pictures(UploadLayout layout) = 0;
    virtual ItemSkus Skus(const ExportOptions &options) = 0;
    // The description as the route gives it, before any cleaning.
    virtual QString Description() = 0;
    virtual ItemParticulars FoodSafetySizeAndAliases(const PictureLists &lists) = 0;
    virtual RouteColumns Columns(const ColumnRequest &request) = 0;
    // The selling point, where the route has one.
    virtual std::optional<QString> SellingPoint() = 0;
    // The first of the item's requests that brought no answer; None while
    // every one did.
    virtual ReadingFailure FirstFailure() const { return {}; }
};

// Where a run takes its items' data from, chosen once for the whole run:
// the open platform (ApiItemSource) or the item pages (PageItemSource).
class ItemSource
{
public:
    virtual ~ItemSource() = default;

    // What the route needs before the run's first position.
    virtual void BeforeFirstPosition() = 0;
    // Whether the pair in force is drawn anew at every few positions.
    virtual bool RotatesPairs() const = 0;
    // Starts reading one item: its first requests go out.
    virtual std::unique_ptr<ItemReading> Open(const ItemEntry &entry, const ExportOptions &options) = 0;

    // Asks ahead for what reading a later item will ask first, under the
    // pair that will be in force for it.
    virtual void AskAhead(const ItemEntry &entry, const CredentialPair &pair) = 0;
    // Asks ahead for a later item's pictures once the answers that name
    // them have come; false while they have not.
    virtual bool AskPicturesAhead(const ItemEntry &entry, const CredentialPair &pair, UploadLayout layout) = 0;
    // The addresses a description will have downloaded, from the
    // description as the route gives it.
    using DescriptionDownloads = std::function<QStringList(const QString &description)>;
    // Asks ahead for a later item's description pictures once the answer
    // that names them has come; false while it has not. A route that cannot
    // tell them before the item's turn asks for nothing.
    virtual bool AskDescriptionPicturesAhead(const ItemEntry &, const CredentialPair &, const DescriptionDownloads &)
    {
        return true;
    }
};

} // namespace velmora
