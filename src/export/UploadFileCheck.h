#pragma once

#include "export/ItemPictures.h"

#include <QList>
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
    QList<UploadCheckFinding> findings;

    bool Clean() const { return layout.has_value() && findings.isEmpty(); }
};

// Bounds on what the check reads: no upload file the export writes comes
// near them (2,001 rows with descriptions of at most 1 MB each).
inline constexpr qint64 kMaxUploadFileBytes = qint64(4) << 30;
inline constexpr qint64 kMaxDescriptionFileBytes = qint64(16) << 20;

// Checks the upload file at path against the picture folder beside it (the
// folder of the file's name without its extension).
UploadCheckReport CheckUploadFile(const QString &path);

// The same for the file's bytes, with the picture folder given.
UploadCheckReport CheckUploadBytes(const QByteArray &bytes, const QString &pictureFolder);

// "4.x", "5.x", "auction".
QString UploadLayoutName(UploadLayout layout);

// The report as lines for people: the layout, the number of rows, then one
// line for each finding.
QStringList UploadCheckLines(const UploadCheckReport &report);

} // namespace velmora
