/*
 * Converts between text and GBK bytes with Qt's codecs; when the build has no GBK codec, Latin-1
 * is used both ways.
 */
#include "core/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace velmora {

QString GbkToText(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray TextToGbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

} // namespace velmora
