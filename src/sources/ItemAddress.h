#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

// The item number of an item address: the value of the first "id=" up to
// the next "&", else the name after the first "/item/" up to the next ".";
// "0" when the address has neither or no "ttp" at all. Not checked for
// digits: callers check where they need to.
QString ItemNumberFromAddress(const QString &address);

enum class PrefixMode { Host, Folder };

// The start of an address: its scheme ("http://" when the address holds it,
// else "https://") and, in host mode, the host; in folder mode every path
// segment but the last as well. Empty when the address holds neither scheme.
QString AddressPrefix(const QString &address, PrefixMode mode);

// One value out of an address: what follows the first start marker, up to
// the first end marker after it (or the end). A "#" fragment is cut off
// first. Empty for a blank text or a missing start marker.
QString QueryValue(const QString &text, const QString &startMarker, const QString &endMarker);

// A page base ("scheme://host[:port]/") without its scheme and trailing
// slashes: "host[:port]".
QString BaseHost(const QString &pageBase);

// The scheme and host of an entered shop address the way the shop actions
// form them: "http://" when the address holds it, else "https://"; every
// occurrence of that scheme removed, the rest cut before its first "/".
QString ShopSchemeAndHost(const QString &address);

// An item's page under a page base (MarketItemPage, MallItemPage):
// "/item.htm?id=" and the trimmed item number after the base.
QString ItemPageAddress(const QString &pageBase, const QString &itemNumber);

// Address list files hold one item page address per line, GBK with CR LF:
// these are the lines as such a file's bytes.
QByteArray AddressFileBytes(const QStringList &lines);
// Writes the lines whole under a temporary name, then renames; false when
// the file could not be written (the old file, if any, stays).
bool WriteAddressFile(const QString &path, const QStringList &lines);

} // namespace velmora
