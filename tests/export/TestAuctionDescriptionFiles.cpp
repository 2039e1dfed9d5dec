#include "export/AuctionDescriptionFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

QString L(const char *text)
{
    return QString::fromUtf8(text);
}

QString FileName(const QString &folderTitle)
{
    return L("{") + QString::fromLatin1(QCryptographicHash::hash(folderTitle.toUtf8(), QCryptographicHash::Md5).toHex())
        + L("}.htm");
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class AuctionDescriptionFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        pictures = QDir(root.path()).filePath(L("goods"));
        ASSERT_TRUE(QDir().mkpath(pictures));
    }
    QString In(const QString &name) const { return QDir(pictures).filePath(name); }

    QTemporaryDir root;
    QString pictures;
};

} // namespace

// "一" is D2 BB and "二" B6 FE in GBK.
TEST_F(AuctionDescriptionFilesTest, TheFirstItemWithAFolderTitleKeepsTheFile)
{
    AuctionDescriptionFiles files(pictures);
    EXPECT_EQ(files.Write(L("浴巾套装"), L("<p>一</p>")), AuctionDescriptionFiles::Outcome::Written);
    EXPECT_EQ(files.Write(L("浴巾套装"), L("<p>二</p>")), AuctionDescriptionFiles::Outcome::KeptEarlier);
    EXPECT_EQ(files.Write(L("四件套"), L("<p>二</p>")), AuctionDescriptionFiles::Outcome::Written);

    EXPECT_EQ(ReadAll(In(FileName(L("浴巾套装")))), QByteArray("<p>\xD2\xBB</p>\r\n"));
    EXPECT_EQ(ReadAll(In(FileName(L("四件套")))), QByteArray("<p>\xB6\xFE</p>\r\n"));
    EXPECT_EQ(files.FilePath(L("四件套")), In(FileName(L("四件套"))));
    EXPECT_TRUE(QFileInfo(In(L("浴巾套装"))).isDir());
    EXPECT_TRUE(QFileInfo(In(L("四件套"))).isDir());
}

// A folder and file left by an earlier export (of any layout) do not keep
// this run from writing its own description.
TEST_F(AuctionDescriptionFilesTest, AnEarlierRunsFileIsReplacedWhole)
{
    ASSERT_TRUE(QDir().mkpath(In(L("浴巾套装"))));
    ASSERT_TRUE(WriteAll(In(FileName(L("浴巾套装"))), QByteArray(5000, 'x')));
    AuctionDescriptionFiles files(pictures);
    EXPECT_EQ(files.Write(L("浴巾套装"), L("<p>一</p>")), AuctionDescriptionFiles::Outcome::Written);
    EXPECT_EQ(ReadAll(In(FileName(L("浴巾套装")))), QByteArray("<p>\xD2\xBB</p>\r\n"));
}

// A file stands where the folder would go: the wait ends, the file in the
// way stays as it was, and the description file is written all the same.
TEST_F(AuctionDescriptionFilesTest, AFolderThatCannotBeMadeDoesNotCostTheDescription)
{
    ASSERT_TRUE(WriteAll(In(L("浴巾套装")), "in the way"));
    AuctionDescriptionFiles files(pictures, 30ms);
    EXPECT_EQ(files.Write(L("浴巾套装"), L("<p>一</p>")), AuctionDescriptionFiles::Outcome::Written);
    EXPECT_EQ(ReadAll(In(FileName(L("浴巾套装")))), QByteArray("<p>\xD2\xBB</p>\r\n"));
    EXPECT_EQ(ReadAll(In(L("浴巾套装"))), QByteArray("in the way"));
}

// A folder stands where the file would go: the write fails, and a later
// item with the same folder title tries again.
TEST_F(AuctionDescriptionFilesTest, AFileThatCannotBeWrittenFailsAndIsTriedAgain)
{
    ASSERT_TRUE(QDir().mkpath(In(FileName(L("浴巾套装")))));
    AuctionDescriptionFiles files(pictures, 30ms);
    EXPECT_EQ(files.Write(L("浴巾套装"), L("<p>一</p>")), AuctionDescriptionFiles::Outcome::Failed);
    ASSERT_TRUE(QDir(In(FileName(L("浴巾套装")))).removeRecursively());
    EXPECT_EQ(files.Write(L("浴巾套装"), L("<p>二</p>")), AuctionDescriptionFiles::Outcome::Written);
    EXPECT_EQ(ReadAll(In(FileName(L("浴巾套装")))), QByteArray("<p>\xB6\xFE</p>\r\n"));
}

// Folder titles come from item titles: whatever they hold, nothing is made
// outside the picture folder, and the file keeps its digest name inside it.
TEST_F(AuctionDescriptionFilesTest, FolderTitlesNeverLeadOutOfThePictureFolder)
{
    AuctionDescriptionFiles files(pictures, 30ms);
    const QStringList titles = {L(".."), L("."), L("../escaped"), L("a/../../escaped"), L("a\\b"), QString()};
    for (const QString &title : titles)
        EXPECT_EQ(files.Write(title, L("<p>x</p>")), AuctionDescriptionFiles::Outcome::Written) << title.toStdString();
    EXPECT_EQ(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{L("goods")});
    // Only the six files: no folder for any of these titles.
    QStringList expected;
    for (const QString &title : titles)
        expected << FileName(title);
    expected.sort();
    EXPECT_EQ(QDir(pictures).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name), expected);
}

TEST(AuctionDescriptionBytes, GbkLineWithReferencesForWhatGbkCannotWrite)
{
    const struct {
        const char *text;
        QByteArray bytes;
    } cases[] = {
        {"", "\r\n"},
        {"<p>abc</p>", "<p>abc</p>\r\n"},
        {"中文，€", "\xD6\xD0\xCE\xC4\xA3\xAC\x80\r\n"},
        {"爱❤你", "\xB0\xAE&#10084;\xC4\xE3\r\n"},
        {"a😀b", "a&#128512;b\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuctionDescriptionBytes(L(c.text)), c.bytes) << c.text;
}
