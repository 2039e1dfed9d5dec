#pragma once

#include "export/ItemRecord.h"

#include <QString>
#include <QStringList>

namespace velmora {

// The upload file of the marketplace's desktop listing tool, in its 4.x and
// 5.x layouts (the 5.x one also serves the wholesale site). These build the
// texts only; UploadFile puts them into the file as UTF-16LE.
enum class ShopAssistantLayout { V4, V5 };

// The 46 column titles of the 4.x layout, in record column order.
const QStringList &ShopAssistant4Titles();
// The 58 field keys and titles of the 5.x layout.
const QStringList &ShopAssistant5Keys();
const QStringList &ShopAssistant5Titles();

// 4.x: one line of Tab-separated titles without a line end. 5.x: "version
// 1.00", the keys and the titles, each line ended by LF.
QString ShopAssistantHeader(ShopAssistantLayout layout);

// A column holding "," goes inside double quotes, unchanged otherwise (inner
// quotes are not doubled here); every other column is written as it is.
QString QuoteShopAssistantColumn(const QString &column);

// The description column: the description inside double quotes, its own
// double quotes doubled, as both layouts want it.
QString ShopAssistantDescriptionColumn(const QString &description);

// The account-name column of the 5.x layout from the own shop box: empty
// while the box still shows its "输入" prompt, else the cleaned box text.
QString ShopAssistantAccountName(const QString &ownShopBox);

// The 58 values of a 5.x row, unquoted, in layout order.
QStringList ShopAssistant5Values(const ItemRecord &record, const QString &ownShopBox);

// 4.x row: CR, then every record column (the title with one leading space)
// followed by a Tab. 5.x row: the 58 values joined by Tab, ended by LF.
QString ShopAssistant4Row(const ItemRecord &record);
QString ShopAssistant5Row(const ItemRecord &record, const QString &ownShopBox);

} // namespace velmora
