#include "GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace GbkText {

QByteArray encode(const QString &text)
{
    QStringEncoder encoder("GBK");
    Q_ASSERT_X(encoder.isValid(), "GbkText", "this Qt build lacks the GBK codec");
    return encoder.encode(text);
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless, so a character cut off at the end counts as an error
    // instead of being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

QByteArray toWire(const QByteArray &fileBytes)
{
    if (isAscii(fileBytes) || !isValidUtf8(fileBytes))
        return fileBytes;
    // The default decoder flags drop a leading byte-order mark.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return encode(decoder.decode(fileBytes));
}

bool isTextFile(const QString &fileName)
{
    static const char *const extensions[] = {".htm", ".html", ".txt", ".asp", ".js", ".css"};
    for (const char *ext : extensions) {
        if (fileName.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace GbkText
