#pragma once

#include <QByteArray>
#include <QString>

// Code page 936, in which the marketplace's pages, the rule pages and the
// settings files of Chinese Windows installations are written.
namespace velmora {

QString GbkToText(const QByteArray &bytes);
QByteArray TextToGbk(const QString &text);

} // namespace velmora
