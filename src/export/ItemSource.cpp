/*
 * Turns a list position into an ItemEntry: its item number, and as title the cleaned text after
 * the entry's first full-width colon, else empty.
 */
#include "export/ItemSource.h"

#include "core/TextHelpers.h"
#include "sources/ItemList.h"

namespace velmora {

ItemEntry ItemEntryAt(const ItemList &list, int position)
{
    const QString entry = list.At(position);
    const qsizetype titleAt = entry.indexOf(QStringLiteral("："));
    return ItemEntry{position, EntryItemNumber(entry), titleAt >= 0 ? CleanField(entry.mid(titleAt + 1)) : QString()};
}

} // namespace velmora
