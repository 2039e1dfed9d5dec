#include "export/UploadFile.h"

#include <QFile>
#include <QFileInfo>

namespace velmora {

QByteArray Utf16LeBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

UploadFile::UploadFile(const QString &path)
    : m_path(path)
{
}

bool UploadFile::Create()
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    const QByteArray mark("\xFF\xFE", 2);
    const bool written = file.write(mark) == mark.size() && file.flush();
    file.close();
    m_expected = written ? mark.size() : -1;
    m_changedByOther = false;
    return written;
}

bool UploadFile::StillAsWritten()
{
    if (m_expected >= 0 && QFileInfo(m_path).size() != m_expected)
        m_changedByOther = true;
    return !m_changedByOther;
}

bool UploadFile::WriteHeader(const QString &header)
{
    return WriteAt(2, Utf16LeBytes(header));
}

bool UploadFile::AppendRow(const QString &row)
{
    return WriteAt(-1, Utf16LeBytes(row));
}

// offset -1 means the end of the file. The file must exist already: a
// missing upload file is a failed run, not one to start silently afresh.
bool UploadFile::WriteAt(qint64 offset, const QByteArray &bytes)
{
    QFile file(m_path);
    if (!file.exists())
        return false;
    const bool atEnd = offset < 0;
    // Unbuffered: what the write could not put out must not linger in a
    // buffer that closing the file would try to flush after the cut below.
    const QIODevice::OpenMode mode = atEnd ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::ReadWrite;
    if (!file.open(mode | QIODevice::Unbuffered))
        return false;
    const qint64 before = file.size();
    // Bytes the run did not write: another program writes to the file, and
    // a row put after them would be read as part of theirs.
    if (m_changedByOther || (m_expected >= 0 && before != m_expected)) {
        m_changedByOther = true;
        return false;
    }
    const qint64 at = atEnd ? before : offset;
    if (!atEnd && (at > before || !file.seek(at)))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // Only a write that went past the old end can be taken back; the header
    // is written over an empty file behind the mark, so that covers it.
    if (!written && at + bytes.size() > before)
        file.resize(qMax(before, at));
    if (m_expected >= 0)
        m_expected = qMax(before, written ? at + bytes.size() : at);
    file.close();
    return written;
}

} // namespace velmora
