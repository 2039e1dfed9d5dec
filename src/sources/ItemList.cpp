/*
 * Builds and reads the entries of the item list. SeenNumbers joins every entry's item number
 * between commas, and SeenContains then looks for a number with a comma on each side, so "12" does
 * not match inside ",123,".
 */
#include "sources/ItemList.h"

#include "core/TextHelpers.h"

#include <QDir>

#include <algorithm>

namespace velmora {

namespace {
const QString kEntryPrefix = QStringLiteral("网址ID:");
const QChar kEntrySeparator(0xFF1A); // full-width colon
} // namespace

QString ItemList::MakeEntry(const QString &itemNumber, const QString &title)
{
    // The item number is trimmed; the title goes in as given.
    return kEntryPrefix + TrimSpaces(itemNumber) + kEntrySeparator + title;
}

QString ItemList::CountText(qsizetype count)
{
    return QStringLiteral("宝贝数:") + QString::number(count);
}

void ItemList::RemoveAt(QList<qsizetype> indices)
{
    // From the last index down, so that earlier indices stay valid.
    std::sort(indices.begin(), indices.end());
    // Duplicates are dropped after sorting so that one index is not removed twice, which would
    // take out its neighbour as well.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (auto it = indices.crbegin(); it != indices.crend(); ++it) {
        if (*it >= 0 && *it < m_entries.size())
            m_entries.removeAt(*it);
    }
}

QString ItemList::SeenNumbers() const
{
    // The leading comma puts the first number between commas too; an empty list gives ",".
    QString seen = QStringLiteral(",");
    for (const QString &entry : m_entries)
        seen += EntryItemNumber(entry) + QLatin1Char(',');
    return seen;
}

QString EntryItemNumber(const QString &entry)
{
    // The ASCII colon of the prefix comes before the number, and the full-width separator comes
    // after it.
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    const qsizetype separator = entry.indexOf(kEntrySeparator);
    if (colon < 0 || separator < 0 || separator < colon)
        return QString();
    return TrimSpaces(entry.mid(colon + 1, separator - colon - 1));
}

bool SeenContains(const QString &seenNumbers, const QString &itemNumber)
{
    // Example: ",12,345," contains ",345," but not ",34,".
    return seenNumbers.contains(QLatin1Char(',') + itemNumber + QLatin1Char(','));
}

QString DefaultCsvPath(const QString &appFolder, const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    QString path = appFolder;
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QDir::separator();
    // No zero padding: each part is written with only the digits it needs.
    path += QString::number(date.year()) + QString::number(date.month())
          + QString::number(date.day()) + QString::number(time.hour())
          + QString::number(time.minute()) + QStringLiteral(".csv");
    return path;
}

} // namespace velmora
