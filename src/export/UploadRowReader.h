#pragma once

#include "export/ItemPictures.h"

#include <QIODevice>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace velmora {

// Reads an upload file as a stream, one row at a time, in memory that does
// not grow with the file: the encoding from its first bytes (UTF-16LE behind
// the mark FF FE as the export writes it; anything else as well as it can
// be read), the layout and header lines, then the rows as the layout cuts
// them (4.x and the auction site start every row with CR, 5.x ends every
// line with LF).
class UploadRowReader
{
public:
    // A row longer than this is no row the export writes; it is skipped and
    // only counted.
    static constexpr qsizetype kMaxRowChars = 8 * 1024 * 1024;

    // Reads at most `length` bytes of the device (all of it when negative).
    explicit UploadRowReader(QIODevice &device, qint64 length = -1);

    // The encoding and the header; false when the header is none of ours.
    bool ReadStart();

    QString Encoding() const { return m_encoding; }
    bool Utf16Le() const { return m_utf16le; }
    // The mark FF FE came twice.
    bool DoubleMark() const { return m_doubleMark; }
    // Decoding had to replace bytes it could not read by U+FFFD.
    bool ReplacedBadBytes() const;
    std::optional<UploadLayout> Layout() const { return m_layout; }
    const QStringList &Header() const { return m_header; }

    struct Row
    {
        QString text;
        bool tooLong = false; // past kMaxRowChars: text is empty
    };
    // The next row, nothing at the end of the file.
    std::optional<Row> Next();
    // After the last row: the file ended in half a UTF-16LE character.
    bool EndsInHalfCharacter() const { return m_halfCharacter; }

private:
    bool Fill(); // decodes the next chunk; false at the end
    QString Decode(const QByteArray &bytes);
    // The text up to the next separator, which is consumed; nothing when the
    // file ends first. A line past the bound comes back too long.
    std::optional<Row> UpTo(QChar separator, bool emptyAtEndIsRow);

    QIODevice &m_device;
    qint64 m_left;
    QString m_encoding;
    bool m_utf16le = false;
    bool m_doubleMark = false;
    bool m_halfCharacter = false;
    QByteArray m_oddByte; // UTF-16LE: the half character a chunk ended in
    std::optional<QStringDecoder> m_decoder;
    std::optional<UploadLayout> m_layout;
    QStringList m_header;
    QString m_pending;
    qsizetype m_at = 0;       // where the next row begins in m_pending
    qsizetype m_scanned = 0;  // up to where m_pending holds no separator after m_at
    bool m_ended = false;
    bool m_separatorSeen = false; // the last row or header line ended at its separator
};

} // namespace velmora
