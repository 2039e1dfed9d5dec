#pragma once

#include <QByteArray>
#include <QString>

// The marketplace and our rules server speak GBK. Rule pages are kept as
// UTF-8 in the repository so they can be edited anywhere; they are turned
// into GBK on the way out.
namespace GbkText {

QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);

bool isValidUtf8(const QByteArray &bytes);
bool isAscii(const QByteArray &bytes);

// Bytes of a text file as the rules server sends them: valid UTF-8 with
// anything beyond ASCII is re-encoded as GBK (a byte-order mark is dropped);
// anything else, GBK already or plain ASCII, goes out unchanged.
QByteArray toWire(const QByteArray &fileBytes);

// Whether a file of that name is a text page that travels as GBK.
bool isTextFile(const QString &fileName);

} // namespace GbkText
