#pragma once

#include "export/ExportOptions.h"

#include <QString>
#include <QStringList>

namespace velmora {

struct CutPictureList;

// The item's main and property pictures, each entry followed by ";".
struct PictureLists
{
    QString main;
    QString properties;
    QString pageAliases; // item page: the property value names after "***"
};

// The picture lists of the open platform's picture answers.
PictureLists ApiPictureLists(const QString &mainAnswer, const QString &propertyAnswer, UploadLayout layout);

// The pieces of the lists to download, all of them cut as one list (all);
// the auction site names and downloads its main pictures only.
QStringList ListPieces(const PictureLists &lists, UploadLayout layout, const CutPictureList &all);

} // namespace velmora
