/*
 * Checks the picture-file helpers against files written into a temporary folder: which names count
 * as pictures, the size text read from a file's header and length, the two too-large tests,
 * whether content decodes, and how SaveJpeg replaces a file. Files come either from the fixtures,
 * which write headers byte by byte and pad them to a chosen length, or from Qt's own encoders
 * where real decoding matters. Each table-driven test writes one file per case, calls the helper
 * and prints the case label on failure, and the tests share no state.
 */
#include "picture/PictureFiles.h"

#include "PictureFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace fixtures;

namespace {

// Kilobytes of 1024 bytes. The expected size texts give up to two decimals and drop a zero whole
// part and trailing zeros: 123 × 1024 + 461 bytes reads 123.45, a 10-byte GIF header .01, exactly
// 123 × 1024 bytes "123.", and an empty file just ".".
constexpr qint64 kKB = 1024;
// Passed to the name test as configuration; a name containing this host is not a picture.
const QString kTracker = QStringLiteral("cnzz.com");

QString L(const char *text)
{
    return QString::fromUtf8(text);
}

// Encodes into memory through QImageWriter. The progressive flag asks the JPEG writer for a
// progressive frame, so the size reader is tried on real output beyond baseline frames.
QByteArray Encoded(const QImage &picture, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return bytes;
}

} // namespace

// The table pins the name rules: only lowercase endings count, nothing may follow the ending (a
// query string fails), "jpgx" is no ending, blank text fails, and names holding "tongji" or the
// tracker host are refused.
TEST(PictureFiles, PictureNames)
{
    const struct {
        const char *text;
        bool picture;
    } cases[] = {
        {"a.jpg", true},
        {"a.jpeg", true},
        {"http://img.example/p/x.png", true},
        {"x.gif", true},
        {"x.bmp", true},
        {"a.JPG", false},
        {"a.jpg?x=1", false},
        {"a.tbi", false},
        {"a.jpgx", false},
        {"", false},
        {"   ", false},
        {"http://tongji.example/a.jpg", false},
        {"http://s.cnzz.com/stat.gif", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPictureName(L(c.text), kTracker), c.picture) << c.text;
    // The tracker host is configuration; without one only "tongji" is excluded.
    EXPECT_TRUE(IsPictureName(QStringLiteral("http://s.cnzz.com/stat.gif"), QString()));
}

// Dimensions come from the header bytes alone, while the kilobytes come from the file length, so
// padding sets the size text without real picture data. Headers the reader does not measure (an
// arithmetic-coded frame, PNG, a cut-off frame, an empty or missing file) give "0 ×0" but still
// report the length, and an icon width byte of 0 is shown as 0.
TEST(PictureFiles, SizeTextFromHeaders)
{
    QTemporaryDir dir;
    // In the filled case below, mid(1) drops the segment's own FF, so the three FFs after start of
    // image stand as fill bytes before the C1 frame code; 5 + 12 bytes give .02 KB.
    QByteArray padded = JpegHeader(0xC0, 640, 480);
    // Fill bytes before a marker are skipped one at a time.
    QByteArray filled = QByteArray("\xFF\xD8\xFF\xFF\xFF", 5) + Segment(0xC1, FramePayload(33, 44)).mid(1);
    const struct {
        const char *what;
        QByteArray bytes;
        const char *text;
    } cases[] = {
        {"bitmap", PaddedTo(BmpHeader(800, 600), 123 * kKB + 461), "800 ×600 (123.45 KB)"},
        {"gif", GifHeader(300, 20), "300 ×20 (.01 KB)"},
        {"baseline jpeg", PaddedTo(padded, 123 * kKB), "640 ×480 (123. KB)"},
        {"progressive jpeg", JpegHeader(0xC2, 1001, 10), "1001 ×10 (.07 KB)"},
        {"lossless jpeg", JpegHeader(0xC3, 7, 9), "7 ×9 (.07 KB)"},
        {"fill bytes", filled, "33 ×44 (.02 KB)"},
        {"arithmetic-coded jpeg", PaddedTo(JpegHeader(0xC9, 2000, 2000), 512), "0 ×0 (.5 KB)"},
        {"icon", IconHeader(32, 16), "32 ×16 (.02 KB)"},
        {"icon of 256 pixels", IconHeader(0, 0), "0 ×0 (.02 KB)"},
        {"placeable metafile", PaddedTo(MetafileHeader(1200, 900), 800 * kKB + 256), "1200 ×900 (800.25 KB)"},
        {"png", PaddedTo(Encoded(Filled(5, 5, qRgb(1, 2, 3)), "png"), 128), "0 ×0 (.13 KB)"},
        {"truncated jpeg frame", QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08\x01", 8), "0 ×0 (.01 KB)"},
        {"empty", QByteArray(), "0 ×0 (. KB)"},
    };
    // Files are named after the case label, with no picture ending, so these results depend on
    // content alone.
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.what));
        ASSERT_TRUE(WriteAll(path, c.bytes)) << c.what;
        EXPECT_EQ(PictureSizeText(path), L(c.text)) << c.what;
    }
    // A missing file reads like an empty one.
    EXPECT_EQ(PictureSizeText(dir.filePath(QStringLiteral("missing"))), L("0 ×0 (. KB)"));

    // Real encoder output.
    const QString jpeg = dir.filePath(QStringLiteral("real.jpg"));
    // Real progressive encoder output; only the dimensions are compared because the encoded length
    // is not fixed by the test.
    ASSERT_TRUE(WriteAll(jpeg, Encoded(Noisy(123, 45), "jpeg", true)));
    EXPECT_TRUE(PictureSizeText(jpeg).startsWith(L("123 ×45 ("))) << PictureSizeText(jpeg).toStdString();
}

// Limits the table shows: more than 1000 pixels wide or high, or more than 1000 KB (1000 × 1024 +
// 11 bytes is over, exactly 1000 KB is not). An arithmetic-coded frame gives no dimensions, so
// only its length can make it too large.
TEST(PictureFiles, TooLargeByWidthHeightOrKilobytes)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        bool tooLarge;
    } cases[] = {
        {"wide.jpg", PaddedTo(JpegHeader(0xC0, 1001, 10), 50 * kKB), true},
        {"square.jpg", PaddedTo(JpegHeader(0xC0, 1000, 1000), 1000 * kKB), false},
        {"tall.gif", GifHeader(10, 1001), true},
        {"heavy.bmp", PaddedTo(BmpHeader(10, 10), 1000 * kKB + 11), true},
        {"progressive.jpg", JpegHeader(0xC2, 1200, 10), true},
        {"arithmetic.jpg", PaddedTo(JpegHeader(0xC9, 5000, 5000), 50 * kKB), false},
        {"arithmetic_heavy.jpg", PaddedTo(JpegHeader(0xC9, 5000, 5000), 1001 * kKB), true},
        // The name test comes first: these are never too large.
        {"a.JPG", PaddedTo(JpegHeader(0xC0, 5000, 5000), 2000 * kKB), false},
        {"tongji.jpg", JpegHeader(0xC0, 5000, 5000), false},
        {"x.tbi", JpegHeader(0xC0, 5000, 5000), false},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteAll(path, c.bytes)) << c.name;
        EXPECT_EQ(PictureTooLarge(path, kTracker), c.tooLarge) << c.name;
    }
}

// Unlike PictureTooLarge, the name rules play no part here: uppercase endings that the name test
// refuses are still measured, on real encoder output and on a padded GIF header.
TEST(PictureFiles, TooLargeToStampWhateverTheName)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        bool tooLarge;
    } cases[] = {
        // Named as the export stores its pictures.
        {"wide.JPG", Encoded(Filled(1001, 4, qRgb(9, 9, 9)), "jpeg"), true},
        {"tall.PNG", Encoded(Filled(4, 1001, qRgb(9, 9, 9)), "png"), true},
        {"heavy.GIF", PaddedTo(GifHeader(10, 10), 1001 * kKB), true},
        {"fine.JPG", Encoded(Filled(1000, 1000, qRgb(9, 9, 9)), "jpeg"), false},
        {"fine.jpg", Encoded(Filled(300, 200, qRgb(9, 9, 9)), "jpeg"), false},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteAll(path, c.bytes)) << c.name;
        EXPECT_EQ(TooLargeToStamp(path, kTracker), c.tooLarge) << c.name;
    }
}

// Loading is judged by decoding the bytes: PNG data named .jpg loads, while an HTML page and a
// JPEG cut inside its frame segment (its first 30 bytes) do not. The GIF is the hand-written
// fixture.
TEST(PictureFiles, CanLoadPictureByContent)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"a.jpg", Encoded(Filled(8, 8, qRgb(1, 2, 3)), "jpeg"), true},
        {"a.GIF", Gif(8, 8, qRgb(1, 2, 3)), true},
        {"a.bmp", Encoded(Filled(8, 8, qRgb(1, 2, 3)), "bmp"), true},
        {"a.ico", Encoded(Filled(16, 16, qRgb(1, 2, 3)), "ico"), true},
        {"png_named.jpg", Encoded(Filled(8, 8, qRgb(1, 2, 3)), "png"), true},
        {"page.jpg", QByteArray("<html>not found</html>"), false},
        {"header_only.jpg", JpegHeader(0xC0, 8, 8).left(30), false},
        {"empty.jpg", QByteArray(), false},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteAll(path, c.bytes)) << c.name;
        EXPECT_EQ(CanLoadPicture(path), c.loads) << c.name;
    }
    EXPECT_FALSE(CanLoadPicture(dir.filePath(QStringLiteral("missing.jpg"))));
}

TEST(PictureFiles, SaveJpegReplacesTheFileAtTheQuality)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.GIF"));
    // Earlier bytes under a .GIF name show that the save overwrites the file whatever its ending.
    ASSERT_TRUE(WriteAll(path, QByteArray("earlier")));
    const QImage picture = Noisy(64, 48);
    ASSERT_TRUE(SaveJpeg(picture, path, 80));
    const QByteArray at80 = ReadAll(path);
    // The JPEG start-of-image marker.
    EXPECT_TRUE(at80.startsWith("\xFF\xD8"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(at80));
    EXPECT_EQ(back.size(), QSize(64, 48));

    // The quality reaches the encoder.
    ASSERT_TRUE(SaveJpeg(picture, path, 10));
    // Sizes at quality 10, 80 and 100 must rise strictly, which only holds if the quality reaches
    // the encoder.
    const qsizetype at10 = ReadAll(path).size();
    ASSERT_TRUE(SaveJpeg(picture, path, 100));
    EXPECT_LT(at10, at80.size());
    EXPECT_LT(at80.size(), ReadAll(path).size());
}

// A null picture, a missing folder and a folder in the file's place each make SaveJpeg return
// false, and the earlier file or folder is left as it was.
TEST(PictureFiles, FailedSaveLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.jpg"));
    ASSERT_TRUE(WriteAll(path, QByteArray("earlier")));
    EXPECT_FALSE(SaveJpeg(QImage(), path, 80));
    EXPECT_EQ(ReadAll(path), QByteArray("earlier"));
    EXPECT_FALSE(SaveJpeg(Noisy(4, 4), dir.filePath(QStringLiteral("no/such/folder/x.jpg")), 80));
    // A folder in the file's place cannot be replaced.
    const QString folder = dir.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(SaveJpeg(Noisy(4, 4), folder, 80));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
