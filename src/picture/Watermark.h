#pragma once

#include "picture/WatermarkSettings.h"

#include <QImage>
#include <QString>

#include <optional>

namespace velmora {

// The watermark as the watermark window holds it: the ten settings and the
// watermark picture canvas, which picture mode stamps. The export takes a
// copy for every item, so edits in the open window count at once.
struct Watermark
{
    WatermarkSettings settings;
    // 32-bit RGB; 32-bit ARGB for a logo with transparent parts (a PNG),
    // whose transparency scales the blend pixel by pixel.
    QImage picture;
};

// The sample pictures of the app folder, which start-up downloads.
inline constexpr const char *kSamplePictureFile = "sy_pic1.jpg";
inline constexpr const char *kSampleWatermarkFile = "sy_pic2.jpg";

// A picture file larger than this is no watermark or sample picture.
inline constexpr qint64 kMaxCanvasPictureBytes = 16 * 1024 * 1024;

// A picture as a canvas holds it: decoded by its content whatever its name,
// the first frame of an animation, transparent parts laid on white, in
// 32-bit RGB. Null when the file does not decode, is not a regular file or
// is larger than kMaxCanvasPictureBytes (refused then says which).
QImage LoadCanvasPicture(const QString &path, std::optional<RefusedFile> *refused = nullptr);
// Any picture in 32-bit RGB, transparent parts laid on white.
QImage ToCanvas(const QImage &picture);
// The watermark picture canvas: like LoadCanvasPicture, except that a
// picture with transparent parts keeps them (32-bit ARGB).
QImage LoadMarkPicture(const QString &path, std::optional<RefusedFile> *refused = nullptr);
// A mark in 32-bit RGB, or in 32-bit ARGB when it has transparent parts.
QImage ToMarkCanvas(const QImage &picture);

// Our own pictures for the canvases, for when the sample files are missing.
QImage BuiltInSamplePicture();    // 400 × 400
QImage BuiltInWatermarkPicture(); // 100 × 40

// "主图复原": the sample picture of the app folder, else the built-in one.
QImage SamplePicture(const QString &appFolder);

// Whether a picture path may be loaded as the watermark picture: it ends
// with ".jpg", ".gif", ".bmp" or ".png", all in lower or all in upper case.
bool HasWatermarkPictureEnding(const QString &path);

// The watermark as the window loads it: the settings file of the app
// folder, and the built-in watermark picture, which in picture mode gives
// way to the picture of the saved path, or to the sample watermark picture
// when that path no longer loads.
Watermark LoadWatermark(const QString &appFolder);

// The same, with the file that was there but refused: a settings file or
// a watermark picture that is not a regular file, or far too large. The
// watermark then holds what the window would show (the design values, the
// sample watermark picture), which is not what the seller saved.
struct WatermarkRead
{
    Watermark watermark;
    std::optional<RefusedFile> refused;
};
WatermarkRead ReadWatermark(const QString &appFolder);

} // namespace velmora
