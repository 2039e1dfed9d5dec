#include "picture/WatermarkStamp.h"

#include "picture/PictureFiles.h"
#include "picture/PictureLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace velmora {

namespace {

constexpr int kJpegQuality = 80;
// Held to this many points: larger text would not fit any picture we stamp,
// and the font engine need not draw glyphs of thousands of pixels.
constexpr int kMaxFontPoints = 1000;
constexpr int kFallbackFontPoints = 12;
constexpr int kFallbackPercent = 50;
// The text canvas keeps the window's grey; only the text is white.
constexpr QRgb kTextCanvasBackground = qRgb(240, 240, 240);
constexpr QRgb kTextColour = qRgb(255, 255, 255);

// What the stamping reads from the settings, each box with its fallback.
struct StampInputs
{
    int transparency = kFallbackPercent;
    int fontPoints = kFallbackFontPoints;
    QRgb colour = 0;
    int left = kFallbackPercent;
    int top = kFallbackPercent;
};

StampInputs ReadInputs(const WatermarkSettings &settings)
{
    StampInputs inputs;
    inputs.transparency = WholeNumber(settings.transparency).value_or(kFallbackPercent);
    const int points = WholeNumber(settings.fontSize).value_or(kFallbackFontPoints);
    inputs.fontPoints = points < 1 ? kFallbackFontPoints : std::min(points, kMaxFontPoints);
    // A colour box without a whole number keeps its design value, as the
    // swatch does.
    const WatermarkSettings design;
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        const int designValue = WholeNumber(design.colour[i]).value_or(0);
        channels[i] = std::clamp(WholeNumber(settings.colour[i]).value_or(designValue), 0, 255);
    }
    inputs.colour = qRgb(channels[0], channels[1], channels[2]);
    inputs.left = WholeNumber(settings.left).value_or(kFallbackPercent);
    inputs.top = WholeNumber(settings.top).value_or(kFallbackPercent);
    return inputs;
}

// numerator / denominator (> 0) to the nearest whole number, a half going
// to the even neighbour.
qint64 RoundHalfEven(qint64 numerator, qint64 denominator)
{
    qint64 quotient = numerator / denominator;
    qint64 remainder = numerator % denominator;
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    if (2 * remainder > denominator || (2 * remainder == denominator && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

bool HasFonts()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

QFont WatermarkFont(int fontPoints)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // Points at 96 pixels to the inch, rounded as the font engine of the
    // desktop rounds them.
    font.setPixelSize(qRound(fontPoints * 96.0 / 72.0));
    font.setBold(true);
    return font;
}

bool Fits(const QSize &target, const QSize &mark)
{
    return target.width() > mark.width() && target.height() > mark.height();
}

// The rows and columns of a mark placed at start that fall inside the target.
struct Overlap
{
    int firstRow = 0;
    int endRow = 0;
    int firstColumn = 0;
    int endColumn = 0;
};

Overlap Clip(const QSize &target, const QSize &mark, qint64 x0, qint64 y0)
{
    const auto range = [](qint64 start, int markLength, int targetLength, int &first, int &end) {
        first = int(std::clamp<qint64>(-start, 0, markLength));
        end = int(std::clamp<qint64>(targetLength - start, first, markLength));
    };
    Overlap overlap;
    range(y0, mark.height(), target.height(), overlap.firstRow, overlap.endRow);
    range(x0, mark.width(), target.width(), overlap.firstColumn, overlap.endColumn);
    return overlap;
}

// Every exactly white pixel of the text canvas becomes the chosen colour.
void DrawTextMark(QImage &target, const QImage &mark, qint64 x0, qint64 y0, QRgb colour)
{
    const Overlap overlap = Clip(target.size(), mark.size(), x0, y0);
    for (int i = overlap.firstRow; i < overlap.endRow; ++i) {
        const auto *from = reinterpret_cast<const QRgb *>(mark.constScanLine(i));
        auto *to = reinterpret_cast<QRgb *>(target.scanLine(int(y0 + i)));
        for (int j = overlap.firstColumn; j < overlap.endColumn; ++j) {
            if ((from[j] & RGB_MASK) == (kTextColour & RGB_MASK))
                to[x0 + j] = colour;
        }
    }
}

// mark − a × (mark − target) / 100: a = 0 copies the mark, a = 100 keeps
// the target; any other a still gives a channel value. A mark pixel of
// opacity α (0 to 255) counts α / 255 of that: a transparent one keeps the
// target, an opaque one blends exactly as above.
int Blend(int mark, int target, int transparency, int alpha)
{
    const qint64 value = RoundHalfEven(
        255 * 100 * qint64(target) + qint64(mark - target) * (100 - qint64(transparency)) * alpha, 255 * 100);
    return int(std::clamp<qint64>(value, 0, 255));
}

void BlendPictureMark(QImage &target, const QImage &mark, qint64 x0, qint64 y0, int transparency)
{
    const Overlap overlap = Clip(target.size(), mark.size(), x0, y0);
    const bool seeThrough = mark.hasAlphaChannel();
    for (int i = overlap.firstRow; i < overlap.endRow; ++i) {
        const auto *from = reinterpret_cast<const QRgb *>(mark.constScanLine(i));
        auto *to = reinterpret_cast<QRgb *>(target.scanLine(int(y0 + i)));
        for (int j = overlap.firstColumn; j < overlap.endColumn; ++j) {
            const QRgb m = from[j];
            const QRgb t = to[x0 + j];
            const int alpha = seeThrough ? qAlpha(m) : 255;
            to[x0 + j] = qRgb(Blend(qRed(m), qRed(t), transparency, alpha),
                              Blend(qGreen(m), qGreen(t), transparency, alpha),
                              Blend(qBlue(m), qBlue(t), transparency, alpha));
        }
    }
}

// The file is read once and written only when the mark was drawn.
StampOutcome StampFile(const QString &path, const Watermark &watermark, const QString &trackerHost)
{
    const QFileInfo info(path);
    if (!info.exists())
        return StampOutcome::FileMissing;
    if (!info.isFile())
        return StampOutcome::NotRegularFile;
    if (TooLargeToStamp(path, trackerHost))
        return StampOutcome::FileTooLarge;
    QImage picture = LoadCanvasPicture(path);
    if (picture.isNull())
        return StampOutcome::NotLoadable;
    const StampOutcome outcome = StampPreview(picture, watermark);
    if (outcome != StampOutcome::Stamped)
        return outcome;
    return SaveJpeg(picture, path, kJpegQuality) ? StampOutcome::Stamped : StampOutcome::NotSaved;
}

} // namespace

QString StampOutcomeReason(StampOutcome outcome)
{
    switch (outcome) {
    case StampOutcome::Stamped:
        return QString();
    case StampOutcome::MarkDoesNotFit:
        return QStringLiteral("the watermark text or picture is not smaller than the picture");
    case StampOutcome::NothingToStamp:
        return QStringLiteral("the watermark is empty");
    case StampOutcome::FileMissing:
        return QStringLiteral("no such file");
    case StampOutcome::NotRegularFile:
        return QStringLiteral("it is not a regular file (a FIFO, a device or a folder)");
    case StampOutcome::FileTooLarge:
        return QStringLiteral("the picture is over 1000 pixels on a side or over 1000 KB");
    case StampOutcome::NotLoadable:
        return QStringLiteral("the file is not a picture that can be read");
    case StampOutcome::NotSaved:
        return QStringLiteral("the stamped picture could not be written");
    }
    return QString();
}

QSize TextMarkSize(const QString &text, int fontPoints)
{
    // Fonts need the GUI application; without one there is no text mark.
    if (!HasFonts())
        return QSize();
    const QFontMetrics metrics(WatermarkFont(fontPoints));
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

QImage RenderTextMark(const QString &text, int fontPoints)
{
    const QSize size = TextMarkSize(text, fontPoints);
    if (size.isEmpty())
        return QImage();
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(kTextCanvasBackground);
    const QFont font = WatermarkFont(fontPoints);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(kTextColour));
    painter.drawText(0, QFontMetrics(font).ascent(), text);
    return canvas;
}

StampOutcome StampPreview(QImage &preview, const Watermark &watermark)
{
    const WatermarkSettings &settings = watermark.settings;
    const StampInputs inputs = ReadInputs(settings);
    // Both marks must fit, whichever is stamped.
    if (!Fits(preview.size(), TextMarkSize(settings.text, inputs.fontPoints))
        || !Fits(preview.size(), watermark.picture.size()))
        return StampOutcome::MarkDoesNotFit;
    const bool textMode = settings.mode == WatermarkMode::Text;
    const QImage mark =
        textMode ? RenderTextMark(settings.text, inputs.fontPoints) : ToMarkCanvas(watermark.picture);
    if (mark.isNull())
        return StampOutcome::NothingToStamp;
    if (preview.format() != QImage::Format_RGB32)
        preview = ToCanvas(preview);
    const qint64 x0 = RoundHalfEven(qint64(preview.width() - mark.width()) * inputs.left, 100);
    const qint64 y0 = RoundHalfEven(qint64(preview.height() - mark.height()) * inputs.top, 100);
    if (textMode)
        DrawTextMark(preview, mark, x0, y0, inputs.colour);
    else
        BlendPictureMark(preview, mark, x0, y0, inputs.transparency);
    return StampOutcome::Stamped;
}

StampOutcome StampPictureFile(const QString &path, const Watermark &watermark, const QString &trackerHost)
{
    const StampOutcome outcome = StampFile(path, watermark, trackerHost);
    if (outcome != StampOutcome::Stamped)
        qCInfo(lcPicture) << "not stamped:" << path << StampOutcomeReason(outcome);
    return outcome;
}

} // namespace velmora
