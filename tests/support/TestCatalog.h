#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Catalogs for marketsim beyond its demo: the demo's items and some of the
// test's own.

// A towel of the demo's household shop (4180553927, category 50008800) at
// 19.00 from 南通, five in stock, one main picture (the demo bedding's first)
// and no properties: an item whose description is what the test is about.
QJsonObject PlainCatalogItem(const QString &id, const QString &title, const QString &description);

// Writes folder/catalog.json: the demo catalog with these items after its
// own. Returns its path, or an empty string when it could not be written.
QString WriteDemoCatalogWith(const QString &folder, const QJsonArray &moreItems);
