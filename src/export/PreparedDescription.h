#pragma once

#include "export/ExportOptions.h"
#include "export/ItemPictures.h"

#include <QString>
#include <QStringList>

namespace velmora {

class ProgramState;

// The description as the route gives it, made ready for the upload file:
// cleaned, with the user's replacements, dropped when it is over [export]
// MaxDescriptionBytes, and the pictures it names that are to be
// downloaded, up to [export] MaxDescriptionPictures.
struct PreparedDescription
{
    QString text;
    qint64 droppedBytes = 0; // the size of a text dropped for its size, 0 when kept
    DescriptionPictures pictures;
};

PreparedDescription PrepareDescription(const QString &obtained, const QString &pictureHostMarker,
                                       const ExportOptions &options, const ProgramState &state);

// The addresses the description's picture downloads ask for, each once.
QStringList DescriptionDownloads(const PreparedDescription &description);

} // namespace velmora
