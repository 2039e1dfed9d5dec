/*
 * Turns picture files and built-in drawings into the canvases of the watermark window.
 * ReadPictureFile opens only regular files up to kMaxCanvasPictureBytes, and decodes by content.
 * LoadCanvasPicture flattens any transparency onto white through ToCanvas, while LoadMarkPicture
 * keeps it through ToMarkCanvas. ReadWatermark ties these together: the settings file comes first,
 * then the picture of the saved path, then the sample watermark file, and the built-in badge when
 * neither loads.
 */
#include "picture/Watermark.h"

#include "core/TextHelpers.h"
#include "picture/PictureLog.h"

#include <QDir>
#include <QFile>
#include <QImageReader>


namespace velmora {

namespace {

QString AppFile(const QString &appFolder, const char *name)
{
    return QDir(appFolder).filePath(QString::fromLatin1(name));
}

// Colour channels of the built-in pictures, mixed by a share of 0 to 255.
int Mix(int from, int to, int share)
{
    // share 0 gives from and 255 gives to; Mix(255, 0, 128) = 255 - 255*128/255 = 127.
    return from + (to - from) * share / 255;
}

} // namespace

QImage ToCanvas(const QImage &picture)
{
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB32);
    QImage canvas = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < canvas.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            // Each pixel is laid on white by its alpha: red 100 at alpha 51 gives 255 +
            // (100-255)*51/255 = 224, so alpha 0 gives pure white.
            const int alpha = qAlpha(row[x]);
            row[x] = qRgb(Mix(255, qRed(row[x]), alpha), Mix(255, qGreen(row[x]), alpha),
                          Mix(255, qBlue(row[x]), alpha));
        }
    }
    return canvas.convertToFormat(QImage::Format_RGB32);
}

namespace {

// The first frame of the file as it decodes, or null when it is refused.
QImage ReadPictureFile(const QString &path, std::optional<RefusedFile> *refused)
{
    QFile file;
    std::optional<RefusedFile> refusal = OpenRegularFile(file, path);
    // The size test runs only on a file that opened; a refusal from OpenRegularFile stands as it
    // is.
    if (!refusal && file.size() > kMaxCanvasPictureBytes)
        refusal = RefusedFile{path, FileRefusal::TooLarge, kMaxCanvasPictureBytes};
    // refused is written even when there is no refusal, so it never keeps an older value.
    if (refused)
        *refused = refusal;
    if (refusal)
        return QImage();
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    // A file that opens but does not decode gives null with no refusal.
    return reader.read();
}

} // namespace

QImage ToMarkCanvas(const QImage &picture)
{
    if (picture.isNull())
        return QImage();
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage LoadMarkPicture(const QString &path, std::optional<RefusedFile> *refused)
{
    return ToMarkCanvas(ReadPictureFile(path, refused));
}

QImage LoadCanvasPicture(const QString &path, std::optional<RefusedFile> *refused)
{
    const QImage picture = ReadPictureFile(path, refused);
    // A null picture stays null instead of becoming an empty canvas.
    return picture.isNull() ? QImage() : ToCanvas(picture);
}

QImage BuiltInSamplePicture()
{
    // A pale backdrop with a round shape in front, like a product shot.
    QImage picture(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        // share runs from 0 on the top row to 255 on row 399, shading both the backdrop and the
        // round shape from top to bottom.
        const int share = y * 255 / (picture.height() - 1);
        for (int x = 0; x < picture.width(); ++x) {
            const int dx = x - 200;
            const int dy = y - 210;
            // A disc of radius 120 centred at (200, 210).
            const bool inside = dx * dx + dy * dy <= 120 * 120;
            row[x] = inside ? qRgb(Mix(236, 160, share), Mix(120, 60, share), Mix(80, 40, share))
                            : qRgb(Mix(235, 200, share), Mix(242, 214, share), 250);
        }
    }
    return picture;
}

QImage BuiltInWatermarkPicture()
{
    // A dark badge with light diagonal stripes.
    QImage picture(100, 40, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = (x + y) / 8 % 2 == 0 ? qRgb(30, 60, 120) : qRgb(200, 215, 240);
    }
    return picture;
}

QImage SamplePicture(const QString &appFolder)
{
    const QImage sample = LoadCanvasPicture(AppFile(appFolder, kSamplePictureFile));
    return sample.isNull() ? BuiltInSamplePicture() : sample;
}

bool HasWatermarkPictureEnding(const QString &path)
{
    // Only these exact cases pass: ".Jpg" and ".jpeg" do not.
    for (const char *ending : {".jpg", ".JPG", ".gif", ".GIF", ".bmp", ".BMP", ".png", ".PNG"}) {
        if (path.endsWith(QLatin1String(ending)))
            return true;
    }
    return false;
}

Watermark LoadWatermark(const QString &appFolder)
{
    return ReadWatermark(appFolder).watermark;
}

WatermarkRead ReadWatermark(const QString &appFolder)
{
    const WatermarkSettingsRead settings = ReadWatermarkSettingsFile(AppFile(appFolder, kWatermarkSettingsFile));
    // The settings file's own refusal is kept, and the built-in badge holds until a loaded picture
    // replaces it.
    WatermarkRead read{Watermark{settings.settings, BuiltInWatermarkPicture()}, settings.refused};
    Watermark &watermark = read.watermark;
    const QString &path = watermark.settings.picturePath;
    // Outside picture mode, or with a blank path or an ending that does not pass, the watermark
    // keeps the built-in badge.
    if (watermark.settings.mode != WatermarkMode::Picture || IsBlank(path) || !HasWatermarkPictureEnding(path))
        return read;
    std::optional<RefusedFile> refused;
    QImage picture = LoadMarkPicture(path, &refused);
    // A missing file is not reported; any other refusal replaces the settings file's refusal.
    if (refused && refused->why != FileRefusal::Missing) {
        qCWarning(lcPicture).noquote() << "watermark picture not read:" << RefusedFileText(*refused);
        read.refused = refused;
    }
    // The sample watermark goes through LoadCanvasPicture, so it loses any transparency that the
    // saved picture would have kept.
    if (picture.isNull())
        picture = LoadCanvasPicture(AppFile(appFolder, kSampleWatermarkFile));
    if (!picture.isNull())
        watermark.picture = picture;
    return read;
}

} // namespace velmora
