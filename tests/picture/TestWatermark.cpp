#include "picture/Watermark.h"

#include "PictureFixtures.h"
#include "core/Gbk.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace fixtures;

namespace {

class WatermarkLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Filled(30, 12, qRgb(0, 0, 255)).save(File("logo.bmp"), "BMP"));
    }
    QString File(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    void SaveSettings(const QString &line) { ASSERT_TRUE(WriteAll(File("setsy.txt"), TextToGbk(line + "\r\n"))); }
    void SaveSampleWatermark() { ASSERT_TRUE(Filled(7, 5, qRgb(0, 255, 0)).save(File("sy_pic2.jpg"), "JPEG")); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(WatermarkLoad, DesignValuesAndTheBuiltInPictureWithoutAFile)
{
    const Watermark watermark = LoadWatermark(dir.path());
    EXPECT_EQ(watermark.settings, WatermarkSettings());
    EXPECT_EQ(watermark.picture, BuiltInWatermarkPicture());
    EXPECT_EQ(watermark.picture.size(), QSize(100, 40));
}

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
        {QStringLiteral("图片水印#t#16#30#255#0#0#50#50#") + File("logo.png"), {100, 40}},
        {QStringLiteral("图片水印#t#16#30#255#0#0#50#50#"), {100, 40}},
        // Text mode never loads the picture.
        {QStringLiteral("文字水印#t#16#30#255#0#0#50#50#") + File("logo.bmp"), {100, 40}},
    };
    for (const auto &c : cases) {
        SaveSettings(c.line);
        const Watermark watermark = LoadWatermark(dir.path());
        EXPECT_EQ(watermark.picture.size(), c.picture) << c.line.toStdString();
        EXPECT_EQ(watermark.picture.format(), QImage::Format_RGB32);
    }
    SaveSettings(cases[0].line);
    EXPECT_EQ(LoadWatermark(dir.path()).picture.pixel(0, 0), qRgb(0, 0, 255));

    // Neither the saved nor the sample picture: the built-in one stays.
    QFile::remove(File("sy_pic2.jpg"));
    SaveSettings(cases[2].line);
    EXPECT_EQ(LoadWatermark(dir.path()).picture, BuiltInWatermarkPicture());
}

TEST_F(WatermarkLoad, SamplePictureOrTheBuiltInOne)
{
    EXPECT_EQ(SamplePicture(dir.path()), BuiltInSamplePicture());
    ASSERT_TRUE(WriteAll(File("sy_pic1.jpg"), QByteArray("<html>missing</html>")));
    EXPECT_EQ(SamplePicture(dir.path()), BuiltInSamplePicture());
    ASSERT_TRUE(Filled(40, 30, qRgb(1, 2, 3)).save(File("sy_pic1.jpg"), "JPEG"));
    EXPECT_EQ(SamplePicture(dir.path()).size(), QSize(40, 30));
}

TEST(WatermarkPictureEnding, EndingsInEitherCase)
{
    const struct {
        const char *path;
        bool fits;
    } cases[] = {
        {"a.jpg", true}, {"a.JPG", true},  {"a.gif", true},      {"a.GIF", true},   {"a.bmp", true},
        {"a.BMP", true}, {"a.Jpg", false}, {"a.png", false},     {"a.jpeg", false}, {"a.jpg ", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HasWatermarkPictureEnding(QString::fromLatin1(c.path)), c.fits) << c.path;
}
