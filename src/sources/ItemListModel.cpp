/*
 * A Qt list model over one ItemList. Each change is wrapped in the matching begin and end calls,
 * so attached views update row by row, or as a whole on Reset.
 */
#include "sources/ItemListModel.h"

#include <algorithm>

namespace velmora {

int ItemListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_list.Count());
}

QVariant ItemListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex turns away invalid indices and indices with a parent.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return m_list.At(index.row());
}

void ItemListModel::Append(const QString &entry)
{
    // The new entry always becomes the last row.
    const int row = int(m_list.Count());
    beginInsertRows(QModelIndex(), row, row);
    m_list.Append(entry);
    endInsertRows();
}

void ItemListModel::RemoveRows(QList<qsizetype> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the last row up, so that the rows still to go keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const qsizetype row = *it;
        if (row < 0 || row >= m_list.Count())
            continue;
        // Each row gets its own begin and end pair, from the highest row down, so the rows
        // reported match the list at each step.
        beginRemoveRows(QModelIndex(), int(row), int(row));
        m_list.RemoveAt({row});
        endRemoveRows();
    }
}

void ItemListModel::Clear()
{
    // Clearing is a reset to no entries, one reset signal rather than a removal per row.
    Reset({});
}

void ItemListModel::Reset(const QStringList &entries)
{
    beginResetModel();
    m_list.Clear();
    for (const QString &entry : entries)
        m_list.Append(entry);
    endResetModel();
}

} // namespace velmora
