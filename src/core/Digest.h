#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// UTF-8 bytes of the text, one UTF-16 code unit at a time (surrogate halves
// become three bytes each); "+" becomes a space byte. This is the byte form
// that picture names and API signatures are computed over.
QByteArray Utf8Bytes(const QString &text);

// MD5 of Utf8Bytes(text) as 32 upper-case hexadecimal digits.
QString Md5Hex(const QString &text);

} // namespace velmora
