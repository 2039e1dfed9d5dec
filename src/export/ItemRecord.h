#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// One item's data while the export works on it: text columns in the column
// order of the shop-assistant 4.x layout, plus the side values that some
// columns or layouts need. Everything starts empty for every item.
struct ItemRecord
{
    // Columns of a complete API answer; page mode carries five more, empty.
    static constexpr int kColumnCount = 46;
    static constexpr int kPageModeColumnCount = 51;

    // Column 0 holds the title as it is; the 4.x layout puts its leading
    // space in front when it writes the row, so the record serves both.
    QStringList columns;

    QString itemNumber;
    QString title;
    QString folderTitle;
    QString subStock;     // "0" when the API gives nothing, always "0" in page mode
    QString itemSize;     // "bulk:0.000000" in page mode
    QString itemWeight;   // "0" in page mode
    QString foodSafety;   // the food-safety text of the 5.x layout
    QString sellingPoint; // the item's selling point when asked for, else empty

    // Column n, or the empty text when the record is shorter: an incomplete
    // API answer leaves the missing columns empty rather than failing the row.
    QString Column(int n) const { return n >= 0 && n < columns.size() ? columns.at(n) : QString(); }
};

} // namespace velmora
