/*
 * Tests CheckUploadFile and CheckUploadBytes, which read an export's upload file as a stream,
 * decide its layout (5.x, 4.x or auction), count its rows and list findings in the order met. Each
 * finding has a kind and a row number, row 0 meaning the file as a whole. Each case builds a file
 * from the export's own header functions plus hand-made rows. Beside it sits a picture folder
 * named after the file without ".csv", where the checker looks up picture codes, description
 * images and auction description files. UploadCheckLines turns a report into text lines, and Clean
 * holds exactly when the layout is known and nothing was found.
 */
#include "export/AuctionCsv.h"
#include "export/ShopAssistantCsv.h"
#include "export/UploadFileCheck.h"
#include "export/UploadRowReader.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;

namespace {

// Two 32-character digests. Every case stores a .tbi for A in the folder, and none for B unless
// the case adds one.
const QString kDigestA = QString(32, QLatin1Char('a'));
const QString kDigestB = QString(32, QLatin1Char('b'));

QByteArray Utf16File(const QString &text)
{
    // Copies the raw code units after the mark instead of encoding them, so a lone surrogate
    // reaches the file unchanged. The units go out in host byte order.
    return QByteArray("\xFF\xFE", 2)
        + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    // Makes the parent folders first, so a case can place files such as t/p.JPG inside the picture
    // folder.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The fields of a row with the picture and description fields set (when the
// row is that long); the rest empty.
QStringList Fields(int count, int pictureField, const QString &pictures, int descriptionField,
                   const QString &description)
{
    // count empty fields; an index at or past count is left out, so short rows can still be built.
    QStringList fields(count);
    if (pictureField < count)
        fields[pictureField] = pictures;
    if (descriptionField < count)
        fields[descriptionField] = description;
    return fields;
}

QString Row4(const QStringList &fields)
{
    // A 4.x or auction row: a leading carriage return and a tab after every field.
    return QLatin1Char('\r') + fields.join(QLatin1Char('\t')) + QLatin1Char('\t');
}

QString Row5(const QStringList &fields)
{
    // A 5.x row: tabs only between fields and a line feed at the end.
    return fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

// A 4.x row (46 fields, or 51 in page mode) naming pictures by code and a
// description in its column's quotes.
QString V4Row(const QString &pictures, const QString &description, int count = 46)
{
    // As in the 4.x header, field 36 holds the new-picture codes and 25 the description.
    return Row4(Fields(count, 36, pictures, 25, description));
}

QString V5Row(const QString &pictures, const QString &description, int count = 58)
{
    // In 5.x the picture codes move to value 28 and the description to 20.
    return Row5(Fields(count, 28, pictures, 20, description));
}

// An auction row: 46 fields, pictures in 25 to 29, the description file in 30.
QString AuctionRowText(const QStringList &pictures, const QString &descriptionFile, int count = 46)
{
    QStringList fields(count);
    for (int i = 0; i < pictures.size(); ++i)
        fields[25 + i] = pictures.at(i);
    // A row of 30 fields or fewer has no description-file field to fill.
    if (count > 30)
        fields[30] = descriptionFile;
    return Row4(fields);
}

// A stored picture: a small PNG whatever the name says.
QByteArray Picture()
{
    // Encoded to PNG in memory, so the checker finds a picture that decodes.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What a hostile server answered for every picture: a PNG of 0 × 0 pixels.
const QByteArray kEmptyPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x00\x00\x00\x00\x00\x08\x02"
    "\x00\x00\x00\xb4\xe9\xeb\x45\x00\x00\x00\x08\x49\x44\x41\x54\x78\x9c\x03\x00\x00\x00\x00\x01\x48\x06\x89"
    "\xd2\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    65);

QString Code(const QString &digest)
{
    // The digest names the stored file digest.tbi, as the report line "picture ….tbi is not in the
    // picture folder" shows.
    return digest + QStringLiteral(":1:0:|;");
}

struct Expected
{
    UploadFinding kind;
    int row;
};

bool operator==(const Expected &a, const UploadCheckFinding &b)
{
    // Only kind and row are compared, not a finding's detail text.
    return a.kind == b.kind && a.row == b.row;
}

std::string Describe(const UploadCheckReport &report)
{
    // Used only in failure messages, to show the whole report.
    return UploadCheckLines(report).join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Each case writes an upload file and its picture folder ("goods.csv" and
// "goods/"), then checks the layout, the rows and every finding in order.
TEST(UploadFileCheck, FindsTheFaultsOfBrokenFiles)
{
    // A description in its column's form: wrapped in quotes, with the quotes around the image
    // source doubled.
    const QString desc = QStringLiteral("\"<p><img src=\"\"%1\"\"></p>\"");
    const struct {
        const char *name;
        // Given the picture folder, the file's bytes; extra files go in by hand.
        std::function<QByteArray(const QString &)> file;
        // std::nullopt where the checker must not settle on any layout.
        std::optional<UploadLayout> layout;
        // Rows counted after the header.
        int rows;
        // Findings in the exact order the checker must report them.
        QList<Expected> findings;
    } cases[] = {
        {"a clean 5.x file",
         [&](const QString &f) {
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5)
                              + V5Row(Code(kDigestA), desc.arg(QStringLiteral("FILE://") + f + QStringLiteral("/t/p.JPG")))
                              + V5Row(QString(), QStringLiteral("<p>http://img.example/x.jpg</p>")));
         },
         UploadLayout::V5, 2, {}},
        {"a clean 4.x file: API rows of 46 fields and page rows of 51",
         [&](const QString &f) {
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V4)
                              + V4Row(Code(kDigestA), desc.arg(f + QStringLiteral("/t/p.JPG")))
                              + V4Row(Code(kDigestA), desc.arg(QStringLiteral("https://img.example/p.jpg")), 51));
         },
         UploadLayout::V4, 2, {}},
        {"a clean auction file",
         [&](const QString &) {
             return Utf16File(AuctionHeader() + AuctionRowText({QStringLiteral("{a}.JPG")}, QStringLiteral("{d}.htm")));
         },
         UploadLayout::Auction, 1, {}},
        {"rows whose field count is not the header's",
         [&](const QString &) {
             // Rows 2 and 3 have 57 and 59 fields against the header's 58.
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + V5Row(QString(), QString())
                              + V5Row(QString(), QString(), 57) + V5Row(QString(), QString(), 59));
         },
         UploadLayout::V5, 3, {{UploadFinding::FieldCount, 2}, {UploadFinding::FieldCount, 3}}},
        {"a 4.x row of 47 fields and an empty row",
         [&](const QString &) {
             // The lone "\r" before the second V4Row starts a row with no fields, so the normal
             // row becomes row 3.
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V4) + V4Row(QString(), QString(), 47)
                              + QStringLiteral("\r") + V4Row(QString(), QString()));
         },
         UploadLayout::V4, 3, {{UploadFinding::FieldCount, 1}, {UploadFinding::FieldCount, 2}}},
        {"an auction row without its untitled last field",
         [&](const QString &) { return Utf16File(AuctionHeader() + AuctionRowText({}, QString(), 45)); },
         UploadLayout::Auction, 1, {{UploadFinding::FieldCount, 1}}},
        {"a picture code whose .tbi is not stored, and one that names nothing",
         [&](const QString &) {
             // Row 1 names A and B; only B is missing, giving one finding. Row 2's code has no
             // digest to look up.
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5)
                              + V5Row(Code(kDigestA) + Code(kDigestB), QString())
                              + V5Row(QStringLiteral("garbage|;"), QString()));
         },
         UploadLayout::V5, 2, {{UploadFinding::MissingPicture, 1}, {UploadFinding::MissingPicture, 2}}},
        {"description pictures outside the picture folder or not stored in it",
         [&](const QString &f) {
             // Row 2's path exists but leads out of the folder through "..". Row 4's image sits in
             // an unquoted background attribute with a Windows path.
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V4)
                              + V4Row(QString(), desc.arg(QStringLiteral("FILE:///etc/passwd")))
                              + V4Row(QString(), desc.arg(f + QStringLiteral("/../elsewhere.jpg")))
                              + V4Row(QString(), desc.arg(f + QStringLiteral("/t/lost.JPG")))
                              + V4Row(QString(), QStringLiteral("<table background=C:\\out\\x.jpg>")));
         },
         UploadLayout::V4, 4,
         {{UploadFinding::OutsidePictureFolder, 1}, {UploadFinding::OutsidePictureFolder, 2},
          {UploadFinding::MissingPicture, 3}, {UploadFinding::OutsidePictureFolder, 4}}},
        {"auction pictures whose download failed or that lead out of the folder",
         [&](const QString &) {
             // {b}. has no extension and is not stored. In row 2 the picture leaves the folder
             // through "..", and the missing description file {gone}.htm is reported after it.
             return Utf16File(AuctionHeader()
                              + AuctionRowText({QStringLiteral("{a}.JPG"), QStringLiteral("{b}.")}, QStringLiteral("{d}.htm"))
                              + AuctionRowText({QStringLiteral("../{a}.JPG")}, QStringLiteral("{gone}.htm")));
         },
         UploadLayout::Auction, 2,
         {{UploadFinding::MissingPicture, 1}, {UploadFinding::OutsidePictureFolder, 2},
          {UploadFinding::MissingPicture, 2}}},
        {"an auction description file that is not GBK and points outside",
         [&](const QString &f) {
             // The description file's bytes cannot be read as GBK, yet the checker still goes on
             // and finds the image path outside the folder.
             WriteBytes(QDir(f).filePath(QStringLiteral("{bad}.htm")), "<img src=\"/etc/x.jpg\">\x81\x20\r\n");
             return Utf16File(AuctionHeader() + AuctionRowText({}, QStringLiteral("{bad}.htm")));
         },
         UploadLayout::Auction, 1, {{UploadFinding::InvalidText, 1}, {UploadFinding::OutsidePictureFolder, 1}}},
        {"a surrogate without its partner, and half a character at the end",
         [&](const QString &) {
             // Index 3 lands among row 2's leading tabs. The single byte appended after the text
             // is half a UTF-16 unit, reported on row 0 after the rows.
             QString broken = V5Row(QString(), QStringLiteral("x"));
             broken.insert(3, QChar(0xD800));
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + V5Row(QString(), QString()) + broken)
                 + QByteArray(1, 'x');
         },
         UploadLayout::V5, 2, {{UploadFinding::InvalidText, 2}, {UploadFinding::InvalidText, 0}}},
        {"a file saved as UTF-8",
         [&](const QString &) {
             // Without the mark, the checker reports the encoding yet still recognises the 5.x
             // header and counts the row.
             return (ShopAssistantHeader(ShopAssistantLayout::V5) + V5Row(QString(), QStringLiteral("毛巾"))).toUtf8();
         },
         UploadLayout::V5, 1, {{UploadFinding::Encoding, 0}}},
        {"a file in neither UTF-16 nor UTF-8, with bytes GBK cannot read",
         [&](const QString &) {
             // GBK-encoded with no mark. The appended row holds a byte pair GBK cannot read and,
             // having one field, also fails the count.
             QStringEncoder gbk("GBK");
             const QByteArray bytes = gbk.encode(ShopAssistantHeader(ShopAssistantLayout::V4) + V4Row(QString(), QString()));
             return bytes + "\r\x81\x20\t";
         },
         UploadLayout::V4, 2,
         {{UploadFinding::Encoding, 0}, {UploadFinding::InvalidText, 2}, {UploadFinding::FieldCount, 2}}},
        {"a description without its closing quote, a stray quote inside one, a field left open",
         [&](const QString &) {
             // Row 1 never closes its quote, and row 2 has a single quote in the middle. Row 3's
             // description is well formed with doubled quotes, but its title opens a quote it
             // never closes. Each gives one finding, and no row swallows the next.
             QStringList open = Fields(58, 28, QString(), 20, QStringLiteral("\"<p>x</p>"));
             QStringList stray = Fields(58, 28, QString(), 20, QStringLiteral("\"<p>a\"b</p>\""));
             QStringList title = Fields(58, 28, QString(), 20, QStringLiteral("\"<p>\"\"ok\"\"</p>\""));
             title[0] = QStringLiteral("\"毛巾,");
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + Row5(open) + Row5(stray) + Row5(title));
         },
         UploadLayout::V5, 3,
         {{UploadFinding::Quoting, 1}, {UploadFinding::Quoting, 2}, {UploadFinding::Quoting, 3}}},
        {"a file that begins with the mark twice",
         [&](const QString &) {
             // A second mark right after the first.
             return QByteArray("\xFF\xFE", 2) + Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + V5Row(QString(), QString()));
         },
         UploadLayout::V5, 1, {{UploadFinding::Encoding, 0}}},
        {"a picture and a folder of the picture folder that are links leading outside it",
         [&](const QString &f) {
             // outside is the temporary folder that holds goods/. Both links resolve there, so
             // each is reported even though its target exists.
             const QString outside = QFileInfo(f).path();
             QFile::link(outside + QStringLiteral("/elsewhere.jpg"), QDir(f).filePath(kDigestB + QStringLiteral(".tbi")));
             QDir().mkpath(outside + QStringLiteral("/away"));
             WriteBytes(outside + QStringLiteral("/away/p.JPG"), Picture());
             QFile::link(outside + QStringLiteral("/away"), QDir(f).filePath(QStringLiteral("linked")));
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V4)
                              + V4Row(Code(kDigestB), desc.arg(f + QStringLiteral("/linked/p.JPG"))));
         },
         UploadLayout::V4, 1, {{UploadFinding::OutsidePictureFolder, 1}, {UploadFinding::OutsidePictureFolder, 1}}},
        {"stored pictures that do not decode",
         [&](const QString &f) {
             // B's .tbi and t/empty.PNG exist but neither decodes; A's picture decodes and is not
             // reported.
             WriteBytes(QDir(f).filePath(kDigestB + QStringLiteral(".tbi")), kEmptyPng);
             WriteBytes(QDir(f).filePath(QStringLiteral("t/empty.PNG")), "not a picture");
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5)
                              + V5Row(Code(kDigestA) + Code(kDigestB), desc.arg(QStringLiteral("FILE://") + f + QStringLiteral("/t/empty.PNG"))));
         },
         UploadLayout::V5, 1, {{UploadFinding::UnreadablePicture, 1}, {UploadFinding::UnreadablePicture, 1}}},
        {"a journal beside the file: its export has not finished",
         [&](const QString &f) {
             // f + ".csv.journal" is goods.csv.journal, next to the file being checked.
             WriteBytes(f + QStringLiteral(".csv.journal"), "velmora export journal 2\n");
             return Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + V5Row(QString(), QString()));
         },
         UploadLayout::V5, 1, {{UploadFinding::Unfinished, 0}}},
        {"a header of none of the layouts",
         [&](const QString &) { return Utf16File(QStringLiteral("name\tprice\r\tx\t")); }, std::nullopt, 0,
         {{UploadFinding::Header, 0}}},
        {"a 5.x header with a key renamed",
         [&](const QString &) {
             QString header = ShopAssistantHeader(ShopAssistantLayout::V5);
             // Only the key "picture" is renamed; the layout still reads as 5.x, but the header is
             // reported.
             header.replace(QStringLiteral("\tpicture\t"), QStringLiteral("\tpictures\t"));
             return Utf16File(header + V5Row(QString(), QString()));
         },
         UploadLayout::V5, 1, {{UploadFinding::Header, 0}}},
    };
    // Each case gets a fresh folder. A's .tbi, t/p.JPG, {a}.JPG and {d}.htm go inside the picture
    // folder, and elsewhere.jpg beside it as a real file outside.
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("goods"));
        ASSERT_TRUE(WriteBytes(QDir(folder).filePath(kDigestA + QStringLiteral(".tbi")), Picture()));
        ASSERT_TRUE(WriteBytes(QDir(folder).filePath(QStringLiteral("t/p.JPG")), Picture()));
        ASSERT_TRUE(WriteBytes(QDir(folder).filePath(QStringLiteral("{a}.JPG")), Picture()));
        // {d}.htm points at t/p.JPG by absolute path, in the local 8-bit encoding.
        ASSERT_TRUE(WriteBytes(QDir(folder).filePath(QStringLiteral("{d}.htm")),
                               "<img src=\"" + folder.toLocal8Bit() + "/t/p.JPG\">\r\n"));
        ASSERT_TRUE(WriteBytes(QDir(dir.path()).filePath(QStringLiteral("elsewhere.jpg")), Picture()));
        const QString csv = QDir(dir.path()).filePath(QStringLiteral("goods.csv"));
        ASSERT_TRUE(WriteBytes(csv, c.file(folder))) << c.name;

        const UploadCheckReport report = CheckUploadFile(csv);
        EXPECT_EQ(report.layout, c.layout) << c.name;
        EXPECT_EQ(report.rows, c.rows) << c.name;
        // The four-iterator std::equal also fails when the counts differ.
        EXPECT_TRUE(std::equal(c.findings.begin(), c.findings.end(), report.findings.begin(), report.findings.end()))
            << c.name << "\n" << Describe(report);
        EXPECT_EQ(report.Clean(), c.findings.isEmpty() && c.layout.has_value()) << c.name;
    }
}

TEST(UploadFileCheck, ReportsOneLineEach)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = QDir(dir.path()).filePath(QStringLiteral("shop.csv"));
    // Row 1 names B, which is not stored; row 2 has 3 fields.
    ASSERT_TRUE(WriteBytes(csv, Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + V5Row(Code(kDigestB), QString())
                                          + V5Row(QString(), QString(), 3))));
    const UploadCheckReport report = CheckUploadFile(csv);
    // The picture folder is the file's path without ".csv".
    EXPECT_EQ(report.pictureFolder, QDir(dir.path()).filePath(QStringLiteral("shop")));
    // Layout and row count come first, then one line per finding with its row.
    EXPECT_EQ(UploadCheckLines(report),
              QStringList({QStringLiteral("layout: 5.x"), QStringLiteral("rows: 2"),
                           QStringLiteral("row 1: picture %1.tbi is not in the picture folder").arg(kDigestB),
                           QStringLiteral("row 2: 3 fields, the header names 58")}));
}

TEST(UploadFileCheck, AFileThatCannotBeRead)
{
    // The path's folder does not exist, so the file cannot be opened: one Unreadable finding and
    // no layout.
    const UploadCheckReport report = CheckUploadFile(QStringLiteral("/nonexistent/goods.csv"));
    EXPECT_FALSE(report.layout.has_value());
    ASSERT_EQ(report.findings.size(), 1);
    EXPECT_EQ(report.findings.first().kind, UploadFinding::Unreadable);
    EXPECT_FALSE(report.Clean());
}

// The file is read as a stream: a row longer than any the export writes is
// counted and skipped, the rows after it checked as usual, and past a
// thousand findings only their number grows.
TEST(UploadFileCheck, ARowPastTheBoundAndFindingsPastTheirsAreCounted)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("goods"));
    // Ten characters past the longest row the reader accepts, ended by a line feed.
    const QString huge = QString(UploadRowReader::kMaxRowChars + 10, QLatin1Char('x')) + QLatin1Char('\n');
    // CheckUploadBytes takes the bytes and the picture folder directly. The folder is never
    // created, and no row here needs it.
    const UploadCheckReport longRow = CheckUploadBytes(
        Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + huge + V5Row(QString(), QString(), 3)), folder);
    EXPECT_EQ(longRow.rows, 2);
    ASSERT_EQ(longRow.findings.size(), 2) << Describe(longRow);
    EXPECT_TRUE(longRow.findings.at(0).detail.startsWith(QStringLiteral("longer than"))) << Describe(longRow);
    // The long row counts as row 1, so the 3-field row after it is row 2.
    EXPECT_EQ(longRow.findings.at(1).row, 2);

    QString rows;
    // Each 3-field row adds one FieldCount finding, 1500 in all.
    for (int i = 0; i < 1500; ++i)
        rows += V5Row(QString(), QString(), 3);
    const UploadCheckReport many = CheckUploadBytes(Utf16File(ShopAssistantHeader(ShopAssistantLayout::V5) + rows), folder);
    EXPECT_EQ(many.rows, 1500);
    // Listing stops at kMaxListedFindings, 1000 here since 500 remain unlisted.
    EXPECT_EQ(many.findings.size(), UploadCheckReport::kMaxListedFindings);
    EXPECT_EQ(many.unlistedFindings, 500);
    EXPECT_EQ(UploadCheckLines(many).last(), QStringLiteral("file: 500 more findings not listed"));
    EXPECT_FALSE(many.Clean());
}
