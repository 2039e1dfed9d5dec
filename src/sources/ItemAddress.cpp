#include "sources/ItemAddress.h"

namespace velmora {

namespace {

// The text after the first start marker up to the first end marker after it,
// or to the end of the text.
QString ValueAfter(const QString &text, qsizetype markerAt, qsizetype markerSize, QChar end)
{
    const qsizetype from = markerAt + markerSize;
    const qsizetype stop = text.indexOf(end, from);
    return stop < 0 ? text.mid(from) : text.mid(from, stop - from);
}

} // namespace

QString ItemNumberFromAddress(const QString &address)
{
    if (!address.contains(QLatin1String("ttp")))
        return QStringLiteral("0");
    if (const qsizetype at = address.indexOf(QLatin1String("id=")); at >= 0)
        return ValueAfter(address, at, 3, QLatin1Char('&'));
    if (const qsizetype at = address.indexOf(QLatin1String("/item/")); at >= 0)
        return ValueAfter(address, at, 6, QLatin1Char('.'));
    return QStringLiteral("0");
}

} // namespace velmora
