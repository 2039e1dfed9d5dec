#pragma once

#include "sources/ItemList.h"

#include <QAbstractListModel>

namespace velmora {

// The item list that the seller sees and changes, one row an entry: the
// window's list shows it and velmora-cli keeps its list in it. It changes
// on the thread it lives on only; an action on the worker works on a copy
// of the entries and posts each entry it adds.
class ItemListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ItemListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    const ItemList &List() const { return m_list; }
    qsizetype Count() const { return m_list.Count(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The entry's text for display; nothing else.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void Append(const QString &entry);
    // Removes the entries at the given rows; rows outside the list and rows
    // named twice are passed over.
    void RemoveRows(QList<qsizetype> rows);
    void Clear();
    // The list holds these entries and no others.
    void Reset(const QStringList &entries);

private:
    ItemList m_list;
};

} // namespace velmora
