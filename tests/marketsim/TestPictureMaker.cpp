/*
 * Checks that PictureMaker turns an item name into a repeatable picture and encodes it as JPEG,
 * PNG or GIF, and that GifWriter's GIF coder round-trips both indexed and true-colour images.
 * Every check reads the produced bytes back through Qt's QImageReader with decode and compares
 * pixels with differingPixels, so the encoders are judged by a separate reader rather than by
 * their own output. PictureMaker::draw gives the raw picture and encode gives bytes, while picture
 * is checked end to end from name, format and size to bytes.
 */
#include "GifWriter.h"
#include "PictureMaker.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Wraps the bytes in an in-memory device so QImageReader can read them with an explicit format; a
// failed read gives a null QImage, which callers catch with isNull or a size comparison.
QImage decode(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}

// Number of pixels that differ between two pictures of the same size.
qsizetype differingPixels(const QImage &a, const QImage &b)
{
    // Both sides go to RGB32 so an indexed GIF decode and a 32-bit drawing compare by colour, not
    // by palette index; the loops run over a's size only, so callers are expected to pass pictures
    // of equal size.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qsizetype count = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col)
            count += x.pixel(col, row) != y.pixel(col, row);
    }
    return count;
}

} // namespace

TEST(PictureMaker, EveryTypeDecodesAndStartsWithItsSignature)
{
    using F = PictureMaker::Format;
    // Each format with the Qt reader name used to decode it and the first two bytes its output
    // must start with.
    struct Case {
        F format;
        const char *reader;
        QByteArray magic;
    } cases[] = {
        {F::Jpeg, "jpeg", QByteArray::fromHex("ffd8")},
        {F::Png, "png", QByteArray::fromHex("8950")},
        {F::Gif, "gif", "GI"},
    };
    PictureMaker maker;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reader);
        // A default QSize is invalid and asks for the default picture, which must come out 400 by
        // 400; the other sizes, including a non-square one, must be kept exactly.
        for (const QSize size : {QSize(), QSize(60, 60), QSize(310, 120)}) {
            const QByteArray bytes = maker.picture(QStringLiteral("i612345678901_1"), c.format, size);
            ASSERT_TRUE(bytes.startsWith(c.magic));
            const QImage image = decode(bytes, c.reader);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), size.isValid() ? size : QSize(400, 400));
        }
    }
}

TEST(PictureMaker, LosslessTypesKeepTheDrawnPicture)
{
    // A few names so that every stripe pattern is drawn.
    for (const char *name : {"a", "b", "c", "d", "e", "shoe_2", "tea-1"}) {
        SCOPED_TRACE(name);
        const QImage drawn = PictureMaker::draw(QLatin1String(name));
        // PNG and GIF must give back the drawn picture pixel for pixel, so for GIF the drawing
        // must fit into a palette without any colour reduction.
        EXPECT_EQ(differingPixels(decode(PictureMaker::encode(drawn, PictureMaker::Format::Png), "png"), drawn), 0);
        EXPECT_EQ(differingPixels(decode(PictureMaker::encode(drawn, PictureMaker::Format::Gif), "gif"), drawn), 0);
    }
}

TEST(PictureMaker, SameNameSamePictureOtherNameOtherPicture)
{
    const QImage a = PictureMaker::draw(QStringLiteral("i612345678901_1"));
    EXPECT_EQ(differingPixels(a, PictureMaker::draw(QStringLiteral("i612345678901_1"))), 0);
    // Names that differ only in their last character must change more than a tenth of the 400 by
    // 400 default picture, that is more than 16000 pixels.
    EXPECT_GT(differingPixels(a, PictureMaker::draw(QStringLiteral("i612345678901_2"))), 400 * 400 / 10);

    PictureMaker maker;
    const QByteArray first = maker.picture(QStringLiteral("x"), PictureMaker::Format::Jpeg);
    // The same maker asked twice and a fresh maker must give identical bytes, so nothing kept
    // inside a maker may change the output.
    EXPECT_EQ(maker.picture(QStringLiteral("x"), PictureMaker::Format::Jpeg), first);
    EXPECT_EQ(PictureMaker().picture(QStringLiteral("x"), PictureMaker::Format::Jpeg), first);
}

TEST(GifWriter, ManyColoursAndLongRunsSurviveTheCoder)
{
    // Random pixels over 256 colours fill the code table again and again, so
    // the coder must clear it many times; a single-colour picture makes
    // long strings instead. Both must decode to exactly the same indexes.
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours.append(qRgb(i, 255 - i, (i * 37) % 256));

    QImage noise(257, 193, QImage::Format_Indexed8);
    noise.setColorTable(colours);
    // A fixed seed keeps the noise picture, and so any failure, the same on every run.
    QRandomGenerator random(42);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.bounded(256));
    }
    QImage flat(640, 480, QImage::Format_Indexed8);
    flat.setColorTable(colours);
    flat.fill(7);
    // A 1 by 1 picture is the smallest input the coder must handle.
    QImage tiny(1, 1, QImage::Format_Indexed8);
    tiny.setColorTable(colours);
    tiny.fill(255);

    for (const QImage &image : {noise, flat, tiny}) {
        const QByteArray gif = GifWriter::write(image);
        ASSERT_TRUE(gif.startsWith("GIF89a"));
        // A GIF stream ends with the ';' trailer byte, so a missing trailer means the writer
        // stopped early.
        ASSERT_TRUE(gif.endsWith(";"));
        const QImage back = decode(gif, "gif");
        ASSERT_EQ(back.size(), image.size());
        EXPECT_EQ(differingPixels(back, image), 0);
    }
    // The flat picture must actually compress.
    EXPECT_LT(GifWriter::write(flat).size(), 640 * 480 / 4);
}

TEST(GifWriter, SmoothPictureIsReducedToAPaletteAndStillDecodes)
{
    QImage gradient(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y) {
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x * 255 / 299, y * 255 / 199, (x + y) % 256));
    }
    const QImage back = decode(GifWriter::write(gradient), "gif");
    ASSERT_EQ(back.size(), gradient.size());
    // Palette reduction changes colours a little, never a lot.
    const QImage rgb = back.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb a = rgb.pixel(x, y);
            const QRgb b = gradient.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
        }
    }
    // A channel error of 80 or more at any single pixel fails the test.
    EXPECT_LT(worst, 80);
}
