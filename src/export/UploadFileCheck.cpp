#include "export/UploadFileCheck.h"

#include "core/RegularFile.h"
#include "export/AuctionCsv.h"
#include "export/ExportJournal.h"
#include "export/ExportRun.h"
#include "export/ItemRecord.h"
#include "export/ShopAssistantCsv.h"
#include "export/UploadRowReader.h"
#include "picture/PictureFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace velmora {

namespace {

const QChar kTab = QLatin1Char('\t');
const QChar kLf = QLatin1Char('\n');
const QChar kQuote = QLatin1Char('"');
// A page-mode record carries this many columns past the 4.x header's titles;
// the listing tool reads past them.
constexpr int kPageModeExtraColumns = ItemRecord::kPageModeColumnCount - ItemRecord::kColumnCount;

// The first position of text that the encoding cannot hold: a surrogate
// without its partner, a NUL, or bytes that decoding had to replace.
qsizetype InvalidTextAt(QStringView text, bool replacedBadBytes)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.isNull() || (replacedBadBytes && c == QChar::ReplacementCharacter))
            return i;
    }
    return -1;
}

// A line of Tab-separated titles against what the layout writes there.
void CheckTitleLine(const QString &line, const QStringList &expected, const QString &what,
                    QList<UploadCheckFinding> &findings)
{
    const QStringList titles = line.split(kTab);
    if (titles == expected)
        return;
    QString detail = QStringLiteral("the %1 hold %2 fields, the layout names %3").arg(what).arg(titles.size()).arg(expected.size());
    for (qsizetype i = 0; i < qMin(titles.size(), expected.size()); ++i) {
        if (titles.at(i) != expected.at(i)) {
            detail = QStringLiteral("%1 field %2 is \"%3\" where the layout names \"%4\"")
                         .arg(what).arg(i + 1).arg(titles.at(i), expected.at(i));
            break;
        }
    }
    findings.append({UploadFinding::Header, 0, detail});
}

void CheckHeader(const QStringList &header, UploadLayout layout, QList<UploadCheckFinding> &findings)
{
    switch (layout) {
    case UploadLayout::V4:
        CheckTitleLine(header.value(0), ShopAssistant4Titles(), QStringLiteral("titles"), findings);
        break;
    case UploadLayout::V5:
        CheckTitleLine(header.value(1), ShopAssistant5Keys(), QStringLiteral("keys"), findings);
        CheckTitleLine(header.value(2), ShopAssistant5Titles(), QStringLiteral("titles"), findings);
        break;
    case UploadLayout::Auction:
        CheckTitleLine(header.value(0), AuctionTitles(), QStringLiteral("titles"), findings);
        break;
    }
}

// The row's fields. In 4.x and the auction site every field is followed by
// a Tab; a row that lost its last Tab still counts its last field.
QStringList RowFields(const QString &row, UploadLayout layout)
{
    QStringList fields = row.split(kTab);
    if (layout != UploadLayout::V5 && fields.size() > 1 && fields.last().isEmpty())
        fields.removeLast();
    if (layout != UploadLayout::V5 && row.isEmpty())
        fields.clear();
    return fields;
}

// Whether a row of that many fields has the shape the header gives it: the
// header's count; in 4.x also the page mode's wider record; in the auction
// site one more, the untitled empty field at the end.
bool FieldCountFits(const QStringList &fields, int headerFields, UploadLayout layout)
{
    const qsizetype count = fields.size();
    switch (layout) {
    case UploadLayout::V4:
        return count == headerFields || count == headerFields + kPageModeExtraColumns;
    case UploadLayout::V5:
        return count == headerFields;
    case UploadLayout::Auction:
        return count == headerFields + 1 && fields.last().isEmpty();
    }
    return false;
}

int HeaderFieldCount(const QStringList &header, UploadLayout layout)
{
    const QString &titles = layout == UploadLayout::V5 ? header.value(1) : header.value(0);
    return int(titles.split(kTab).size());
}

QString Slashed(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool IsAbsoluteLocal(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    return path.startsWith(QLatin1Char('/')) || drive.match(path).hasMatch();
}

// The local file a description reference names, with "/" separators and
// relative names taken inside the picture folder; empty for an address on
// the web or data in the page itself.
QString LocalFileOfReference(QString value, const QString &folder)
{
    value = value.trimmed();
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch match = scheme.match(value);
    const bool drive = match.hasMatch() && match.captured(1).size() == 1;
    if (value.isEmpty() || value.startsWith(QLatin1String("//")) || value.startsWith(QLatin1Char('#')))
        return QString();
    if (match.hasMatch() && !drive) {
        if (match.captured(1).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
            return QString();
        value = value.mid(match.capturedLength());
        while (value.startsWith(QLatin1String("//")))
            value.remove(0, 1);
        static const QRegularExpression slashDrive(QStringLiteral("^/[A-Za-z]:[/\\\\]"));
        if (slashDrive.match(value).hasMatch())
            value.remove(0, 1);
    }
    const QString slashed = QDir::fromNativeSeparators(value).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(IsAbsoluteLocal(slashed) ? slashed : folder + QLatin1Char('/') + slashed);
}

bool InsideFolder(const QString &file, const QString &folder)
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    return file.startsWith(folder + QLatin1Char('/'), cs);
}

// Every src, background and url() value of a description.
QStringList DescriptionReferences(const QString &description)
{
    static const QRegularExpression attribute(
        QStringLiteral("\\b(?:src|background)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cssUrl(QStringLiteral("url\\(\\s*[\"']?([^\"')]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList values;
    for (auto it = attribute.globalMatch(description); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        values << m.captured(1) + m.captured(2) + m.captured(3);
    }
    for (auto it = cssUrl.globalMatch(description); it.hasNext();)
        values << it.next().captured(1);
    return values;
}

// The picture folder as named beside the file, and where it really is once
// every link in its path is followed.
// What a stored picture named by a row turned out to be.
enum class Stored { Fine, Missing, LeadsOutside, Unreadable };

struct FolderPlace
{
    QString path;
    QString canonical; // empty when the folder is not there
    // The pictures that are there, as they turned out: many rows name the
    // same picture, and one look is enough. Bounded by the files the folder
    // holds, and by a count besides.
    mutable QHash<QString, Stored> seen;
};
constexpr qsizetype kMaxRememberedPictures = 100000;

// A file of the picture folder that is, or lies in, a link leading out of
// the folder: the listing tool would read whatever the link points at.
bool LeadsOutside(const QString &file, const FolderPlace &folder)
{
    const QString real = QFileInfo(file).canonicalFilePath();
    return !real.isEmpty() && !folder.canonical.isEmpty() && !InsideFolder(real, folder.canonical);
}

Stored StoredPicture(const QString &file, const FolderPlace &folder)
{
    const auto known = folder.seen.constFind(file);
    if (known != folder.seen.constEnd())
        return *known;
    if (!QFileInfo(file).isFile())
        return Stored::Missing; // not remembered: names of nothing are not bounded
    const Stored stored = LeadsOutside(file, folder) ? Stored::LeadsOutside
                          : PictureDecodes(file)     ? Stored::Fine
                                                     : Stored::Unreadable;
    if (folder.seen.size() < kMaxRememberedPictures)
        folder.seen.insert(file, stored);
    return stored;
}

// A stored picture: there, inside the folder, and a picture that can be read.
void CheckStoredPicture(const QString &file, const QString &what, int row, const FolderPlace &folder,
                        QList<UploadCheckFinding> &findings)
{
    switch (StoredPicture(file, folder)) {
    case Stored::Fine:
        return;
    case Stored::Missing:
        findings.append({UploadFinding::MissingPicture, row, QStringLiteral("%1 is not in the picture folder").arg(what)});
        return;
    case Stored::LeadsOutside:
        findings.append({UploadFinding::OutsidePictureFolder, row,
                         QStringLiteral("%1 is a link that leads outside the picture folder").arg(what)});
        return;
    case Stored::Unreadable:
        findings.append({UploadFinding::UnreadablePicture, row,
                         QStringLiteral("%1 is not a picture that can be read").arg(what)});
        return;
    }
}

void CheckDescription(const QString &description, int row, const FolderPlace &folder,
                      QList<UploadCheckFinding> &findings)
{
    QSet<QString> seen;
    for (const QString &value : DescriptionReferences(description)) {
        const QString file = LocalFileOfReference(value, folder.path);
        if (file.isEmpty() || seen.contains(file))
            continue;
        seen.insert(file);
        if (!InsideFolder(file, folder.path))
            findings.append({UploadFinding::OutsidePictureFolder, row,
                             QStringLiteral("the description refers to %1, outside the picture folder").arg(value)});
        else
            CheckStoredPicture(file, QStringLiteral("the description's picture %1").arg(value), row, folder, findings);
    }
}

bool PlainName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String("..")
        && name != QLatin1String(".");
}

// A picture named in a row, as a file of the picture folder itself.
void CheckNamedPicture(const QString &name, int row, const FolderPlace &folder, QList<UploadCheckFinding> &findings)
{
    if (!PlainName(name))
        findings.append({UploadFinding::OutsidePictureFolder, row,
                         QStringLiteral("picture %1 is not a file name of the picture folder").arg(name)});
    else
        CheckStoredPicture(QDir(folder.path).filePath(name), QStringLiteral("picture ") + name, row, folder, findings);
}

// The description column as the listing tool reads it: without its
// enclosing quotes, its doubled quotes single again.
QString UnquotedDescription(const QString &column)
{
    if (column.size() < 2 || !column.startsWith(kQuote) || !column.endsWith(kQuote))
        return column;
    return column.mid(1, column.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

// A field the listing tool reads as quoted (it begins with a quote) must end
// with its closing quote; inside the description's quotes every quote is
// doubled, or the tool would end the field there and read the rest as more
// fields.
void CheckQuotes(const QStringList &fields, int descriptionField, int row, QList<UploadCheckFinding> &findings)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &field = fields.at(i);
        if (!field.startsWith(kQuote))
            continue;
        if (field.size() < 2 || !field.endsWith(kQuote)) {
            findings.append({UploadFinding::Quoting, row,
                             QStringLiteral("field %1 opens a quote that it does not close").arg(i + 1)});
            continue;
        }
        if (i != descriptionField)
            continue;
        const QStringView inner = QStringView(field).mid(1, field.size() - 2);
        for (qsizetype at = 0; at < inner.size(); ++at) {
            if (inner.at(at) != kQuote)
                continue;
            if (at + 1 >= inner.size() || inner.at(at + 1) != kQuote) {
                findings.append({UploadFinding::Quoting, row,
                                 QStringLiteral("the description holds a stray quote at character %1").arg(at + 2)});
                break;
            }
            ++at;
        }
    }
}

// The picture column of 4.x and 5.x: "digest:layout:key|;" for each picture,
// stored as digest + ".tbi".
void CheckPictureCodes(const QString &column, int row, const FolderPlace &folder, QList<UploadCheckFinding> &findings)
{
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{32}$"));
    for (const QString &piece : column.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString code = piece.left(piece.indexOf(QLatin1Char('|')));
        const QString name = code.left(code.indexOf(QLatin1Char(':')));
        if (!digest.match(name).hasMatch()) {
            findings.append({UploadFinding::MissingPicture, row,
                             QStringLiteral("picture code %1 names no picture file").arg(piece)});
            continue;
        }
        CheckNamedPicture(name + QStringLiteral(".tbi"), row, folder, findings);
    }
}

// The auction site's description file: GBK text in the picture folder,
// whose pictures are checked like a description column's.
void CheckAuctionDescriptionFile(const QString &name, int row, const FolderPlace &folder,
                                 QList<UploadCheckFinding> &findings)
{
    const QString path = QDir(folder.path).filePath(name);
    if (!PlainName(name) || LeadsOutside(path, folder)) {
        findings.append({UploadFinding::OutsidePictureFolder, row,
                         QStringLiteral("description file %1 is not a file of the picture folder").arg(name)});
        return;
    }
    if (!QFileInfo(path).exists()) {
        findings.append({UploadFinding::MissingPicture, row,
                         QStringLiteral("description file %1 is not in the picture folder").arg(name)});
        return;
    }
    const RegularFileBytes file = ReadRegularFile(path, kMaxDescriptionFileBytes);
    if (file.refused) {
        findings.append({UploadFinding::Unreadable, row, QStringLiteral("description file %1 cannot be read: %2")
                                                              .arg(name, RefusedFileText(*file.refused))});
        return;
    }
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    const QString description = gbk.decode(file.bytes);
    if (gbk.hasError())
        findings.append({UploadFinding::InvalidText, row,
                         QStringLiteral("description file %1 holds text that is not valid GBK").arg(name)});
    CheckDescription(description, row, folder, findings);
}

int DescriptionField(UploadLayout layout)
{
    static const int description4 = int(ShopAssistant4Titles().indexOf(QStringLiteral("宝贝描述")));
    static const int description5 = int(ShopAssistant5Keys().indexOf(QStringLiteral("description")));
    switch (layout) {
    case UploadLayout::V4:
        return description4;
    case UploadLayout::V5:
        return description5;
    case UploadLayout::Auction:
        return -1; // in a file of its own
    }
    return -1;
}

// Where each layout keeps a row's pictures and its description.
void CheckRowFiles(const QStringList &fields, UploadLayout layout, int row, const FolderPlace &folder,
                   QList<UploadCheckFinding> &findings)
{
    if (layout == UploadLayout::Auction) {
        static const int firstPicture = int(AuctionTitles().indexOf(QStringLiteral("图片")));
        static const int descriptionFile = int(AuctionTitles().indexOf(QStringLiteral("商品详情")));
        for (int i = firstPicture; i < firstPicture + kAuctionPictureFields && i < fields.size(); ++i) {
            if (!fields.at(i).isEmpty())
                CheckNamedPicture(fields.at(i), row, folder, findings);
        }
        if (!fields.value(descriptionFile).isEmpty())
            CheckAuctionDescriptionFile(fields.value(descriptionFile), row, folder, findings);
        return;
    }
    static const int pictures4 = int(ShopAssistant4Titles().indexOf(QStringLiteral("新图片")));
    static const int pictures5 = int(ShopAssistant5Keys().indexOf(QStringLiteral("picture")));
    CheckPictureCodes(fields.value(layout == UploadLayout::V4 ? pictures4 : pictures5), row, folder, findings);
    CheckDescription(UnquotedDescription(fields.value(DescriptionField(layout))), row, folder, findings);
}

FolderPlace PlaceOfFolder(const QString &pictureFolder)
{
    const QString path = Slashed(QFileInfo(pictureFolder).absoluteFilePath());
    return FolderPlace{path, QFileInfo(path).canonicalFilePath()};
}

// One row's findings, in the order they are met.
QList<UploadCheckFinding> CheckRow(const UploadRowReader::Row &text, const UploadRowReader &reader, int row,
                                   int headerFields, const FolderPlace &folder)
{
    QList<UploadCheckFinding> findings;
    if (text.tooLong) {
        findings.append({UploadFinding::FieldCount, row,
                         QStringLiteral("longer than %1 characters, more than any row holds")
                             .arg(UploadRowReader::kMaxRowChars)});
        return findings;
    }
    const UploadLayout layout = *reader.Layout();
    if (InvalidTextAt(text.text, reader.ReplacedBadBytes()) >= 0)
        findings.append({UploadFinding::InvalidText, row, QStringLiteral("text that is not valid %1").arg(reader.Encoding())});
    const QStringList fields = RowFields(text.text, layout);
    if (!FieldCountFits(fields, headerFields, layout))
        findings.append({UploadFinding::FieldCount, row,
                         QStringLiteral("%1 fields, the header names %2").arg(fields.size()).arg(headerFields)});
    CheckQuotes(fields, DescriptionField(layout), row, findings);
    CheckRowFiles(fields, layout, row, folder, findings);
    return findings;
}

void CheckStart(const UploadRowReader &reader, UploadCheckReport &report)
{
    if (!reader.Utf16Le())
        report.Add({UploadFinding::Encoding, 0,
                    QStringLiteral("the file is %1, not UTF-16LE behind the mark FF FE").arg(reader.Encoding())});
    if (reader.DoubleMark())
        report.Add({UploadFinding::Encoding, 0, QStringLiteral("the file begins with the mark FF FE twice")});
}

// An export that has not finished leaves its journal beside the file.
void CheckJournal(const QString &uploadPath, UploadCheckReport &report)
{
    const QString journalPath = ExportJournal::PathFor(uploadPath);
    if (!QFileInfo(journalPath).exists() && !QFileInfo(journalPath).isSymLink())
        return;
    JournalProblem problem;
    const std::optional<JournalState> journal = ExportJournal::Read(journalPath, &problem);
    const QString detail = journal
        ? QStringLiteral("the export into this file is unfinished: its journal %1 says %2 of %3 positions are done")
              .arg(journalPath)
              .arg(journal->NextPosition())
              .arg(std::min<qsizetype>(journal->entries.size(), ExportRun::kLastPosition + 1))
        : QStringLiteral("the export into this file is unfinished: its journal %1 is there (%2)")
              .arg(journalPath, JournalProblemText(problem));
    report.Add({UploadFinding::Unfinished, 0, detail});
}

} // namespace

void UploadCheckReport::Add(const UploadCheckFinding &finding)
{
    if (findings.size() < kMaxListedFindings)
        findings.append(finding);
    else
        ++unlistedFindings;
}

QString UploadLayoutName(UploadLayout layout)
{
    switch (layout) {
    case UploadLayout::V4:
        return QStringLiteral("4.x");
    case UploadLayout::V5:
        return QStringLiteral("5.x");
    case UploadLayout::Auction:
        return QStringLiteral("auction");
    }
    return QString();
}

UploadCheckReport CheckUploadDevice(QIODevice &device, const QString &pictureFolder, qint64 length)
{
    UploadCheckReport report;
    const FolderPlace folder = PlaceOfFolder(pictureFolder);
    report.pictureFolder = folder.path;
    UploadRowReader reader(device, length);
    const bool ours = reader.ReadStart();
    CheckStart(reader, report);
    report.layout = reader.Layout();
    if (!ours) {
        report.Add({UploadFinding::Header, 0, QStringLiteral("the header is none of the 4.x, 5.x or auction layouts")});
        return report;
    }
    QList<UploadCheckFinding> headerFindings;
    if (InvalidTextAt(reader.Header().join(kLf), reader.ReplacedBadBytes()) >= 0)
        headerFindings.append({UploadFinding::InvalidText, 0,
                               QStringLiteral("the header holds text that is not valid %1").arg(reader.Encoding())});
    CheckHeader(reader.Header(), *report.layout, headerFindings);
    for (const UploadCheckFinding &finding : std::as_const(headerFindings))
        report.Add(finding);
    const int headerFields = HeaderFieldCount(reader.Header(), *report.layout);
    while (const std::optional<UploadRowReader::Row> row = reader.Next()) {
        ++report.rows;
        for (const UploadCheckFinding &finding : CheckRow(*row, reader, report.rows, headerFields, folder))
            report.Add(finding);
    }
    if (reader.EndsInHalfCharacter())
        report.Add({UploadFinding::InvalidText, 0, QStringLiteral("the file ends in half a UTF-16LE character")});
    return report;
}

UploadCheckReport CheckUploadBytes(const QByteArray &bytes, const QString &pictureFolder)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return CheckUploadDevice(buffer, pictureFolder, -1);
}

UploadCheckReport CheckUploadFile(const QString &path)
{
    const QFileInfo info(path);
    const QString pictureFolder = info.dir().filePath(info.completeBaseName());
    QFile file;
    UploadCheckReport report;
    if (const std::optional<RefusedFile> refused = OpenRegularFile(file, path)) {
        report.pictureFolder = pictureFolder;
        report.Add({UploadFinding::Unreadable, 0, QStringLiteral("the file cannot be read: %1").arg(RefusedFileText(*refused))});
    } else {
        report = CheckUploadDevice(file, pictureFolder, -1);
    }
    CheckJournal(path, report);
    return report;
}

QSet<int> RowsLackingPictures(const QString &uploadPath, qint64 length, const QString &pictureFolder)
{
    QSet<int> rows;
    QFile file;
    if (OpenRegularFile(file, uploadPath))
        return rows;
    const FolderPlace folder = PlaceOfFolder(pictureFolder);
    UploadRowReader reader(file, length);
    if (!reader.ReadStart())
        return rows;
    int row = 0;
    while (const std::optional<UploadRowReader::Row> text = reader.Next()) {
        ++row;
        QList<UploadCheckFinding> findings;
        CheckRowFiles(RowFields(text->text, *reader.Layout()), *reader.Layout(), row, folder, findings);
        for (const UploadCheckFinding &finding : std::as_const(findings)) {
            if (finding.kind == UploadFinding::MissingPicture || finding.kind == UploadFinding::OutsidePictureFolder
                || finding.kind == UploadFinding::UnreadablePicture)
                rows.insert(row);
        }
    }
    return rows;
}

QStringList UploadCheckLines(const UploadCheckReport &report)
{
    QStringList lines;
    lines << QStringLiteral("layout: ") + (report.layout ? UploadLayoutName(*report.layout) : QStringLiteral("unknown"));
    lines << QStringLiteral("rows: %1").arg(report.rows);
    for (const UploadCheckFinding &finding : report.findings) {
        const QString where = finding.row > 0 ? QStringLiteral("row %1").arg(finding.row) : QStringLiteral("file");
        lines << where + QStringLiteral(": ") + finding.detail;
    }
    if (report.unlistedFindings > 0)
        lines << QStringLiteral("file: %1 more findings not listed").arg(report.unlistedFindings);
    return lines;
}

} // namespace velmora
