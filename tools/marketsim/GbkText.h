#pragma once

#include <QByteArray>
#include <QString>

// The marketplace and our rules server speak GBK. Rule pages are kept as
// UTF-8 in the repository so they can be edited anywhere; they are turned
// into GBK on the way out.
namespace GbkText {

QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);

// Whether GBK has the character.
bool canEncode(char32_t codePoint);
// Text for HTML in a GBK page: escaped, and characters that GBK lacks as
// decimal references, the way browsers sent them to the marketplace.
QString htmlEscaped(const QString &text);
// The same with every occurrence of `word` (left to right, not
// overlapping) wrapped in openTag ... closeTag.
QString htmlEscapedMarked(const QString &text, const QString &word, const QString &openTag, const QString &closeTag);

bool isValidUtf8(const QByteArray &bytes);
bool isAscii(const QByteArray &bytes);

// Bytes of a text file as the rules server sends them: valid UTF-8 with
// anything beyond ASCII is re-encoded as GBK (a byte-order mark is dropped);
// anything else, GBK already or plain ASCII, goes out unchanged.
QByteArray toWire(const QByteArray &fileBytes);

// Whether a file of that name is a text page that travels as GBK.
bool isTextFile(const QString &fileName);

} // namespace GbkText
