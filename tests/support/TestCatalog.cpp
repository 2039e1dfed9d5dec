/*
 * Builds catalogs for marketsim tests: a plain item with fixed shop, price, location, category,
 * picture and stock, and a writer that appends such items after the demo catalog's own and saves
 * the whole as catalog.json.
 */
#include "TestCatalog.h"

#include "TestFiles.h"

#include <QDir>
#include <QJsonDocument>

QJsonObject PlainCatalogItem(const QString &id, const QString &title, const QString &description)
{
    // Only id, title and description come from the caller.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("shop"), QStringLiteral("4180553927")},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("price"), QStringLiteral("19.00")},
                       {QStringLiteral("location"), QJsonObject{{QStringLiteral("province"), QStringLiteral("江苏")},
                                                                {QStringLiteral("city"), QStringLiteral("南通")}}},
                       {QStringLiteral("cid"), QStringLiteral("50008800")},
                       {QStringLiteral("shopCategories"), QJsonArray{QStringLiteral("1418055302")}},
                       {QStringLiteral("pictures"), QJsonArray{QStringLiteral("i701356284501_1.jpg")}},
                       {QStringLiteral("stock"), 5},
                       {QStringLiteral("description"), description}};
}

QString WriteDemoCatalogWith(const QString &folder, const QJsonArray &moreItems)
{
    const QByteArray demo = ReadBytesOrEmpty(QStringLiteral(VELMORA_SOURCE_DIR "/tools/marketsim/demo/catalog.json"));
    QJsonObject catalog = QJsonDocument::fromJson(demo).object();
    QJsonArray items = catalog.value(QStringLiteral("items")).toArray();
    // An unreadable or malformed demo file leaves items empty, so no catalog of only the test's
    // items is written.
    if (items.isEmpty())
        return QString(); // the demo catalog is not where it belongs
    for (const QJsonValue &item : moreItems)
        items.append(item);
    catalog.insert(QStringLiteral("items"), items);
    const QString path = QDir(folder).filePath(QStringLiteral("catalog.json"));
    // A failed open or short write also yields an empty path.
    return WriteBytes(path, QJsonDocument(catalog).toJson()) ? path : QString();
}
