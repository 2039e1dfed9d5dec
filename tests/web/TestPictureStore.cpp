/*
 * Checks how remote pictures are saved to files. The pure helpers are tested first: cutting the
 * request address, fitting an extension to a sniffed type, and naming the types. Then
 * DownloadToFile runs against the WebTest server. The download tests check three things: the
 * returned PictureType, the files left in a fresh temporary folder, and the request paths the
 * server logged.
 */
#include "WebTestBase.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace velmora;

namespace {

// Reads a whole file for comparison. A file that cannot be opened gives an empty array, so a
// missing file simply fails the equality check.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each case pairs an address with the one expected to be requested. The query is cut, a trailing
// "_.webp" is removed and a leading "//" gets https. The ftp, scheme-less and empty addresses all
// give an empty result.
TEST(DownloadNaming, AddressCuts)
{
    const struct {
        const char *address;
        const char *requested;
    } cases[] = {
        {"http://h/a.jpg?x=1", "http://h/a.jpg"},
        {"https://h/a.jpg_.webp", "https://h/a.jpg"},
        {"//h/a.jpg_.webp?x=1", "https://h/a.jpg"},
        {"http://h/a.jpg", "http://h/a.jpg"},
        {"ftp://h/a.jpg", ""},
        {"h/http/a.jpg", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DownloadAddress(QString::fromLatin1(c.address)),
                  QString::fromLatin1(c.requested))
            << c.address;
}

// The extension after the last dot of the name part is replaced by the upper-case type text, or
// added if there is none. Dots in folder names are skipped: "/tmp/x.y/pic.tar.gz" with Png becomes
// "/tmp/x.y/pic.tar.PNG", so only the last extension changes.
TEST(DownloadNaming, ExtensionFitsThePictureType)
{
    const struct {
        const char *path;
        PictureType type;
        const char *written;
    } cases[] = {
        {"a\\b\\pic", PictureType::Jpg, "a\\b\\pic.JPG"},
        {"a\\b\\pic.png", PictureType::Jpg, "a\\b\\pic.JPG"},
        {"a\\b.c\\pic", PictureType::Jpg, "a\\b.c\\pic.JPG"},
        {"a/b.c/pic", PictureType::Gif, "a/b.c/pic.GIF"},
        {"pic.gif", PictureType::Jpg, "pic.JPG"},
        {"/tmp/x.y/pic.tar.gz", PictureType::Png, "/tmp/x.y/pic.tar.PNG"},
        {"pic", PictureType::Ico, "pic.ICO"},
        // With a "/" present the "\" is not looked at.
        {"a/b\\c.d", PictureType::Bmp, "a/b\\c.BMP"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitPictureName(QString::fromLatin1(c.path), c.type), QString::fromLatin1(c.written))
            << c.path;
}

// None maps to an empty text and AsReceived to "1". The picture types map to the upper-case
// suffixes that FitPictureName appends.
TEST(DownloadNaming, PictureTypeTexts)
{
    const struct {
        PictureType type;
        const char *text;
    } cases[] = {
        {PictureType::None, ""},       {PictureType::Jpg, "JPG"}, {PictureType::Gif, "GIF"},
        {PictureType::Bmp, "BMP"},     {PictureType::Png, "PNG"}, {PictureType::Ico, "ICO"},
        {PictureType::AsReceived, "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PictureTypeText(c.type), QString::fromLatin1(c.text)) << c.text;
}

// The type is chosen from the leading bytes alone. Prefixes shorter than a pattern, like the
// three-byte and one-byte cases, give None. The two six-byte cases that start alike differ only in
// their fifth byte, and only the first counts as Ico.
TEST(DownloadNaming, SniffPictureType)
{
    const struct {
        QByteArray bytes;
        PictureType type;
    } cases[] = {
        {QByteArray("\xFF\xD8\xFF", 3), PictureType::Jpg},
        {QByteArray("GIF89a"), PictureType::Gif},
        {QByteArray("BM\x36\x00", 4), PictureType::Bmp},
        {QByteArray("\x89PNG\r\n", 6), PictureType::Png},
        {QByteArray("\x00\x00\x01\x00\x01\x00", 6), PictureType::Ico},
        {QByteArray("\x00\x00\x01\x00\x02\x00", 6), PictureType::None},
        {QByteArray("\x00\x00\x01", 3), PictureType::None},
        {QByteArray("<html>"), PictureType::None},
        {QByteArray(), PictureType::None},
        {QByteArray("\xFF"), PictureType::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SniffPictureType(c.bytes), c.type) << c.bytes.toHex().data();
}

// Gives each test a fresh temporary folder, so Files lists only what that test wrote. Hidden files
// are included, so a leftover partial file would also show.
class DownloadTest : public WebTest
{
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    QString Target(const QString &name) const { return folder.filePath(name); }
    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir folder;
};

TEST_F(DownloadTest, PictureGetsItsTypeAsExtension)
{
    const QString address = sim->Host(5) + QStringLiteral("/img/shirt_red.jpg?x=1");
    EXPECT_EQ(web->DownloadToFile(address, Target(QStringLiteral("pic"))), PictureType::Jpg);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("pic.JPG")});
    EXPECT_FALSE(QImage(Target(QStringLiteral("pic.JPG"))).isNull());
    // The query was never sent.
    EXPECT_EQ(Requests(), QStringList{QStringLiteral("/img/shirt_red.jpg")});
}

TEST_F(DownloadTest, WebpVariantFetchesThePictureItself)
{
    const QString address = sim->Host(5) + QStringLiteral("/img/mug_blue.png_.webp");
    EXPECT_EQ(web->DownloadToFile(address, Target(QStringLiteral("p.jpg"))), PictureType::Png);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("p.PNG")});
    EXPECT_EQ(Requests(), QStringList{QStringLiteral("/img/mug_blue.png")});
}

TEST_F(DownloadTest, NonPicturesOnlyForRawTargets)
{
    // Only targets ending in lower-case ".exe", ".tbi" or ".rar" accept bytes that are no picture;
    // these are stored as received. "x.TBI" shows the match is case-sensitive, and the count below
    // expects just those three files.
    const QString page = sim->RulesBase() + QStringLiteral("kavrel/plain.htm");
    const struct {
        const char *name;
        PictureType result;
    } cases[] = {
        {"x.jpg", PictureType::None},     {"x", PictureType::None},          {"x.exe", PictureType::AsReceived},
        {"x.tbi", PictureType::AsReceived}, {"x.rar", PictureType::AsReceived}, {"x.TBI", PictureType::None},
    };
    for (const auto &c : cases) {
        const QString target = Target(QString::fromLatin1(c.name));
        EXPECT_EQ(web->DownloadToFile(page, target), c.result) << c.name;
        if (c.result != PictureType::None) {
            EXPECT_EQ(ReadAll(target), QByteArray("<html>plain ascii page</html>")) << c.name;
        }
    }
    EXPECT_EQ(Files().size(), 3);
    // A picture to a raw target keeps the name and the bytes.
    EXPECT_EQ(web->DownloadToFile(sim->RulesBase() + QStringLiteral("pic/a.jpg"),
                                  Target(QStringLiteral("m.tbi"))),
              PictureType::AsReceived);
    EXPECT_EQ(ReadAll(Target(QStringLiteral("m.tbi"))), QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes", 15));
}

TEST_F(DownloadTest, FailedTransfersLeaveNoFile)
{
    // For every fault the picture target fails. The raw ".tbi" target also fails, except on
    // "restricted", whose page body is stored as received. That is why "restricted" skips the
    // empty-folder check and the ".tbi" file is removed after each round.
    const char *kinds[] = {"truncate", "reset", "500", "empty", "restricted"};
    for (const char *kind : kinds) {
        sim->ClearFaults();
        sim->AddFault({QString::fromLatin1(kind), QStringLiteral("/img/"), {}, 0, 0, 0, {}});
        EXPECT_EQ(web->DownloadToFile(sim->Host(5) + QStringLiteral("/img/a.jpg"),
                                      Target(QStringLiteral("a.jpg"))),
                  PictureType::None)
            << kind;
        EXPECT_EQ(web->DownloadToFile(sim->Host(5) + QStringLiteral("/img/a.jpg"),
                                      Target(QStringLiteral("a.tbi"))),
                  kind == QByteArrayView("restricted") ? PictureType::AsReceived : PictureType::None)
            << kind;
        if (kind != QByteArrayView("restricted")) {
            EXPECT_TRUE(Files().isEmpty()) << kind << " " << Files().join(QLatin1Char(',')).toStdString();
        }
        QFile::remove(Target(QStringLiteral("a.tbi")));
    }
}

TEST_F(DownloadTest, ErrorPagesAreNeverStoredAsFiles)
{
    // A 404 page is an answer for a page request, but not a picture or a
    // program to keep.
    EXPECT_EQ(web->DownloadToFile(sim->RulesBase() + QStringLiteral("kavrel/missing.exe"),
                                  Target(QStringLiteral("upsoft.exe"))),
              PictureType::None);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(DownloadTest, StalledDownloadGivesUpAfterTwoLimits)
{
    sim->AddFault({QStringLiteral("stall"), QStringLiteral("/img/"), {}, 0, 0, 0, {}});
    // The stall never ends: the download gave up after the limit, twice.
    EXPECT_EQ(web->DownloadToFile(sim->Host(5) + QStringLiteral("/img/a.jpg"), Target(QStringLiteral("a"))),
              PictureType::None);
    // Two logged requests: the first attempt and one retry, each ending at the limit.
    EXPECT_EQ(Requests().size(), 2);
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(DownloadTest, UnwritableTargetGivesEmpty)
{
    EXPECT_EQ(web->DownloadToFile(sim->Host(5) + QStringLiteral("/img/a.jpg"),
                                  Target(QStringLiteral("no/such/folder/a"))),
              PictureType::None);
}
