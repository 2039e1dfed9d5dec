#pragma once

#include "picture/Watermark.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace velmora {

// How a stamping ended. Anything but Stamped leaves the picture (and the
// file) as it was.
enum class StampOutcome {
    Stamped,
    MarkDoesNotFit, // a mark is not smaller than the picture on both sides
    NothingToStamp, // the mark of the mode is empty (no text, no picture)
    FileMissing,
    NotRegularFile, // a FIFO, a device or a folder: never opened
    FileTooLarge,   // over 1000 pixels on a side or over 1000 KB
    NotLoadable,
    NotSaved,
};

// Why a picture stayed as it was, for people; empty for Stamped.
QString StampOutcomeReason(StampOutcome outcome);

// The text canvas: the extent of the text in the bold watermark font of
// that many points (96 pixels to the inch), and the text drawn on it in
// white over the window's grey. Only the glyphs' fully covered pixels are
// exactly white; their softened edges are not.
QSize TextMarkSize(const QString &text, int fontPoints);
QImage RenderTextMark(const QString &text, int fontPoints);

// "测试水印" on a picture: the mark of the mode (the text canvas, or the
// watermark picture blended at the transparency) drawn at the margins,
// when the picture is strictly wider and higher than both the text canvas
// and the watermark picture. A picture that is not in 32-bit RGB is
// converted first. Nothing is drawn outside the picture, and every colour
// channel stays within 0 to 255 whatever the settings hold. The cost grows
// with the mark's area, not the picture's.
StampOutcome StampPreview(QImage &preview, const Watermark &watermark);

// The export's stamping of one stored picture: a file that is missing, too
// large to stamp or not a picture, or on which the mark does not fit, is
// left untouched; otherwise it is replaced, as a whole, by its stamped
// version as JPEG at quality 80, whatever its name says.
StampOutcome StampPictureFile(const QString &path, const Watermark &watermark, const QString &trackerHost);

} // namespace velmora
