/*
 * Checks stamping a watermark. StampPreview draws onto an image in memory and returns a
 * StampOutcome; StampPictureFile loads a file, checks its size and loadability, stamps it and
 * stores it as JPEG under the same name. In picture mode the mark picture is blended at the
 * transparency and placed by the left and top margins; in text mode a rendered text canvas gives
 * the shape and only its white pixels take the colour. The helpers build both kinds of watermark,
 * find the rectangle of changed pixels, reproduce the rounding of the placement and read the
 * quantisation tables back out of a stored JPEG.
 */
#include "picture/WatermarkStamp.h"

#include "PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMap>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>

#include <gtest/gtest.h>

using namespace velmora;
using namespace fixtures;

namespace {

// Distinct colours for the picture and the mark, so any changed pixel shows up against the
// untouched colour.
constexpr QRgb kTarget = qRgb(10, 20, 30);
constexpr QRgb kMark = qRgb(200, 100, 0);
const QString kTracker = QStringLiteral("cnzz.com");

// The fit test also covers the text canvas in picture mode, so a one-letter text at size 12 keeps
// that canvas from failing targets the picture mark fits.
Watermark PictureMark(const QImage &picture, int transparency, int left = 50, int top = 50)
{
    Watermark watermark;
    watermark.settings.mode = WatermarkMode::Picture;
    watermark.settings.text = QStringLiteral("a"); // a small text canvas
    watermark.settings.fontSize = QStringLiteral("12");
    watermark.settings.transparency = QString::number(transparency);
    watermark.settings.left = QString::number(left);
    watermark.settings.top = QString::number(top);
    watermark.picture = picture;
    return watermark;
}

// Mode, transparency and margins stay at their design values (text mode, 30, 50); the 4 × 4
// picture passes the fit test, which also covers the picture in text mode.
Watermark TextMark(const QString &text, const QString &fontSize)
{
    Watermark watermark;
    watermark.settings.text = text;
    watermark.settings.fontSize = fontSize;
    watermark.settings.colour = {QStringLiteral("0"), QStringLiteral("255"), QStringLiteral("0")};
    watermark.picture = Filled(4, 4, kMark);
    return watermark;
}

// The rectangle of pixels that differ from the untouched colour.
QRect Changed(const QImage &picture, QRgb untouched)
{
    // Starts as a null QRect, which a union with a pixel replaces; with nothing changed it stays
    // equal to QRect().
    QRect changed;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != untouched)
                changed |= QRect(x, y, 1, 1);
        }
    }
    return changed;
}

QByteArray Encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

// n / 2, a half going to the even neighbour.
int HalfOfHalfEven(int n)
{
    // For 101 the half is 50.5 and the floor 50 is already even, giving 50; for 103 the half is
    // 51.5 and the floor 51 is odd, giving 52. This matches the placement (Ht − Hm) × 50 / 100 at
    // the design margins.
    const int floor = n / 2;
    return n % 2 == 0 || floor % 2 == 0 ? floor : floor + 1;
}

// JPEG output shifts colours a little, so stamped files are compared with a tolerance per channel.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}


// The quantisation tables of a baseline JPEG, by table number, in the order
// the file stores them (zigzag).
QMap<int, QVector<int>> QuantisationTables(const QByteArray &jpeg)
{
    // Walks the marker segments from just after start of image. Each length counts its own two
    // bytes, so the next segment starts at at + 2 + length. The walk stops at the start of scan,
    // at a segment that runs past the end, or at any byte other than FF where a marker should be.
    QMap<int, QVector<int>> tables;
    const auto byte = [&jpeg](qsizetype at) { return int(quint8(jpeg.at(at))); };
    qsizetype at = 2; // behind the start-of-image marker
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        const qsizetype length = byte(at + 2) * 256 + byte(at + 3);
        if (marker == 0xDA || at + 2 + length > jpeg.size())
            break; // the scan: no table comes after it
        // One DQT segment can hold several tables. Each starts with a byte whose high half gives
        // the precision (not zero means 16-bit entries, 128 bytes) and whose low half gives the
        // table number; a later table with the same number replaces the earlier one.
        for (qsizetype t = at + 4; marker == 0xDB && t < at + 2 + length;) {
            const bool wide = (byte(t) >> 4) != 0;
            QVector<int> &table = tables[byte(t) & 0x0F];
            table.clear();
            for (int i = 0; i < 64; ++i)
                table << (wide ? byte(t + 1 + 2 * i) * 256 + byte(t + 2 + 2 * i) : byte(t + 1 + i));
            t += 1 + (wide ? 128 : 64);
        }
        at += 2 + length;
    }
    return tables;
}

// The tables the reference JPEG encoder makes for a quality, from its base
// tables for light and colour, in the stored (zigzag) order.
QVector<int> ExpectedTable(int quality, bool colour)
{
    static const int light[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                  14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                  18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    static const int colours[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // Quality below 50 scales by 5000 / quality, from 50 up by 200 − 2 × quality: 80 gives 40, 90
    // gives 20 and 75 gives 50. A base entry of 16 then becomes (16 × 40 + 50) / 100 = 6 at 80, 3
    // at 90 and 8 at 75, held to 1..255.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    QVector<int> table;
    for (int i = 0; i < 64; ++i) {
        // zigzag maps each stored position to an index of the base table, so the result comes out
        // in stored order.
        const int base = colour ? colours[zigzag[i]] : light[zigzag[i]];
        table << std::clamp((base * scale + 50) / 100, 1, 255);
    }
    return table;
}
} // namespace

// The mark lands at (Ht − Hm) × T / 100 from the top and likewise from the left, halves going to
// even, with transparency 0 so its pixels are copied. For a 300 × 300 target and a 100 × 40 mark:
// top 50 gives 130, left 1 gives 2, left 120 gives 240 cut to 60 columns, and top −10 gives −26,
// leaving 14 rows. A mark wholly outside changes nothing yet still reports Stamped.
TEST(WatermarkStamp, PictureMarkLandsAtTheMargins)
{
    const struct {
        QSize target;
        QSize mark;
        int left, top;
        QRect where;
    } cases[] = {
        {{300, 300}, {100, 40}, 50, 50, QRect(100, 130, 100, 40)},
        {{300, 300}, {100, 40}, 1, 100, QRect(2, 260, 100, 40)},
        // (Ht − Hm) × T / 100 of 50.5 goes to 50, of 51.5 to 52; widths alike.
        {{20, 111}, {10, 10}, 50, 50, QRect(5, 50, 10, 10)},
        {{20, 113}, {10, 10}, 50, 50, QRect(5, 52, 10, 10)},
        {{113, 40}, {10, 10}, 50, 50, QRect(52, 15, 10, 10)},
        // Margins past 100 or below 0: only the part inside is drawn.
        {{300, 300}, {100, 40}, 120, 50, QRect(240, 130, 60, 40)},
        {{300, 300}, {100, 40}, -10, 0, QRect(0, 0, 80, 40)},
        {{300, 300}, {100, 40}, 50, -100, QRect()},
        {{300, 300}, {100, 40}, 50, -10, QRect(100, 0, 100, 14)},
        {{300, 300}, {100, 40}, 2000000000, 50, QRect()},
    };
    for (const auto &c : cases) {
        QImage target = Filled(c.target.width(), c.target.height(), kTarget);
        const StampOutcome outcome =
            StampPreview(target, PictureMark(Filled(c.mark.width(), c.mark.height(), kMark), 0, c.left, c.top));
        EXPECT_EQ(outcome, StampOutcome::Stamped) << c.left << " " << c.top;
        // The target keeps its size.
        EXPECT_EQ(target.size(), c.target);
        const QRect changed = Changed(target, kTarget);
        EXPECT_EQ(changed, c.where) << c.left << " " << c.top;
        // At transparency 0 the corners of the changed area hold the mark colour exactly.
        if (!changed.isEmpty()) {
            EXPECT_EQ(target.pixel(changed.topLeft()), kMark);
            EXPECT_EQ(target.pixel(changed.bottomRight()), kMark);
        }
    }
}

// Each channel becomes mark + T × (target − mark) / 100, halves going to even, held to 0..255. At
// 200: red 255 + 2 × (0 − 255) = −255 gives 0, green 0 + 2 × 255 = 510 gives 255, blue 100 + 2 ×
// 155 = 410 gives 255.
TEST(WatermarkStamp, PictureMarkBlendsAtTheTransparency)
{
    const struct {
        QRgb mark;
        QRgb target;
        int transparency;
        QRgb result;
    } cases[] = {
        {qRgb(255, 255, 255), kTarget, 0, qRgb(255, 255, 255)},
        {qRgb(255, 255, 255), kTarget, 100, kTarget},
        // 70 % of the mark: 200 → 140, 100 stays, 0 − 30 × (0 − 255) / 100 = 76.5 → 76.
        {qRgb(200, 100, 0), qRgb(0, 100, 255), 30, qRgb(140, 100, 76)},
        // Halves go to the even neighbour: 0.5 → 0, 1.5 → 2, 2.5 → 2.
        {qRgb(1, 3, 5), qRgb(0, 0, 0), 50, qRgb(0, 2, 2)},
        // Outside 0 to 100 the channels are held to 0..255.
        {qRgb(255, 0, 100), qRgb(0, 255, 255), 200, qRgb(0, 255, 255)},
        {qRgb(200, 100, 0), qRgb(0, 255, 255), -100, qRgb(255, 0, 0)},
    };
    for (const auto &c : cases) {
        QImage target = Filled(50, 50, c.target);
        // A 10 × 10 mark at margins 50 on 50 × 50 lands at 40 × 50 / 100 = 20, so (20, 20) is its
        // first pixel and (19, 19) stays as it was.
        ASSERT_EQ(StampPreview(target, PictureMark(Filled(10, 10, c.mark), c.transparency)), StampOutcome::Stamped);
        EXPECT_EQ(target.pixel(20, 20), c.result) << c.transparency;
        EXPECT_EQ(target.pixel(19, 19), c.target);
    }

    // Boxes that hold no number: transparency 50, margins 50.
    Watermark loose = PictureMark(Filled(10, 10, qRgb(100, 100, 100)), 0);
    loose.settings.transparency = QStringLiteral("x");
    loose.settings.left = QString();
    loose.settings.top = QStringLiteral("abc");
    QImage target = Filled(50, 50, qRgb(0, 0, 0));
    ASSERT_EQ(StampPreview(target, loose), StampOutcome::Stamped);
    // Margins of 50 put the mark at (20, 20), and transparency 50 takes grey 100 half way to
    // black, 50.
    EXPECT_EQ(Changed(target, qRgb(0, 0, 0)), QRect(20, 20, 10, 10));
    EXPECT_EQ(target.pixel(20, 20), qRgb(50, 50, 50));
}

// A mark as wide or as high as the target does not fit, so marks must be strictly smaller, and the
// target is then left untouched. A null picture in picture mode reports NothingToStamp.
TEST(WatermarkStamp, MarksMustBeSmallerThanThePicture)
{
    const struct {
        const char *what;
        Watermark watermark;
    } cases[] = {
        {"picture as wide", PictureMark(Filled(300, 10, kMark), 0)},
        {"picture as high", PictureMark(Filled(10, 300, kMark), 0)},
        // Both marks are checked whichever is stamped.
        {"long text in picture mode", [] {
             Watermark w = PictureMark(Filled(10, 10, kMark), 0);
             w.settings.text = QStringLiteral("一段很长很长的水印文字");
             w.settings.fontSize = QStringLiteral("72");
             return w;
         }()},
        {"big picture in text mode", [&] {
             Watermark w = TextMark(QStringLiteral("a"), QStringLiteral("12"));
             w.picture = Filled(300, 300, kMark);
             return w;
         }()},
    };
    for (const auto &c : cases) {
        QImage target = Filled(300, 300, kTarget);
        EXPECT_EQ(StampPreview(target, c.watermark), StampOutcome::MarkDoesNotFit) << c.what;
        EXPECT_EQ(Changed(target, kTarget), QRect()) << c.what;
    }
    Watermark empty = PictureMark(QImage(), 0);
    QImage target = Filled(30, 30, kTarget);
    EXPECT_EQ(StampPreview(target, empty), StampOutcome::NothingToStamp);
    EXPECT_EQ(Changed(target, kTarget), QRect());
}

TEST(WatermarkStamp, TextModeColoursTheWhitePixelsOfTheTextCanvas)
{
    // The canvas shows white glyphs on 240 grey, with softened edges in other shades, and its size
    // must match TextMarkSize for the same text and size.
    const QImage canvas = RenderTextMark(QStringLiteral("Velmora水印"), 24);
    ASSERT_FALSE(canvas.isNull());
    EXPECT_EQ(canvas.size(), TextMarkSize(QStringLiteral("Velmora水印"), 24));
    int white = 0;
    int edges = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb pixel = canvas.pixel(x, y);
            white += pixel == qRgb(255, 255, 255);
            edges += pixel != qRgb(255, 255, 255) && pixel != qRgb(240, 240, 240);
        }
    }
    ASSERT_GT(white, 50);
    ASSERT_GT(edges, 0); // softened glyph edges, which stay unstamped

    QImage target = Filled(400, 200, kTarget);
    const Watermark watermark = TextMark(QStringLiteral("Velmora水印"), QStringLiteral("24"));
    ASSERT_EQ(StampPreview(target, watermark), StampOutcome::Stamped);
    // TextMark keeps the design margins of 50, so the canvas is centred with the same
    // halves-to-even rounding as a picture mark.
    const int x0 = HalfOfHalfEven(400 - canvas.width());
    const int y0 = HalfOfHalfEven(200 - canvas.height());
    int coloured = 0;
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const QPoint inCanvas(x - x0, y - y0);
            const bool whiteThere =
                canvas.rect().contains(inCanvas) && canvas.pixel(inCanvas) == qRgb(255, 255, 255);
            // Only pure white canvas pixels take the colour, and fully, though the design
            // transparency is 30; edge and background pixels leave the target as it was.
            ASSERT_EQ(target.pixel(x, y), whiteThere ? qRgb(0, 255, 0) : kTarget) << x << "," << y;
            coloured += whiteThere;
        }
    }
    EXPECT_EQ(coloured, white);
}

TEST(WatermarkStamp, TextModeFallbacks)
{
    // A font size that is no number is 12; a colour box that is none keeps
    // its design value (red 255), one past 0..255 is held to it.
    Watermark loose = TextMark(QStringLiteral("ab"), QStringLiteral("big"));
    loose.settings.colour = {QStringLiteral("x"), QStringLiteral("300"), QStringLiteral("-4")};
    QImage target = Filled(200, 100, kTarget);
    ASSERT_EQ(StampPreview(target, loose), StampOutcome::Stamped);
    Watermark twelve = TextMark(QStringLiteral("ab"), QStringLiteral("12"));
    twelve.settings.colour = {QStringLiteral("255"), QStringLiteral("255"), QStringLiteral("0")};
    QImage expected = Filled(200, 100, kTarget);
    ASSERT_EQ(StampPreview(expected, twelve), StampOutcome::Stamped);
    EXPECT_FALSE(Changed(target, kTarget).isEmpty());
    // The whole images compare equal, so "big" renders at size 12 and the colour comes out as
    // (255, 255, 0).
    EXPECT_EQ(target, expected);

    QImage untouched = Filled(200, 100, kTarget);
    // Empty text in text mode leaves nothing to stamp.
    EXPECT_EQ(StampPreview(untouched, TextMark(QString(), QStringLiteral("16"))), StampOutcome::NothingToStamp);
    EXPECT_EQ(Changed(untouched, kTarget), QRect());
}

// A 20 × 10 white mark at margins 50 on a 60 × 40 picture covers columns 20..39 and rows 15..24,
// so (30, 20) is inside and (5, 5) outside. Uppercase endings are stamped, a JPEG 1001 wide is too
// large under either case of ending, and a 20-wide BMP is only as wide as the mark.
TEST(WatermarkStamp, PictureFileIsStampedOrLeftUntouched)
{
    QTemporaryDir dir;
    const Watermark watermark = PictureMark(Filled(20, 10, qRgb(255, 255, 255)), 0);
    const struct {
        const char *name;
        QByteArray bytes;
        StampOutcome outcome;
    } cases[] = {
        {"small.PNG", Encoded(Filled(60, 40, qRgb(0, 0, 0)), "png"), StampOutcome::Stamped},
        {"small.GIF", Gif(60, 40, qRgb(0, 0, 0)), StampOutcome::Stamped},
        {"wide.jpg", Encoded(Filled(1001, 40, qRgb(0, 0, 0)), "jpeg"), StampOutcome::FileTooLarge},
        {"wide.JPG", Encoded(Filled(1001, 40, qRgb(0, 0, 0)), "jpeg"), StampOutcome::FileTooLarge},
        {"page.JPG", QByteArray("<html>gone</html>"), StampOutcome::NotLoadable},
        {"tiny.BMP", Encoded(Filled(20, 40, qRgb(0, 0, 0)), "bmp"), StampOutcome::MarkDoesNotFit},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteAll(path, c.bytes)) << c.name;
        EXPECT_EQ(StampPictureFile(path, watermark, kTracker), c.outcome) << c.name;
        const QByteArray after = ReadAll(path);
        // Any outcome but Stamped leaves the file byte for byte as it was.
        if (c.outcome != StampOutcome::Stamped) {
            EXPECT_EQ(after, c.bytes) << c.name;
            continue;
        }
        // Rewritten as JPEG under the same name, with the mark in the middle.
        EXPECT_TRUE(after.startsWith("\xFF\xD8")) << c.name;
        QImage stamped;
        ASSERT_TRUE(stamped.loadFromData(after)) << c.name;
        EXPECT_EQ(stamped.size(), QSize(60, 40));
        EXPECT_TRUE(Near(stamped.pixel(30, 20), qRgb(255, 255, 255), 24)) << c.name;
        EXPECT_TRUE(Near(stamped.pixel(5, 5), qRgb(0, 0, 0), 24)) << c.name;
    }
    EXPECT_EQ(StampPictureFile(dir.filePath(QStringLiteral("missing.jpg")), watermark, kTracker),
              StampOutcome::FileMissing);
    // A missing file is not created by the attempt.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.jpg"))));
}

TEST(WatermarkStamp, TransparentPartsBecomeWhite)
{
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(0, 0, 200, 255));
    // Fully transparent pixels become white, opaque ones keep their colour, and the canvas has no
    // alpha channel.
    const QImage canvas = ToCanvas(picture);
    EXPECT_EQ(canvas.format(), QImage::Format_RGB32);
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(1, 0), qRgb(0, 0, 200));
}

// A stamped picture is stored at JPEG quality 80: its quantisation tables
// are the ones the encoder makes for 80, which tell it from 75 or 90.
TEST(WatermarkStamp, StampedPictureIsStoredAtQuality80)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(WriteAll(path, Encoded(Filled(120, 80, qRgb(40, 120, 200)), "png")));
    ASSERT_EQ(StampPictureFile(path, PictureMark(Filled(20, 10, qRgb(255, 255, 255)), 0), kTracker),
              StampOutcome::Stamped);

    const QMap<int, QVector<int>> tables = QuantisationTables(ReadAll(path));
    // Two tables are expected, number 0 for light and number 1 for colour.
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables.value(0), ExpectedTable(80, false));
    EXPECT_EQ(tables.value(1), ExpectedTable(80, true));
    // The tables do tell the qualities apart.
    EXPECT_NE(ExpectedTable(80, false), ExpectedTable(90, false));
    EXPECT_NE(ExpectedTable(80, false), ExpectedTable(75, false));
}

// A PNG logo keeps its transparent parts: each pixel's opacity scales the
// blend, so a transparent pixel leaves the picture as it was and an opaque
// one blends at the transparency alone.
TEST(WatermarkStamp, APngLogosTransparencyScalesTheBlend)
{
    // Each channel becomes target + a × (mark − target) × (100 − T) / 100, with a the pixel's
    // alpha over 255. At 50 the opaque red goes 10 + 190 / 2 = 105 and the half-opaque one 10 +
    // 190 × 128 / 255 / 2 ≈ 57.7, so 58.
    QImage logo(10, 10, QImage::Format_ARGB32);
    logo.fill(qRgba(200, 100, 0, 0));
    for (int y = 0; y < 10; ++y) {
        logo.setPixel(0, y, qRgba(200, 100, 0, 255));
        logo.setPixel(1, y, qRgba(200, 100, 0, 128));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(path, "PNG"));
    EXPECT_TRUE(HasWatermarkPictureEnding(path));
    // The mark loader keeps the PNG's alpha channel.
    const QImage mark = LoadMarkPicture(path);
    ASSERT_TRUE(mark.hasAlphaChannel());
    // As a canvas (the sample pictures) it is still laid on white.
    EXPECT_FALSE(LoadCanvasPicture(path).hasAlphaChannel());

    const struct {
        int transparency;
        QRgb opaque, half;
    } cases[] = {
        // 10 + 190 × 128 / 255 = 105.4 → 105; 20 + 80 × 128 / 255 = 60.2; 30 − 30 × 128 / 255 = 14.9.
        {0, qRgb(200, 100, 0), qRgb(105, 60, 15)},
        // At 50 the opaque pixel goes half way; the half opaque one a quarter.
        {50, qRgb(105, 60, 15), qRgb(58, 40, 22)},
        {100, kTarget, kTarget},
    };
    for (const auto &c : cases) {
        QImage target = Filled(50, 50, kTarget);
        // Margins 0 put the mark at the top left, so column 0 is opaque, column 1 half opaque and
        // columns 2 onward fully transparent.
        ASSERT_EQ(StampPreview(target, PictureMark(mark, c.transparency, 0, 0)), StampOutcome::Stamped);
        EXPECT_EQ(target.pixel(0, 5), c.opaque) << c.transparency;
        EXPECT_EQ(target.pixel(1, 5), c.half) << c.transparency;
        EXPECT_EQ(target.pixel(2, 5), kTarget) << c.transparency;
        EXPECT_EQ(target.pixel(9, 9), kTarget) << c.transparency;
    }
}
