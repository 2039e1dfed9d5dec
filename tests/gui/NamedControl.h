#pragma once

#include <QString>
#include <QWidget>

// A control of a window by its form name: the tests check that the names
// the descriptions use are there, so they look them up as a person reading
// the description would.
template <typename T = QWidget>
T *Control(const QWidget &window, const QString &name)
{
    return window.findChild<T *>(name);
}
