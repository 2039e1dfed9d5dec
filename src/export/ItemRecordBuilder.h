#pragma once

#include "export/ExportOptions.h"
#include "export/ItemRecord.h"

#include <QString>

namespace velmora {

// The title as every column and file uses it: each "," becomes a space and
// each "·" goes.
QString ExportTitle(const QString &title);

// The title as a folder and file name: its first 58 characters without the
// characters a file system or the upload tool chokes on, and without spaces.
// A name of dots only (".", "..") would climb out of the picture folder and
// gets "_" in front.
QString FolderTitle(const QString &exportTitle);

// Whether a folder title, used as a name inside the picture folder, would
// lead out of it: ".", ".." or a name holding a separator. Every place that
// makes a folder or file from a folder title checks this first.
bool FolderTitleLeavesFolder(const QString &folderTitle);

// Columns 4 and 5 from the item page's location text: blank gives "广东" and
// "深圳"; "黑龙江" and "内蒙古" keep three characters, any other two; a
// location with nothing after the province repeats it as the city.
void SetPageLocation(ItemRecord &record, const QString &pageLocation);
// Columns 5 and 4 from the API's location answer ("<city>", "<state>"),
// each only when its closing tag comes after its opening one.
void SetApiLocation(ItemRecord &record, const QString &locationAnswer);
// The own location box overrides both when it holds "/".
void SetOwnLocation(ItemRecord &record, const QString &ownLocation);

// The price after the price adjustment: price x percent / 100 with the
// decimals box's digits, half away from zero, when the adjustment is on and
// both boxes hold numbers; a price that is no number stays as it is. With
// the price rules on, the band the price falls in prices it instead, and the
// percentage is left to the prices in no band.
QString AdjustedPrice(const QString &price, const ExportOptions &options);

// A number written as a plain decimal ("050" gives "50", "12.50" "12.5");
// the empty text when it is no number.
QString PlainNumber(const QString &text);

// What the record's column rules need besides the columns themselves.
struct RecordInputs
{
    bool apiMode = false;
    QString title;            // already through ExportTitle
    QString description;      // cleaned, pictures rewritten, tags removed
    QString pictureColumn;    // the picture codes
    QString skuList;          // after the size codes; API mode: quoted already
    QString propertyAliases;  // after the size codes
    // Page mode only.
    QString pageCategory;     // "cid" of the item page
    QString pagePrice;        // "spjg" of the item page
    QString promotionalPrice = QStringLiteral("0");
    QString stockTotal = QStringLiteral("0");
    QString pageLocation;     // "spdz" of the item page
    QString pageProperties;   // column 27
    QString pageInputIds;     // column 39
    QString pageInputValues;  // column 40
    // API mode only.
    QString locationAnswer;   // "location" after DecodeEntities
};

// Starts the columns: in API mode the answer of the row fields cut at Tab
// (an incomplete answer is padded with empty columns to 46, a longer one
// keeps its extra columns); in page mode 51 empty columns.
void StartColumns(ItemRecord &record, bool apiMode, const QString &rowAnswer);

// Applies every column rule in column order.
void ApplyColumnRules(ItemRecord &record, const RecordInputs &inputs, const ExportOptions &options);

} // namespace velmora
