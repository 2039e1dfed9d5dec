/*
 * Reads an upload file in 1 MiB chunks, decoding each and appending it to a pending text buffer
 * from which rows are cut at the layout's separator. ReadStart must run first: it settles the
 * encoding, the layout and the header lines, and Next then yields rows until the file ends. Fill
 * drops the already consumed front of the buffer before each append, and UpTo discards an overlong
 * row as it goes. The buffer therefore holds at most about one row bound plus one chunk.
 */
#include "export/UploadRowReader.h"

#include <cstring>

namespace velmora {

namespace {

constexpr qint64 kChunkBytes = 1024 * 1024;
const QLatin1String kVersionLine("version 1.00");

std::optional<UploadLayout> LayoutOfHeader(QStringView text)
{
    // 5.x is told by its first line alone; the other two layouts by their first tab-separated
    // header field.
    if (text.startsWith(kVersionLine + QLatin1Char('\n')))
        return UploadLayout::V5;
    const QStringView first = text.left(text.indexOf(QLatin1Char('\t')));
    if (first == QStringLiteral("宝贝名称"))
        return UploadLayout::V4;
    if (first == QLatin1String("id"))
        return UploadLayout::Auction;
    return std::nullopt;
}

} // namespace

UploadRowReader::UploadRowReader(QIODevice &device, qint64 length)
    : m_device(device), m_left(length < 0 ? std::numeric_limits<qint64>::max() : length)
{
}

bool UploadRowReader::ReplacedBadBytes() const
{
    return m_decoder && m_decoder->hasError();
}

QString UploadRowReader::Decode(const QByteArray &bytes)
{
    if (!m_utf16le)
        return m_decoder->decode(bytes);
    // UTF-16LE as it stands: a lone surrogate stays what it is, for the
    // check to find; a chunk may end in half a character.
    const QByteArray whole = m_oddByte + bytes;
    const qsizetype units = whole.size() / 2;
    m_oddByte = whole.right(whole.size() % 2);
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(char16_t(quint8(whole.at(2 * i)) | (quint8(whole.at(2 * i + 1)) << 8)));
    return text;
}

bool UploadRowReader::Fill()
{
    if (m_ended)
        return false;
    const QByteArray bytes = m_left > 0 ? m_device.read(std::min(kChunkBytes, m_left)) : QByteArray();
    if (bytes.isEmpty()) {
        m_ended = true;
        // A byte still waiting at the end means the file's UTF-16LE text has an odd length.
        m_halfCharacter = m_utf16le && !m_oddByte.isEmpty();
        return false;
    }
    m_left -= bytes.size();
    // What was taken already goes before the text grows.
    if (m_at > 0) {
        m_pending.remove(0, m_at);
        m_scanned -= m_at;
        m_at = 0;
    }
    m_pending += Decode(bytes);
    return true;
}

bool UploadRowReader::ReadStart()
{
    QByteArray first = m_device.read(std::min(kChunkBytes, m_left));
    m_left -= first.size();
    if (first.startsWith("\xFF\xFE")) {
        m_utf16le = true;
        m_encoding = QStringLiteral("UTF-16LE");
        // The export's mark is FF FE once; a second one is recorded and stripped too, so the
        // header check still sees the text.
        m_doubleMark = first.mid(2, 2) == QByteArray("\xFF\xFE", 2);
        first.remove(0, m_doubleMark ? 4 : 2);
    } else {
        if (first.startsWith("\xFE\xFF")) {
            m_encoding = QStringLiteral("UTF-16BE");
        } else {
            // Read for its errors only; a character the chunk cut in two is
            // no error of a stateful decoder.
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString asUtf8 = utf8.decode(first);
            // Valid UTF-8, or a UTF-8 mark, means UTF-8; any other bytes are taken as GBK.
            m_encoding = !utf8.hasError() || first.startsWith("\xEF\xBB\xBF") ? QStringLiteral("UTF-8")
                                                                               : QStringLiteral("GBK");
        }
        m_decoder.emplace(m_encoding.toLatin1().constData());
    }
    if (first.isEmpty())
        m_ended = true;
    m_pending = Decode(first);
    // A mark left in the decoded text, such as a UTF-8 mark, would hide the header's first field
    // from LayoutOfHeader.
    if (m_pending.startsWith(QChar(0xFEFF)))
        m_pending.remove(0, 1);
    m_layout = LayoutOfHeader(m_pending);
    if (!m_layout)
        return false;
    if (*m_layout == UploadLayout::V5) {
        // A 5.x file has three header lines; a shorter file keeps only those it has.
        for (int i = 0; i < 3; ++i) {
            const std::optional<Row> line = UpTo(QLatin1Char('\n'), false);
            if (!line)
                break;
            m_header << line->text;
        }
        return true;
    }
    const std::optional<Row> titles = UpTo(QLatin1Char('\r'), false);
    m_header << (titles ? titles->text : QString());
    return true;
}

std::optional<UploadRowReader::Row> UploadRowReader::Next()
{
    if (*m_layout == UploadLayout::V5)
        return UpTo(QLatin1Char('\n'), false);
    // Every CR starts a row, the one at the very end an empty one.
    if (!m_separatorSeen)
        return std::nullopt;
    // The separator before a row is the CR that ended the previous one, so a row runs up to the
    // next CR or to the end of the file.
    return UpTo(QLatin1Char('\r'), true);
}

std::optional<UploadRowReader::Row> UploadRowReader::UpTo(QChar separator, bool emptyAtEndIsRow)
{
    bool tooLong = false;
    for (;;) {
        // Starting at m_scanned skips text already searched on an earlier pass through the loop.
        const qsizetype end = m_pending.indexOf(separator, std::max(m_scanned, m_at));
        if (end >= 0) {
            tooLong = tooLong || end - m_at > kMaxRowChars;
            Row row{tooLong ? QString() : m_pending.mid(m_at, end - m_at), tooLong};
            m_at = end + 1;
            m_scanned = m_at;
            m_separatorSeen = true;
            return row;
        }
        m_scanned = m_pending.size();
        if (m_pending.size() - m_at > kMaxRowChars) {
            // Only what comes after the row is of use.
            tooLong = true;
            // The overlong text is dropped while the search goes on, so memory stays bounded and
            // the row comes back empty, flagged too long.
            m_pending.clear();
            m_at = m_scanned = 0;
        }
        if (!Fill())
            break;
    }
    // From here the file has ended with no separator, so Next for 4.x and auction files yields
    // nothing more. For example, with "\rA\r" the final CR gives an empty last row, while with
    // "\rA" the row is "A" and nothing follows.
    m_separatorSeen = false;
    tooLong = tooLong || m_pending.size() - m_at > kMaxRowChars;
    const bool left = m_at < m_pending.size();
    if (!left && !tooLong && !emptyAtEndIsRow)
        return std::nullopt;
    Row row{tooLong ? QString() : m_pending.mid(m_at), tooLong};
    m_at = m_pending.size();
    m_scanned = m_at;
    return row;
}

} // namespace velmora
