#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

// The collected items in the order they were added, one entry per item:
// "网址ID:" + item number + "：" + title. The number is read back between the
// first ASCII ":" and the first full-width "：", so the title may hold
// either colon. Not kept when the program ends.
class ItemList
{
public:
    static QString MakeEntry(const QString &itemNumber, const QString &title);
    // "宝贝数:" + count.
    static QString CountText(qsizetype count);

    const QStringList &Entries() const { return m_entries; }
    qsizetype Count() const { return m_entries.size(); }
    QString At(qsizetype index) const { return m_entries.value(index); }

    void Append(const QString &entry) { m_entries.append(entry); }
    // Removes the entries at the given indices; indices outside the list are
    // passed over.
    void RemoveAt(QList<qsizetype> indices);
    void Clear() { m_entries.clear(); }

    // "," then every listed item number followed by ",".
    QString SeenNumbers() const;

private:
    QStringList m_entries;
};

// The item number of an entry: between the first ":" and the first "：",
// trimmed; empty when either is missing or they come in the other order.
QString EntryItemNumber(const QString &entry);

// Whether "," + number + "," occurs in a SeenNumbers text.
bool SeenContains(const QString &seenNumbers, const QString &itemNumber);

// The default upload file: appFolder, a separator, then year, month, day,
// hour and minute as plain decimals one after another, then ".csv";
// 2013-05-07 09:03 gives "20135793.csv". A folder that already ends with a
// separator (a root) gets none added.
QString DefaultCsvPath(const QString &appFolder, const QDateTime &now);

} // namespace velmora
