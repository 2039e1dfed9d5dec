/*
 * Checks velmora-cli's stamp command, which rewrites a picture file in place with a mark. It
 * covers a picture mark configured in setsy.txt, the design text used when that file is absent,
 * and refusals that leave the file's bytes unchanged. Each test uses a fresh temporary directory
 * that is also the app folder. Pictures are built with Filled and compared with Near, because the
 * stamped result is JPEG.
 */
#include "CliRun.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as the literal <unreadable>, which the refusal cases
    // expect for a file that must still not exist.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Succeeds only if the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage Filled(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

bool Near(QRgb a, QRgb b)
{
    constexpr int kTolerance = 24; // JPEG at quality 80
    // Each channel may differ by at most 24, so 252 against 255 passes and 0 against 30 fails.
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance
        && std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

class CliStamp : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString File(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    CliRun Stamp(const QString &path) const
    {
        // The temporary directory is passed as the app folder, so the setsy.txt written there
        // serves as the settings file.
        return RunCli({QStringLiteral("--app-folder"), dir.path(), QStringLiteral("stamp"), path});
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CliStamp, PictureModeFromTheSettingsFile)
{
    ASSERT_TRUE(Filled(40, 20, qRgb(255, 255, 255)).save(File("mark.bmp"), "BMP"));
    // GBK "图片水印": picture mode, transparency 1 (the smallest the file
    // keeps), mark at the left edge and the vertical middle.
    const QByteArray line = QByteArray("\xCD\xBC\xC6\xAC\xCB\xAE\xD3\xA1#t#12#1#0#0#0#1#50#")
        + File("mark.bmp").toLocal8Bit() + "\r\n";
    ASSERT_TRUE(WriteAll(File("setsy.txt"), line));
    // The .PNG suffix is kept even though the stamped result is JPEG.
    ASSERT_TRUE(Filled(200, 100, qRgb(0, 0, 80)).save(File("item.PNG"), "PNG"));

    const CliRun run = Stamp(File("item.PNG"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // FF D8 is the JPEG start-of-image marker, so the file was rewritten as JPEG in spite of its
    // name.
    EXPECT_TRUE(ReadAll(File("item.PNG")).startsWith("\xFF\xD8"));
    QImage stamped;
    // The format is forced because the suffix would point the loader at PNG.
    ASSERT_TRUE(stamped.load(File("item.PNG"), "JPEG"));
    // x0 = (200 − 40) × 1 / 100 = 1.6 → 2; y0 = (100 − 20) / 2 = 40.
    EXPECT_TRUE(Near(stamped.pixel(10, 50), qRgb(252, 252, 253)));
    // Pixel (60, 50) lies right of the mark's columns 2 to 41, so it keeps the background colour.
    EXPECT_TRUE(Near(stamped.pixel(60, 50), qRgb(0, 0, 80)));
    // Pixel (10, 30) lies above the mark's rows 40 to 59.
    EXPECT_TRUE(Near(stamped.pixel(10, 30), qRgb(0, 0, 80)));
}

TEST_F(CliStamp, DesignTextWithoutASettingsFile)
{
    ASSERT_TRUE(Filled(300, 200, qRgb(255, 255, 255)).save(File("item.jpg"), "JPEG", 95));
    const CliRun run = Stamp(File("item.jpg"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QImage stamped;
    ASSERT_TRUE(stamped.load(File("item.jpg")));
    // Red text in the middle band, nothing at the edges. JPEG keeps colour
    // at half resolution, so thin red strokes on white come back pink.
    int red = 0;
    for (int y = 0; y < stamped.height(); ++y) {
        for (int x = 0; x < stamped.width(); ++x) {
            const QRgb pixel = stamped.pixel(x, y);
            // A pixel counts as red only when red is at least 200 and green and blue are at most
            // 150.
            if (qRed(pixel) < 200 || qGreen(pixel) > 150 || qBlue(pixel) > 150)
                continue;
            ++red;
            // Every red pixel must fall within x 81 to 219 and y 76 to 124 of the 300×200 picture.
            EXPECT_TRUE(x > 80 && x < 220 && y > 75 && y < 125) << x << "," << y;
        }
    }
    // More than 20 red pixels show that the text was drawn at all.
    EXPECT_GT(red, 20);
}

TEST_F(CliStamp, FilesThatFailATestAreLeftAsTheyWere)
{
    QByteArray big;
    {
        QImage wide = Filled(1200, 50, qRgb(1, 2, 3));
        ASSERT_TRUE(wide.save(File("wide.JPG"), "JPEG"));
        big = ReadAll(File("wide.JPG"));
    }
    ASSERT_TRUE(WriteAll(File("page.jpg"), QByteArray("<html>gone</html>")));
    ASSERT_TRUE(Filled(60, 10, qRgb(1, 2, 3)).save(File("thin.bmp"), "BMP"));
    const QByteArray thin = ReadAll(File("thin.bmp"));
    const struct {
        const char *name;
        QByteArray before;
        const char *reason;
    } cases[] = {
        {"missing.jpg", QByteArray("<unreadable>"), "no such file"},
        {"wide.JPG", big, "over 1000 pixels"},
        {"page.jpg", QByteArray("<html>gone</html>"), "not a picture"},
        // The design text (16 points) is higher than 10 pixels.
        {"thin.bmp", thin, "not smaller than the picture"},
    };
    // Each case must exit with 1, name its reason on standard error and leave the file's bytes as
    // before. The missing file still reads as <unreadable>, so none was created.
    for (const auto &c : cases) {
        const CliRun run = Stamp(File(c.name));
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.err.contains(c.reason)) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(ReadAll(File(c.name)), c.before) << c.name;
    }
    // Calling stamp without a path gives exit code 2, which is distinct from the refusals' 1.
    EXPECT_EQ(RunCli({QStringLiteral("--app-folder"), dir.path(), QStringLiteral("stamp")}).exitCode, 2);
}
