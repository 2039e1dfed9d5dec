/*
 * Checks how a watermark is read from a settings folder: setsy.txt holds one GBK line that sets
 * the mode and names a picture, which is used when it loads, else the sample sy_pic2.jpg, else the
 * built-in 100 × 40 picture. ReadWatermark also reports a settings file or picture it refused,
 * with the reason, while still handing back a usable watermark. The fixture gives every test a
 * fresh temporary folder holding a 30 × 12 blue logo.bmp, and its helpers write settings lines and
 * the 7 × 5 green sample.
 */
#include "picture/Watermark.h"

#include "PictureFixtures.h"
#include "core/Gbk.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

using namespace velmora;
using namespace fixtures;

namespace {

class WatermarkLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs without its folder and
        // logo.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Filled(30, 12, qRgb(0, 0, 255)).save(File("logo.bmp"), "BMP"));
    }
    QString File(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Lines are stored in GBK with a CRLF break, the format SaveWatermarkSettings writes; the
    // ASSERT inside only leaves this helper.
    void SaveSettings(const QString &line) { ASSERT_TRUE(WriteAll(File("setsy.txt"), TextToGbk(line + "\r\n"))); }
    void SaveSampleWatermark() { ASSERT_TRUE(Filled(7, 5, qRgb(0, 255, 0)).save(File("sy_pic2.jpg"), "JPEG")); }

    QTemporaryDir dir;
};

} // namespace

// With no setsy.txt both the settings and the picture are the design ones.
TEST_F(WatermarkLoad, DesignValuesAndTheBuiltInPictureWithoutAFile)
{
    const Watermark watermark = LoadWatermark(dir.path());
    EXPECT_EQ(watermark.settings, WatermarkSettings());
    EXPECT_EQ(watermark.picture, BuiltInWatermarkPicture());
    EXPECT_EQ(watermark.picture.size(), QSize(100, 40));
}

// Fields after the mode are text, font size, transparency, three colours, left, top and picture
// path. A path without a picture ending, or no path, skips the sample and gives the built-in
// picture, while a picture ending whose file is gone gives the sample.
TEST_F(WatermarkLoad, PictureModeLoadsTheSavedPicture)
{
    SaveSampleWatermark();
    const struct {
        QString line;
        QSize picture; // 30 × 12 the saved one, 7 × 5 the sample, 100 × 40 built in
    } cases[] = {
        {QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + File("logo.bmp"), {30, 12}},
        // A mode field other than "文字水印" is picture mode.
        {QStringLiteral("x#t#16#30#255#0#0#50#50#") + File("logo.bmp"), {30, 12}},
        // The saved picture is gone: the sample watermark picture.
        {QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + File("gone.jpg"), {7, 5}},
        // Only paths with a picture ending are tried.
        {QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + File("logo.tif"), {100, 40}},
        {QStringLiteral("图片水印#t#16#30#255#0#0#50#50#"), {100, 40}},
        // Text mode never loads the picture.
        {QStringLiteral("文字水印#t#16#30#255#0#0#50#50#") + File("logo.bmp"), {100, 40}},
    };
    for (const auto &c : cases) {
        SaveSettings(c.line);
        const Watermark watermark = LoadWatermark(dir.path());
        EXPECT_EQ(watermark.picture.size(), c.picture) << c.line.toStdString();
        // Whichever picture is chosen comes back as RGB32.
        EXPECT_EQ(watermark.picture.format(), QImage::Format_RGB32);
    }
    SaveSettings(cases[0].line);
    // The blue first pixel shows the logo itself was loaded, not the green sample.
    EXPECT_EQ(LoadWatermark(dir.path()).picture.pixel(0, 0), qRgb(0, 0, 255));

    // Neither the saved nor the sample picture: the built-in one stays.
    QFile::remove(File("sy_pic2.jpg"));
    SaveSettings(cases[2].line);
    // With the sample removed as well, a gone picture leaves the built-in one.
    EXPECT_EQ(LoadWatermark(dir.path()).picture, BuiltInWatermarkPicture());
}

// A settings file or watermark picture that is there but no regular file,
// or far too large, is refused at once and named; the watermark is then the
// one the window shows, the sample picture in place of the saved one.
TEST_F(WatermarkLoad, FilesThatAreNoRegularFilesOrTooLargeAreRefusedAndNamed)
{
    SaveSampleWatermark();
    // A FIFO with no writer would block a read and /dev/zero never ends, so both have to be
    // refused by file type before any read.
    const QString fifo = File("fifo.jpg");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = File("zero.jpg");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString huge = File("huge.jpg");
    // One byte past the bound for a canvas picture.
    ASSERT_TRUE(WriteAll(huge, QByteArray(kMaxCanvasPictureBytes + 1, 'x')));
    const struct {
        const char *what;
        std::function<void()> arrange;
        QString refused;
        FileRefusal why;
    } cases[] = {
        {"setsy.txt a FIFO", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(File("setsy.txt")).constData(), 0600), 0); },
         File("setsy.txt"), FileRefusal::NotRegular},
        {"setsy.txt a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), File("setsy.txt"))); },
         File("setsy.txt"), FileRefusal::NotRegular},
        {"setsy.txt past a settings file", [&] { ASSERT_TRUE(WriteAll(File("setsy.txt"), QByteArray(kMaxSettingsFileBytes + 1, '#'))); },
         File("setsy.txt"), FileRefusal::TooLarge},
        {"the picture a FIFO", [&] { SaveSettings(QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + fifo); }, fifo,
         FileRefusal::NotRegular},
        {"the picture a link to /dev/zero", [&] { SaveSettings(QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + zero); },
         zero, FileRefusal::NotRegular},
        {"the picture past its bound", [&] { SaveSettings(QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + huge); },
         huge, FileRefusal::TooLarge},
    };
    for (const auto &c : cases) {
        // mkfifo and QFile::link fail on an existing path, so each case starts with setsy.txt
        // removed; the picture cases write it again in picture mode naming the refused file.
        QFile::remove(File("setsy.txt"));
        c.arrange();
        const WatermarkRead read = ReadWatermark(dir.path());
        ASSERT_TRUE(read.refused) << c.what;
        EXPECT_EQ(read.refused->path, c.refused) << c.what;
        EXPECT_EQ(read.refused->why, c.why) << c.what;
        EXPECT_TRUE(RefusedFileText(*read.refused).startsWith(c.refused)) << c.what;
        // A refused settings file leaves the design watermark with its built-in picture; a refused
        // picture leaves picture mode with the sample.
        const bool pictureMode = c.refused != File("setsy.txt");
        EXPECT_EQ(read.watermark.picture.size(), pictureMode ? QSize(7, 5) : QSize(100, 40)) << c.what;
    }
    // A missing file is no refusal: the window never saved.
    QFile::remove(File("setsy.txt"));
    // Neither a missing settings file nor a missing picture counts as a refusal.
    EXPECT_FALSE(ReadWatermark(dir.path()).refused);
    SaveSettings(QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + File("gone.jpg"));
    EXPECT_FALSE(ReadWatermark(dir.path()).refused);
}

// sy_pic1.jpg is used only when it decodes; a missing file or HTML under that name gives the
// built-in sample.
TEST_F(WatermarkLoad, SamplePictureOrTheBuiltInOne)
{
    EXPECT_EQ(SamplePicture(dir.path()), BuiltInSamplePicture());
    ASSERT_TRUE(WriteAll(File("sy_pic1.jpg"), QByteArray("<html>missing</html>")));
    EXPECT_EQ(SamplePicture(dir.path()), BuiltInSamplePicture());
    ASSERT_TRUE(Filled(40, 30, qRgb(1, 2, 3)).save(File("sy_pic1.jpg"), "JPEG"));
    EXPECT_EQ(SamplePicture(dir.path()).size(), QSize(40, 30));
}

// Only all-lowercase or all-uppercase jpg, gif, bmp and png fit; mixed case, "jpeg", a trailing
// space and empty text do not.
TEST(WatermarkPictureEnding, EndingsInEitherCase)
{
    const struct {
        const char *path;
        bool fits;
    } cases[] = {
        {"a.jpg", true}, {"a.JPG", true},  {"a.gif", true},   {"a.GIF", true},   {"a.bmp", true},
        {"a.BMP", true}, {"a.png", true},  {"a.PNG", true},   {"a.Jpg", false},  {"a.Png", false},
        {"a.tif", false}, {"a.jpeg", false}, {"a.jpg ", false}, {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasWatermarkPictureEnding(QString::fromLatin1(c.path)), c.fits) << c.path;
}
