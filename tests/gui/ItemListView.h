#pragma once

#include "NamedControl.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QStringList>

// The item list as the seller sees it: List1 and the rows of the model it
// shows.
inline QListView *ItemListView(const QWidget &window)
{
    return Control<QListView>(window, QStringLiteral("List1"));
}

inline int ListRows(const QListView *list)
{
    return list->model()->rowCount();
}

inline QStringList ListRowTexts(const QListView *list)
{
    QStringList texts;
    for (int row = 0; row < ListRows(list); ++row)
        texts << list->model()->index(row, 0).data().toString();
    return texts;
}

// Marks a row as a click with Ctrl held would, the others staying as they are.
inline void SelectListRow(QListView *list, int row)
{
    list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
}

inline bool ListRowSelected(const QListView *list, int row)
{
    return list->selectionModel()->isSelected(list->model()->index(row, 0));
}
