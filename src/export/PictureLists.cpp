/*
 * Builds the item's picture lists from the open platform's answers and picks the pieces to
 * download, with the upload layout setting both the picture code mode and which list is cut.
 */
#include "export/PictureLists.h"

#include "core/TextHelpers.h"
#include "export/ItemPictures.h"

namespace velmora {

PictureLists ApiPictureLists(const QString &mainAnswer, const QString &propertyAnswer, UploadLayout layout)
{
    const int codeMode = PictureCodeMode(layout);
    PictureLists lists;
    lists.main = PictureCodeList(DecodeEntities(mainAnswer), QStringLiteral("</item_img>"), codeMode);
    lists.properties = PictureCodeList(DecodeEntities(propertyAnswer), QStringLiteral("</prop_img>"), codeMode);
    return lists;
}

QStringList ListPieces(const PictureLists &lists, UploadLayout layout, const CutPictureList &all)
{
    // The auction layout cuts only the main list; every other layout uses the ready cut of all
    // lists.
    return layout == UploadLayout::Auction ? CutPictures(lists.main).pieces : all.pieces;
}

} // namespace velmora
