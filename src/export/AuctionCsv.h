#pragma once

#include "export/ItemRecord.h"
#include "web/WebClient.h"

#include <QString>
#include <QStringList>

namespace velmora {

// The upload file of the auction site's desktop listing tool ("制作拍拍数据").
// Most of its values are fixed; pictures are named by the digest of their
// address in braces, and each item's description lies in a file of its own
// in the picture folder (AuctionDescriptionFiles), which the row names.
// These build the texts only; UploadFile puts them into the file as UTF-16LE,
// with the line ends of the 4.x layout.

// Main pictures the row names, from the first.
inline constexpr int kAuctionPictureFields = 5;

// The 45 titles, "id" first in lower case.
const QStringList &AuctionTitles();

// One line of Tab-separated titles without a line end.
QString AuctionHeader();

// A main picture as the row names it: "{" + lower-case digest of its address
// + "}." + the type its download answered ("{digest}." when it failed).
QString AuctionPictureName(const QString &address, PictureType downloadAnswer);

// The names of the main pictures at positions 0 to 4 of the cut main list
// (its last piece, the empty text after the final ";", left out). answers
// holds each piece's download answer, as ItemPictureDownloader gives them.
QStringList AuctionPictureNames(const QStringList &mainPieces, const QList<PictureType> &answers);

// "{" + lower-case digest of the folder title + "}.htm".
QString AuctionDescriptionFileName(const QString &folderTitle);

// "10" when the record's freight payer (column 11) reads as the number 1,
// the buyer; otherwise "1".
QString AuctionFreightPayer(const QString &freightColumn);

// The 46 values of a row, unquoted; the last one has no title and is empty.
// Picture fields past the names given stay empty.
QStringList AuctionValues(const ItemRecord &record, const QStringList &pictureNames);

// CR, then every value (inside double quotes when it holds ",") followed by
// a Tab.
QString AuctionRow(const ItemRecord &record, const QStringList &pictureNames);

} // namespace velmora
