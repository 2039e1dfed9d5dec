#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>

// One fuzz input cut into parts at the byte 0x1E (the ASCII record
// separator), so that a page, a rule page and a few options vary
// independently and seeds can be put together from real pages by hand:
// "page" 0x1E "rules" 0x1E "options".
//
// A part that begins with 0xFF (never part of UTF-8) is the rest of the part
// read as UTF-16LE code units, lone surrogates included; any other part is
// read as UTF-8. A missing part is empty.
namespace velmora::fuzz {

inline constexpr char kPartSeparator = '\x1e';

class FuzzInput
{
public:
    FuzzInput(const std::uint8_t *data, std::size_t size)
    {
        const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
        qsizetype start = 0;
        while (true) {
            const qsizetype end = all.indexOf(kPartSeparator, start);
            m_parts.append(all.mid(start, end < 0 ? -1 : end - start));
            if (end < 0)
                break;
            start = end + 1;
        }
    }

    qsizetype Count() const { return m_parts.size(); }
    QByteArray Bytes(qsizetype i) const { return i < m_parts.size() ? m_parts.at(i) : QByteArray(); }

    QString Text(qsizetype i) const
    {
        const QByteArray bytes = Bytes(i);
        if (bytes.startsWith('\xff')) {
            const qsizetype units = (bytes.size() - 1) / 2;
            QString text(units, Qt::Uninitialized);
            for (qsizetype u = 0; u < units; ++u)
                text[u] = QChar(char16_t(quint8(bytes[1 + 2 * u]) | (quint8(bytes[2 + 2 * u]) << 8)));
            return text;
        }
        return QString::fromUtf8(bytes);
    }

    // Bit n of a part read as a little-endian number (switches: options
    // boxes, which field to read); false past its end.
    bool Bit(qsizetype i, int n) const
    {
        const QByteArray bytes = Bytes(i);
        const int byte = n / 8;
        return byte < bytes.size() && (quint8(bytes[byte]) >> (n % 8)) & 1;
    }

private:
    QVector<QByteArray> m_parts;
};

// Brings up what the code under test expects of a process (a Qt core
// application, quiet logging); LLVMFuzzerInitialize calls it once.
void InitFuzzProcess();
// A folder of this process for targets that read files.
QString FuzzFolder();
// Writes bytes to a file of the fuzz folder, whole, and gives its path.
QString WriteFuzzFile(const QString &name, const QByteArray &bytes);

} // namespace velmora::fuzz
