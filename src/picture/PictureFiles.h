#pragma once

#include <QImage>
#include <QString>

// Small operations on picture files that the export and the watermark rely
// on. None of them shows anything; each answers by its result.
namespace velmora {

// Pictures past either bound are not stamped: more pixels than this on a
// side, or more kilobytes than this in the file.
inline constexpr int kStampablePixels = 1000;
inline constexpr int kStampableKilobytes = 1000;

// Whether a file name or address looks like a picture: not blank, holds
// neither "tongji" nor trackerHost (a link-tracking service; ignored when
// blank), and its last four characters hold ".jpg", ".png", ".gif", "jpeg"
// or ".bmp" in exactly that case ("a.JPG" and "a.jpg?x=1" do not pass).
bool IsPictureName(const QString &text, const QString &trackerHost);

// Whether Qt's image readers decode the file, whatever its name says.
bool CanLoadPicture(const QString &path);

// Whether a stored picture is one the program can read: a regular file of
// at most kMaxDecodedPictureBytes that decodes (whatever its name says) to a
// picture of at least one pixel. Decoded at a small scale, so that a check
// of every picture of an export stays cheap.
inline constexpr qint64 kMaxDecodedPictureBytes = 64 * 1024 * 1024;
bool PictureDecodes(const QString &path);

// "width ×height (size KB)" from the file's header bytes alone (BMP, GIF,
// JPEG, icon, placeable metafile), with 0 ×0 for any other content. The
// size is the length / 1024 written as "#####.##": at most two decimals, no
// trailing zeros, the point always there ("123.", ".5", "800.25").
QString PictureSizeText(const QString &path);

// Reads PictureSizeText of the path back: true when the width or height is
// above 1000 pixels or the size above 1000 KB. False whenever the name does
// not pass IsPictureName, whatever the picture.
bool PictureTooLarge(const QString &path, const QString &trackerHost);

// What keeps a picture from being stamped: PictureTooLarge, or the picture
// itself over 1000 pixels on a side or its file over 1000 KB whatever its
// name (the export stores pictures under names such as "x.JPG", which the
// name test of PictureTooLarge never passes).
bool TooLargeToStamp(const QString &path, const QString &trackerHost);

// Writes the picture as JPEG at quality 0 to 100 (held to that range),
// creating or replacing the file as a whole: when anything fails the file
// that was there stays as it was, and the result is false.
bool SaveJpeg(const QImage &picture, const QString &path, int quality);

} // namespace velmora
