/*
 * Finds the picture type of downloaded bytes and writes downloads to disk. SniffPictureType reads
 * the leading bytes. FitPictureName swaps the target's extension for the type's text.
 * DownloadAddress trims the address a download requests. StoreDownload sniffs the body, renames
 * the target to fit the type, and writes the body through QSaveFile.
 */
#include "web/PictureStore.h"

#include "web/Transfers.h"

#include <QSaveFile>

namespace velmora {

QString PictureTypeText(PictureType type)
{
    switch (type) {
    case PictureType::None:
        break;
    case PictureType::Jpg:
        return QStringLiteral("JPG");
    case PictureType::Gif:
        return QStringLiteral("GIF");
    case PictureType::Bmp:
        return QStringLiteral("BMP");
    case PictureType::Png:
        return QStringLiteral("PNG");
    case PictureType::Ico:
        return QStringLiteral("ICO");
    case PictureType::AsReceived:
        return QStringLiteral("1");
    }
    return QString();
}

PictureType SniffPictureType(const QByteArray &bytes)
{
    // An index past the end reads as -1, which no test matches, so empty or short input gives
    // None.
    const auto at = [&bytes](qsizetype i) {
        return i < bytes.size() ? int(static_cast<unsigned char>(bytes.at(i))) : -1;
    };
    if (at(0) == 255 && at(1) == 216)
        return PictureType::Jpg;
    if (at(0) == 71 && at(1) == 73)
        return PictureType::Gif;
    if (at(0) == 66 && at(1) == 77)
        return PictureType::Bmp;
    if (at(0) == 137 && at(1) == 80)
        return PictureType::Png;
    if (at(0) == 0 && at(1) == 0 && at(2) == 1 && at(3) == 0 && at(4) == 1)
        return PictureType::Ico;
    return PictureType::None;
}

QString FitPictureName(const QString &path, PictureType pictureType)
{
    const QString type = PictureTypeText(pictureType);
    // Only a dot after the last separator counts as an extension: "a/b.png" with Gif gives
    // "a/b.GIF", but "d.v2/pic" gives "d.v2/pic.GIF".
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    if (separator < 0)
        separator = path.lastIndexOf(QLatin1Char('\\'));
    if (dot >= 0 && dot > separator)
        return path.left(dot) + QLatin1Char('.') + type;
    return path + QLatin1Char('.') + type;
}

QString DownloadAddress(const QString &address)
{
    QString target = CompleteAddress(address);
    if (!target.startsWith(QLatin1String("http")))
        return QString();
    const qsizetype query = target.indexOf(QLatin1Char('?'));
    if (query >= 0)
        target.truncate(query);
    // Everything from "_.web" on is cut, after the query is already gone.
    const qsizetype webp = target.indexOf(QLatin1String("_.web"));
    if (webp >= 0)
        target.truncate(webp);
    return target;
}

PictureType StoreDownload(const QByteArray &body, const QString &targetPath, bool keepName)
{
    QString path = targetPath;
    PictureType stored = PictureType::AsReceived;
    // These targets, and keepName, skip the sniff and keep the target name exactly.
    if (!keepName && !targetPath.endsWith(QLatin1String(".tbi")) && !targetPath.endsWith(QLatin1String(".exe"))
        && !targetPath.endsWith(QLatin1String(".rar"))) {
        stored = SniffPictureType(body);
        // A body that is not a picture writes nothing for a picture target.
        if (stored == PictureType::None)
            return PictureType::None;
        path = FitPictureName(targetPath, stored);
    }
    QSaveFile file(path);
    // Nothing replaces the target until commit; a QSaveFile that is never committed discards its
    // temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        return PictureType::None;
    return stored;
}

} // namespace velmora
