#pragma once

#include "export/ItemPictures.h"

#include <QIODevice>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// A look at an upload file before the seller imports it into the listing
// tool: is it one of our three layouts, does every row have the shape of its
// header, is every picture it names in the picture folder beside it, and is
// its text valid. Nothing is changed on disk.

enum class UploadFinding {
    Unreadable,           // the file could not be read whole
    Encoding,             // not the UTF-16LE with the mark FF FE that the tools read
    Header,               // a header line that is not the layout's
    FieldCount,           // a row whose field count is not the header's
    MissingPicture,       // a picture or description file named but not stored
    OutsidePictureFolder, // a description that points at a file elsewhere
    InvalidText,          // text that the file's encoding cannot hold
    Quoting,              // a quote opened and not closed, or a stray quote in the description
    UnreadablePicture,    // a stored picture that does not decode
    Unfinished,           // the export into the file has not ended: its journal is beside it
};

struct UploadCheckFinding
{
    UploadFinding kind;
    int row = 0; // from 1 for data rows; 0 for the file and its header
    QString detail;
};

struct UploadCheckReport
{
    std::optional<UploadLayout> layout; // empty when the header is none of ours
    int rows = 0;
    QString pictureFolder;
    QList<UploadCheckFinding> findings; // the first kMaxListedFindings
    qint64 unlistedFindings = 0;        // and how many more there were

    // A file of junk gives a finding per row: past this many only a count
    // grows.
    static constexpr qsizetype kMaxListedFindings = 1000;
    void Add(const UploadCheckFinding &finding);
    bool Clean() const { return layout.has_value() && findings.isEmpty(); }
};

// The auction site's description files are read whole, up to this.
inline constexpr qint64 kMaxDescriptionFileBytes = qint64(16) << 20;

// Checks the upload file at path against the picture folder beside it (the
// folder of the file's name without its extension), reading it row by row.
// A journal beside it says the export into it has not finished.
UploadCheckReport CheckUploadFile(const QString &path);

// The same for the file's bytes, with the picture folder given.
UploadCheckReport CheckUploadBytes(const QByteArray &bytes, const QString &pictureFolder);
// The same for the first `length` bytes of a device (all when negative).
UploadCheckReport CheckUploadDevice(QIODevice &device, const QString &pictureFolder, qint64 length);

// The rows (from 1) among the first `length` bytes of the upload file that
// name a picture or description file that is not in the picture folder, or
// that is not a picture that can be read.
QSet<int> RowsLackingPictures(const QString &uploadPath, qint64 length, const QString &pictureFolder);

// "4.x", "5.x", "auction".
QString UploadLayoutName(UploadLayout layout);

// The report as lines for people: the layout, the number of rows, then one
// line for each finding.
QStringList UploadCheckLines(const UploadCheckReport &report);

} // namespace velmora
