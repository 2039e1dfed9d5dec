// velmora-cli's stamp, check and export given files that are not what they
// claim: settings files and watermark pictures that are FIFOs, links to
// /dev/zero or hundreds of megabytes, upload files with quotes that do not
// pair, a doubled mark, links out of the picture folder, pictures that do
// not decode, an unfinished export's journal beside them, and a gigabyte of
// rows. Each row ends with its exit code and a message naming what was
// wrong, within its time and its memory bound.
#include "HostileRows.h"
#include "MarketSimSuite.h"

#include <QBuffer>
#include <QImage>
#include <QStringEncoder>

#include <sys/stat.h>

namespace {

using hostile::Box;
using hostile::Row;

// Memory bound for the check and stamp rows, in the same unit as the bounds given to rows below.
constexpr qint64 kCliKb = 160 * 1024; // velmora-cli without its browser

// Encodes text to GBK bytes; every setsy.txt in this file is written that way, with its record
// ended by CRLF.
QByteArray Gbk(const QString &text)
{
    QStringEncoder gbk("GBK");
    return gbk.encode(text);
}

// Builds a solid-colour square JPEG. PhotoUntouched compares the stamped picture against a second
// call with the same side, so the same side must always give the same bytes.
QByteArray Jpeg(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

void Fifo(const QString &path)
{
    // The FIFO gets mode 0600. A fatal gtest assertion inside a helper returns only from that
    // helper, so the calling lambda keeps running after a failure here.
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

void LinkToZero(const QString &path)
{
    // Makes path a symbolic link to /dev/zero, which is endless when read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)) << path.toStdString();
}

// The picture to stamp, out/photo.jpg.
QString Photo(const Box &box)
{
    return box.Path(QStringLiteral("out/photo.jpg"));
}

void WritePhoto(Box &box)
{
    box.Write(Photo(box), Jpeg(300));
}

// setsy.txt in picture mode with the watermark picture at path.
void PictureMode(Box &box, const QString &picture)
{
    WritePhoto(box);
    // The picture path is appended as the last field, so the watermark file must exist at that
    // path before this runs (see the FIFO rows).
    box.Write(box.AppFile("setsy.txt"), Gbk(QStringLiteral("图片水印#x#16#30#255#0#0#50#50#") + picture + QStringLiteral("\r\n")));
}

QStringList Stamp(const Box &box)
{
    return {QStringLiteral("stamp"), Photo(box)};
}

// The stamped picture is as it was.
void PhotoUntouched(Box &box, const CliRun &)
{
    EXPECT_EQ(ReadBytes(Photo(box)), Jpeg(300));
}

// Each row gives its setup, the command's arguments, the expected exit code, a fragment of the
// expected message, a time bound and a memory bound, and optionally a check run afterwards. The
// last row has no after-check because the picture itself is the FIFO.
const Row kStampRows[] = {
    {"setsy.txt is a FIFO",
     [](Box &box) {
         WritePhoto(box);
         Fifo(box.AppFile("setsy.txt"));
     },
     Stamp, 1, "setsy.txt is not a regular file", 3000, kCliKb, PhotoUntouched},
    {"setsy.txt is a link to /dev/zero",
     [](Box &box) {
         WritePhoto(box);
         LinkToZero(box.AppFile("setsy.txt"));
     },
     Stamp, 1, "setsy.txt is not a regular file", 3000, kCliKb, PhotoUntouched},
    {"setsy.txt of 200 MB",
     [](Box &box) {
         WritePhoto(box);
         // The text-mode fields are followed by 200 MB of 'x' on one line, far past the 65536-byte
         // limit that the message names.
         box.Write(box.AppFile("setsy.txt"), Gbk(QStringLiteral("文字水印#大#16#30#255#0#0#50#50#"))
                                                 + QByteArray(200 * 1024 * 1024, 'x') + "\r\n");
     },
     Stamp, 1, "is larger than the 65536 bytes", 3000, kCliKb, PhotoUntouched},
    {"the watermark picture is a FIFO",
     [](Box &box) {
         // The FIFO is made first, so setsy.txt names a path that already exists but is no regular
         // file.
         Fifo(box.Path(QStringLiteral("in/logo.jpg")));
         PictureMode(box, box.Path(QStringLiteral("in/logo.jpg")));
     },
     Stamp, 1, "logo.jpg is not a regular file", 3000, kCliKb, PhotoUntouched},
    {"the watermark picture is a link to /dev/zero",
     [](Box &box) {
         LinkToZero(box.Path(QStringLiteral("in/logo.jpg")));
         PictureMode(box, box.Path(QStringLiteral("in/logo.jpg")));
     },
     Stamp, 1, "logo.jpg is not a regular file", 3000, kCliKb, PhotoUntouched},
    {"the picture to stamp is a FIFO",
     [](Box &box) { Fifo(Photo(box)); },
     Stamp, 1, "it is not a regular file", 3000, kCliKb},
};

class HostileStamp : public MarketSimSuite, public ::testing::WithParamInterface<Row>
{
protected:
    // One simulator per suite, started on the published rules and reached through the inherited
    // sim.
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
};

TEST_P(HostileStamp, RefusesWhatIsNoFileOfItsKindInTimeAndMemory)
{
    hostile::RunRow(GetParam(), sim);
}

// RowName turns each row's name into the instance name.
INSTANTIATE_TEST_SUITE_P(Rows, HostileStamp, ::testing::ValuesIn(kStampRows), hostile::RowName);

// An export of two items into out/u.csv that went well, its text to edit.
void Exported(Box &box)
{
    // Only the first two items are exported, which keeps each setup short.
    box.WriteList(hostile::kItems.mid(0, 2));
    const CliRun run = RunProgram(QStringLiteral(VELMORA_CLI_PATH), box.Cli(box.Export()));
    // Every check row that edits the upload file depends on this export having succeeded; its
    // standard error is shown if it did not.
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
}

QString UploadText(const Box &box)
{
    const QByteArray bytes = ReadBytes(box.Csv());
    // Skips the 2-byte mark and reads the rest as raw UTF-16 units; an odd trailing byte is
    // dropped by the division. For example, 11 bytes gives (11-2)/2 = 4 characters.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}

void WriteUploadText(const Box &box, const QString &text)
{
    // Mirror of UploadText: the FF FE mark, then the string's raw UTF-16 units.
    box.Write(box.Csv(), QByteArray("\xFF\xFE", 2)
                             + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
}

// The 5.x file with the first row's fields changed.
void EditFirstRow(Box &box, const std::function<void(QStringList &)> &edit)
{
    Exported(box);
    // Index 3 is the first row, because three header lines come before the rows.
    QStringList lines = UploadText(box).split(QLatin1Char('\n'));
    QStringList fields = lines[3].split(QLatin1Char('\t'));
    edit(fields);
    lines[3] = fields.join(QLatin1Char('\t'));
    WriteUploadText(box, lines.join(QLatin1Char('\n')));
}

// Zero-based index; the messages count from one, so this field is reported as "field 21".
constexpr int kDescription = 20; // the 5.x description field

QStringList Check(const Box &box)
{
    return {QStringLiteral("check"), box.Csv()};
}

// The first .tbi of the picture folder.
QString FirstTbi(const Box &box)
{
    // Sorting by name makes "first" the same file on every run.
    const QStringList names = QDir(box.Pictures()).entryList({QStringLiteral("*.tbi")}, QDir::Files, QDir::Name);
    // An empty string when the folder holds no .tbi.
    return names.isEmpty() ? QString() : QDir(box.Pictures()).filePath(names.first());
}

constexpr qint64 kGigabyte = 1024LL * 1024 * 1024;

// In the first two rows, chop(1) drops the description's closing quote, and insert(5, ...) puts a
// quote inside the text.
const Row kCheckRows[] = {
    {"a description whose closing quote is missing",
     [](Box &box) { EditFirstRow(box, [](QStringList &f) { f[kDescription].chop(1); }); },
     Check, 1, "field 21 opens a quote that it does not close", 5000, kCliKb},
    {"a stray quote inside the description",
     [](Box &box) { EditFirstRow(box, [](QStringList &f) { f[kDescription].insert(5, QLatin1Char('"')); }); },
     Check, 1, "the description holds a stray quote", 5000, kCliKb},
    {"a file that begins with the mark twice",
     [](Box &box) {
         Exported(box);
         // The exported file already starts with FF FE, so this makes the mark appear twice.
         box.Write(box.Csv(), QByteArray("\xFF\xFE", 2) + ReadBytes(box.Csv()));
     },
     Check, 1, "begins with the mark FF FE twice", 5000, kCliKb},
    {"a picture of the picture folder that is a link leading outside it",
     [](Box &box) {
         Exported(box);
         const QString tbi = FirstTbi(box);
         box.Write(box.Path(QStringLiteral("in/elsewhere.jpg")), Jpeg(10));
         ASSERT_TRUE(QFile::remove(tbi));
         // The stored picture is replaced by a symbolic link to a file in in/, outside the picture
         // folder.
         ASSERT_TRUE(QFile::link(box.Path(QStringLiteral("in/elsewhere.jpg")), tbi));
     },
     Check, 1, "is a link that leads outside the picture folder", 5000, kCliKb},
    {"a folder of the picture folder that is a link leading outside it",
     [](Box &box) {
         EditFirstRow(box, [&box](QStringList &f) {
             // Inner quotes are doubled inside the quoted field. The image path goes through
             // Pictures()/linked, which is made below into a link to in/away.
             f[kDescription] = QStringLiteral("\"<img src=\"\"FILE://%1/linked/p.JPG\"\">\"").arg(box.Pictures());
         });
         box.Write(box.Path(QStringLiteral("in/away/p.JPG")), Jpeg(10));
         ASSERT_TRUE(QFile::link(box.Path(QStringLiteral("in/away")), QDir(box.Pictures()).filePath(QStringLiteral("linked"))));
     },
     Check, 1, "is a link that leads outside the picture folder", 5000, kCliKb},
    {"stored pictures that do not decode",
     [](Box &box) {
         Exported(box);
         // 8 prefix bytes plus 57 filler bytes, 65 bytes in all. The file looks like a picture at
         // its start but does not decode.
         box.Write(FirstTbi(box), QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(57, 'x'));
     },
     Check, 1, "is not a picture that can be read", 5000, kCliKb},
    {"an upload file whose export has not finished",
     [](Box &box) { hostile::InterruptedExport(box, 2); },
     Check, 1, "the export into this file is unfinished", 5000, kCliKb},
    {"a gigabyte of rows",
     [](Box &box) {
         Exported(box);
         const QString text = UploadText(box);
         // Finds the third newline and starts just past it. For example, "a\nb\nc\nR" has its
         // newlines at 1, 3 and 5, so rowsAt is 6.
         const qsizetype rowsAt = text.indexOf(QLatin1Char('\n'), text.indexOf(QLatin1Char('\n'), text.indexOf(QLatin1Char('\n')) + 1) + 1) + 1;
         const QString rows = text.mid(rowsAt);
         const QByteArray rowBytes(reinterpret_cast<const char *>(rows.utf16()), rows.size() * 2);
         QFile file(box.Csv());
         ASSERT_TRUE(file.open(QIODevice::Append));
         // Appends whole copies of the rows until the file reaches at least 1 GiB. Each write must
         // take every byte, or the setup stops. The check must then pass in 30 s under a 192 MB
         // bound.
         while (file.size() < kGigabyte)
             ASSERT_EQ(file.write(rowBytes), rowBytes.size());
     },
     Check, 0, "layout: 5.x", 30000, 192 * 1024},
};

class HostileCheck : public MarketSimSuite, public ::testing::WithParamInterface<Row>
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
};

TEST_P(HostileCheck, FindsWhatIsWrongInTimeAndMemory)
{
    hostile::RunRow(GetParam(), sim);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileCheck, ::testing::ValuesIn(kCheckRows), hostile::RowName);

// The items listed in the picture folder's missing-picture file.
QStringList MissingPictureItems(const Box &box)
{
    QStringList items;
    // A missing file reads as empty and yields an empty list.
    const QByteArray lines = ReadBytesOrEmpty(QDir(box.Pictures()).filePath(QStringLiteral("图片未下载成功的商品网址.txt")));
    for (const QByteArray &line : lines.split('\n')) {
        // Blank lines are skipped, and the item is what follows the last '='. For example,
        // "...?id=12" gives "12". A line with no '=' gives lastIndexOf -1, so the whole trimmed
        // line is kept.
        if (!line.trimmed().isEmpty())
            items << QString::fromLatin1(line.trimmed().mid(line.lastIndexOf('=') + 1));
    }
    return items;
}

const Row kExportRows[] = {
    {"--watermark with setsy.txt a FIFO",
     [](Box &box) {
         box.WriteList();
         // The after-check expects no upload file at all, because the watermark settings are
         // refused before anything is written.
         Fifo(box.AppFile("setsy.txt"));
     },
     [](const Box &box) { return box.Export({QStringLiteral("--watermark")}); }, 1, "setsy.txt is not a regular file",
     3000, kCliKb, [](Box &box, const CliRun &) { EXPECT_FALSE(QFileInfo::exists(box.Csv())); }},
    {"--replace with re.txt a link to /dev/zero",
     [](Box &box) {
         box.WriteList();
         LinkToZero(box.AppFile("re.txt"));
     },
     [](const Box &box) { return box.Export({QStringLiteral("--replace")}); }, 1, "re.txt is not a regular file",
     3000, kCliKb, [](Box &box, const CliRun &) { EXPECT_FALSE(QFileInfo::exists(box.Csv())); }},
    {"every picture answered with a body that is no picture",
     [](Box &box) {
         box.WriteList();
         // Every request whose path matches ^/img/ is answered with a 65-byte body, so no picture
         // downloads. Exit code 3 and "picture not downloaded" follow from that.
         MarketSim::Fault junk;
         junk.kind = QStringLiteral("big");
         junk.path = QStringLiteral("^/img/");
         junk.bytes = 65;
         box.sim->AddFault(junk);
     },
     [](const Box &box) { return box.Export(); }, 3, "picture not downloaded", 20000, kCliKb + 64 * 1024,
     [](Box &box, const CliRun &) {
         // Each item must be listed as missing, in the order of kItems.
         EXPECT_EQ(MissingPictureItems(box), hostile::kItems);
         // A later check of the same upload file must flag the stored pictures as unreadable.
         const CliRun check = RunCliOnly({QStringLiteral("check"), box.Csv()});
         EXPECT_EQ(check.exitCode, 1);
         EXPECT_TRUE(check.out.contains("is not a picture that can be read")) << check.out.toStdString();
     }},
};

class HostileExportFiles : public MarketSimSuite, public ::testing::WithParamInterface<Row>
{
protected:
    // Same per-suite simulator setup as the stamp and check suites.
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
};

TEST_P(HostileExportFiles, EndsWithItsExitCodeAndAMessageInTimeAndMemory)
{
    hostile::RunRow(GetParam(), sim);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileExportFiles, ::testing::ValuesIn(kExportRows), hostile::RowName);

} // namespace
