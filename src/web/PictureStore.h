#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// The type of a picture, as its first bytes tell it, and what a download
// stored.
enum class PictureType {
    None,       // not a picture; as a download's answer: nothing was written
    Jpg,
    Gif,
    Bmp,
    Png,
    Ico,
    AsReceived, // a download stored as it came, under the target's own name
};
// The text a file name, a column or a listing writes for the type: "JPG",
// "GIF", "BMP", "PNG", "ICO"; "1" for a download stored as it came (the
// answer such a download has always given); empty for None.
QString PictureTypeText(PictureType type);

PictureType SniffPictureType(const QByteArray &bytes);
// The target path with its extension fitted to the picture type.
QString FitPictureName(const QString &path, PictureType type);
// The address a download requests: "//" completed, query and "_.web"
// variant cut; empty when it does not begin with "http".
QString DownloadAddress(const QString &address);

// Stores a downloaded body. A picture goes under the target path with its
// extension fitted to the type, and the answer is its type; for ".tbi",
// ".exe" and ".rar" targets, or with keepName, the body is stored under
// exactly that path whatever it holds (AsReceived). None when nothing was
// written. Written under a temporary name and renamed once complete, so that
// no partial file is ever left behind.
PictureType StoreDownload(const QByteArray &body, const QString &targetPath, bool keepName);

} // namespace velmora
