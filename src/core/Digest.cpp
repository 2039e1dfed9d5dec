/*
 * Builds the byte form that digests are taken over, with each plus read as a space, and hashes it
 * with MD5.
 */
#include "core/Digest.h"

#include "core/Utf8Units.h"

#include <QCryptographicHash>

namespace velmora {

QByteArray Utf8Bytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 3);
    for (QChar c : text) {
        if (c == QLatin1Char('+'))
            out.append(' ');
        else
            ForEachUtf8Byte(c.unicode(), [&out](unsigned char b) { out.append(char(b)); });
    }
    return out;
}

QString Md5Hex(const QString &text)
{
    const QByteArray digest = QCryptographicHash::hash(Utf8Bytes(text), QCryptographicHash::Md5);
    // toHex writes lower-case digits, so toUpper gives the 32 upper-case ones.
    return QString::fromLatin1(digest.toHex()).toUpper();
}

} // namespace velmora
