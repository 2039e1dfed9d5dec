#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// The text as UTF-16 little-endian code units, two bytes each, low byte first.
QByteArray Utf16LeBytes(const QString &text);

// The upload file of every layout: UTF-16LE behind the mark FF FE. The file is
// opened for each write and closed again, so whatever the run has written is
// on disk even when it ends early; each piece goes out in one write, and a
// write that fails part-way is cut off again so no half row stays behind.
class UploadFile
{
public:
    explicit UploadFile(const QString &path);

    const QString &path() const { return m_path; }

    // Creates the file, or empties an existing one, and writes the mark.
    bool Create();
    // Writes the header right after the mark, at byte offset 2.
    bool WriteHeader(const QString &header);
    // Appends one row at the end of the file.
    bool AppendRow(const QString &row);

    // The file holds `length` bytes, all of them the run's (a resumed run
    // cut it back there). From then on every write first looks whether the
    // file is still as long as the run left it.
    void ExpectLength(qint64 length) { m_expected = length; }
    // Another program wrote to the file: nothing more was written to it.
    bool ChangedByOther() const { return m_changedByOther; }
    // Whether the file is, right now, as long as the run left it.
    bool StillAsWritten();
    // How long the run left the file (-1 before Create or ExpectLength).
    qint64 Length() const { return m_expected; }

private:
    bool WriteAt(qint64 offset, const QByteArray &bytes);

    QString m_path;
    qint64 m_expected = -1; // unknown until Create or ExpectLength
    bool m_changedByOther = false;
};

} // namespace velmora
