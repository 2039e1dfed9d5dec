/*
 * Converts text between Unicode and GBK with Qt's codecs and prepares text for GBK HTML pages.
 * htmlEscaped() and htmlEscapedMarked() escape text and turn each character GBK lacks into a
 * decimal reference. toWire() re-encodes UTF-8 files as GBK for sending.
 */
#include "GbkText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace GbkText {

QByteArray encode(const QString &text)
{
    QStringEncoder encoder("GBK");
    // Release builds skip this check.
    Q_ASSERT_X(encoder.isValid(), "GbkText", "this Qt build lacks the GBK codec");
    return encoder.encode(text);
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

bool canEncode(char32_t codePoint)
{
    // ASCII counts as encodable without building an encoder; every other code point builds a new
    // encoder and test-encodes it.
    if (codePoint < 0x80)
        return true;
    QStringEncoder encoder("GBK");
    const char32_t units[] = {codePoint};
    const QByteArray bytes = encoder.encode(QString::fromUcs4(units, 1));
    return !encoder.hasError() && !bytes.isEmpty();
}

QString htmlEscaped(const QString &text)
{
    // Escaping comes first, so the &, < and > it adds are ASCII and pass through unchanged, and
    // only original characters can become references. One that GBK lacks, say code point 128512,
    // becomes &#128512;.
    const QString escaped = text.toHtmlEscaped();
    QString out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        // A lone surrogate is tested as its own code unit.
        const bool pair = c.isHighSurrogate() && i + 1 < escaped.size() && escaped.at(i + 1).isLowSurrogate();
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(c, escaped.at(i + 1)) : char32_t(c.unicode());
        if (canEncode(codePoint))
            out += QStringView(escaped).mid(i, pair ? 2 : 1);
        else
            out += QStringLiteral("&#") + QString::number(codePoint) + QLatin1Char(';');
        i += pair ? 1 : 0;
    }
    return out;
}

QString htmlEscapedMarked(const QString &text, const QString &word, const QString &openTag, const QString &closeTag)
{
    if (word.isEmpty())
        return htmlEscaped(text);
    // Split the plain text, so a word never matches inside an escape.
    QString out;
    qsizetype from = 0;
    // From moves past each match, so matches never overlap: text abab with word b gives a, a
    // marked b, a, a marked b, then an empty tail.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, from)) {
        out += htmlEscaped(text.mid(from, at - from)) + openTag + htmlEscaped(word) + closeTag;
        from = at + word.size();
    }
    return out + htmlEscaped(text.mid(from));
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
    // Pure ASCII is the same in both encodings, and bytes that are not valid UTF-8 are taken to be
    // GBK already.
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
