/*
 * Text helpers for item and shop addresses: they read an item number or a query value out of an
 * address, cut an address down to its scheme and host or folder, and build item page addresses
 * under a page base. Address lists are written as GBK lines ending in CR LF through QSaveFile.
 */
#include "sources/ItemAddress.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"

#include <QSaveFile>

namespace velmora {

namespace {

// The text after the first start marker up to the first end marker after it,
// or to the end of the text.
QString ValueAfter(const QString &text, qsizetype markerAt, qsizetype markerSize, QChar end)
{
    const qsizetype from = markerAt + markerSize;
    // The end marker is searched from just after the start marker, so an earlier end character
    // does not count.
    const qsizetype stop = text.indexOf(end, from);
    return stop < 0 ? text.mid(from) : text.mid(from, stop - from);
}

} // namespace

QString ItemNumberFromAddress(const QString &address)
{
    // "ttp" matches both "http" and "https", anywhere in the text.
    if (!address.contains(QLatin1String("ttp")))
        return QStringLiteral("0");
    if (const qsizetype at = address.indexOf(QLatin1String("id=")); at >= 0)
        return ValueAfter(address, at, 3, QLatin1Char('&'));
    if (const qsizetype at = address.indexOf(QLatin1String("/item/")); at >= 0)
        return ValueAfter(address, at, 6, QLatin1Char('.'));
    return QStringLiteral("0");
}

QString AddressPrefix(const QString &address, PrefixMode mode)
{
    QString scheme;
    if (address.contains(QLatin1String("http://")))
        scheme = QStringLiteral("http://");
    else if (address.contains(QLatin1String("https://")))
        scheme = QStringLiteral("https://");
    else
        return QString();
    const QString rest = address.mid(address.indexOf(scheme) + scheme.size());
    const qsizetype cut = mode == PrefixMode::Host ? rest.indexOf(QLatin1Char('/'))
                                                   : rest.lastIndexOf(QLatin1Char('/'));
    return scheme + (cut < 0 ? rest : rest.left(cut));
}

QString QueryValue(const QString &text, const QString &startMarker, const QString &endMarker)
{
    if (IsBlank(text))
        return QString();
    QStringView rest(text);
    // The cut is made at the last "#", so a "#" inside the query survives as long as a later one
    // exists.
    if (const qsizetype hash = rest.lastIndexOf(QLatin1Char('#')); hash >= 0)
        rest = rest.left(hash);
    const qsizetype start = FindMarker(rest, startMarker);
    if (start < 0)
        return QString();
    rest = rest.mid(start + startMarker.size());
    const qsizetype end = FindMarker(rest, endMarker);
    return (end < 0 ? rest : rest.left(end)).toString();
}

QString ItemPageAddress(const QString &pageBase, const QString &itemNumber)
{
    QString base = pageBase;
    // All trailing slashes go, so exactly one slash comes before "item.htm".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/item.htm?id=") + TrimSpaces(itemNumber);
}

QString BaseHost(const QString &pageBase)
{
    QString host = pageBase;
    const qsizetype scheme = host.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        host = host.mid(scheme + 3);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

QString ShopSchemeAndHost(const QString &address)
{
    const QString scheme = address.contains(QLatin1String("http://")) ? QStringLiteral("http://")
                                                                       : QStringLiteral("https://");
    QString host = address;
    // Every occurrence of the scheme is removed, not only the leading one.
    host.remove(scheme);
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        host.truncate(slash);
    return scheme + host;
}

QByteArray AddressFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += TextToGbk(line) + QByteArrayLiteral("\r\n");
    return bytes;
}

bool WriteAddressFile(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    // QSaveFile writes under a temporary name and renames only in commit; a failed write makes
    // commit return false.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(AddressFileBytes(lines));
    return file.commit();
}

} // namespace velmora
