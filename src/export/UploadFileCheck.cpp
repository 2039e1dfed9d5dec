#include "export/UploadFileCheck.h"

#include "export/AuctionCsv.h"
#include "export/ItemRecord.h"
#include "export/ShopAssistantCsv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace velmora {

namespace {

const QChar kTab = QLatin1Char('\t');
const QChar kCr = QLatin1Char('\r');
const QChar kLf = QLatin1Char('\n');
const QChar kQuote = QLatin1Char('"');
const QLatin1String kVersionLine("version 1.00");
// A page-mode record carries this many columns past the 4.x header's titles;
// the listing tool reads past them.
constexpr int kPageModeExtraColumns = ItemRecord::kPageModeColumnCount - ItemRecord::kColumnCount;

// The file's text and how it was read.
struct UploadText
{
    QString text;
    QString encoding;
    // Decoding replaced bytes it could not read by U+FFFD.
    bool replacedBadBytes = false;
};

// The text behind the mark FF FE. Anything else is read as well as it can be
// (UTF-8 with or without its mark, UTF-16BE, else GBK), and said to be wrong.
UploadText DecodeUploadBytes(const QByteArray &bytes, QList<UploadCheckFinding> &findings)
{
    UploadText decoded;
    if (bytes.startsWith("\xFF\xFE")) {
        const qsizetype units = (bytes.size() - 2) / 2;
        decoded.text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), units);
        decoded.encoding = QStringLiteral("UTF-16LE");
        if (bytes.size() % 2 != 0)
            findings.append({UploadFinding::InvalidText, 0, QStringLiteral("the file ends in half a UTF-16LE character")});
        return decoded;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        decoded.encoding = QStringLiteral("UTF-16BE");
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString asUtf8 = utf8.decode(bytes); // read for its errors only
        const bool utf8Text = !utf8.hasError() || bytes.startsWith("\xEF\xBB\xBF");
        decoded.encoding = utf8Text ? QStringLiteral("UTF-8") : QStringLiteral("GBK");
    }
    QStringDecoder decoder(decoded.encoding.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    decoded.text = decoder.decode(bytes);
    decoded.replacedBadBytes = decoder.hasError();
    if (decoded.text.startsWith(QChar(0xFEFF)))
        decoded.text.remove(0, 1);
    findings.append({UploadFinding::Encoding, 0,
                     QStringLiteral("the file is %1, not UTF-16LE behind the mark FF FE").arg(decoded.encoding)});
    return decoded;
}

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

// The header lines and the data rows, cut at the line ends of the layout:
// 4.x and the auction site start every row with CR, 5.x ends every line
// with LF.
struct UploadRows
{
    QStringList header;
    QStringList rows;
};

UploadRows CutRows(const QString &text, UploadLayout layout)
{
    UploadRows cut;
    if (layout == UploadLayout::V5) {
        QStringList lines = text.split(kLf);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        cut.header = lines.mid(0, 3);
        cut.rows = lines.mid(3);
        return cut;
    }
    const qsizetype end = text.indexOf(kCr);
    cut.header = QStringList{text.left(end)};
    if (end >= 0)
        cut.rows = text.mid(end + 1).split(kCr);
    return cut;
}

std::optional<UploadLayout> LayoutOfHeader(const QString &text)
{
    if (text.startsWith(kVersionLine + kLf))
        return UploadLayout::V5;
    const QString first = text.left(text.indexOf(kTab));
    if (first == QStringLiteral("宝贝名称"))
        return UploadLayout::V4;
    if (first == QLatin1String("id"))
        return UploadLayout::Auction;
    return std::nullopt;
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

void CheckDescription(const QString &description, int row, const QString &folder, QList<UploadCheckFinding> &findings)
{
    QSet<QString> seen;
    for (const QString &value : DescriptionReferences(description)) {
        const QString file = LocalFileOfReference(value, folder);
        if (file.isEmpty() || seen.contains(file))
            continue;
        seen.insert(file);
        if (!InsideFolder(file, folder))
            findings.append({UploadFinding::OutsidePictureFolder, row,
                             QStringLiteral("the description refers to %1, outside the picture folder").arg(value)});
        else if (!QFileInfo(file).isFile())
            findings.append({UploadFinding::MissingPicture, row,
                             QStringLiteral("the description's picture %1 is not in the picture folder").arg(value)});
    }
}

// A picture named in a row, as a file of the picture folder itself.
void CheckNamedFile(const QString &name, const QString &what, int row, const QString &folder,
                    QList<UploadCheckFinding> &findings)
{
    const bool plainName = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String("..") && name != QLatin1String(".");
    if (!plainName)
        findings.append({UploadFinding::OutsidePictureFolder, row,
                         QStringLiteral("%1 %2 is not a file name of the picture folder").arg(what, name)});
    else if (!QFileInfo(QDir(folder).filePath(name)).isFile())
        findings.append({UploadFinding::MissingPicture, row,
                         QStringLiteral("%1 %2 is not in the picture folder").arg(what, name)});
}

// The description column as the listing tool reads it: without its
// enclosing quotes, its doubled quotes single again.
QString UnquotedDescription(const QString &column)
{
    if (column.size() < 2 || !column.startsWith(kQuote) || !column.endsWith(kQuote))
        return column;
    return column.mid(1, column.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

// The picture column of 4.x and 5.x: "digest:layout:key|;" for each picture,
// stored as digest + ".tbi".
void CheckPictureCodes(const QString &column, int row, const QString &folder, QList<UploadCheckFinding> &findings)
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
        CheckNamedFile(name + QStringLiteral(".tbi"), QStringLiteral("picture"), row, folder, findings);
    }
}

// The auction site's description file: GBK text in the picture folder,
// whose pictures are checked like a description column's.
void CheckAuctionDescriptionFile(const QString &name, int row, const QString &folder,
                                 QList<UploadCheckFinding> &findings)
{
    const qsizetype before = findings.size();
    CheckNamedFile(name, QStringLiteral("description file"), row, folder, findings);
    if (findings.size() != before)
        return;
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDescriptionFileBytes) {
        findings.append({UploadFinding::Unreadable, row, QStringLiteral("description file %1 cannot be read").arg(name)});
        return;
    }
    QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    const QString description = gbk.decode(file.readAll());
    if (gbk.hasError())
        findings.append({UploadFinding::InvalidText, row,
                         QStringLiteral("description file %1 holds text that is not valid GBK").arg(name)});
    CheckDescription(description, row, folder, findings);
}

// Where each layout keeps a row's pictures and its description.
void CheckRowFiles(const QStringList &fields, UploadLayout layout, int row, const QString &folder,
                   QList<UploadCheckFinding> &findings)
{
    if (layout == UploadLayout::Auction) {
        static const int firstPicture = int(AuctionTitles().indexOf(QStringLiteral("图片")));
        static const int descriptionFile = int(AuctionTitles().indexOf(QStringLiteral("商品详情")));
        for (int i = firstPicture; i < firstPicture + kAuctionPictureFields && i < fields.size(); ++i) {
            if (!fields.at(i).isEmpty())
                CheckNamedFile(fields.at(i), QStringLiteral("picture"), row, folder, findings);
        }
        if (!fields.value(descriptionFile).isEmpty())
            CheckAuctionDescriptionFile(fields.value(descriptionFile), row, folder, findings);
        return;
    }
    const bool v4 = layout == UploadLayout::V4;
    static const int pictures4 = int(ShopAssistant4Titles().indexOf(QStringLiteral("新图片")));
    static const int description4 = int(ShopAssistant4Titles().indexOf(QStringLiteral("宝贝描述")));
    static const int pictures5 = int(ShopAssistant5Keys().indexOf(QStringLiteral("picture")));
    static const int description5 = int(ShopAssistant5Keys().indexOf(QStringLiteral("description")));
    CheckPictureCodes(fields.value(v4 ? pictures4 : pictures5), row, folder, findings);
    CheckDescription(UnquotedDescription(fields.value(v4 ? description4 : description5)), row, folder, findings);
}

void CheckRows(const UploadRows &cut, const UploadText &decoded, UploadLayout layout, UploadCheckReport &report)
{
    const int headerFields = HeaderFieldCount(cut.header, layout);
    for (qsizetype i = 0; i < cut.rows.size(); ++i) {
        const int row = int(i + 1);
        const QString &text = cut.rows.at(i);
        if (InvalidTextAt(text, decoded.replacedBadBytes) >= 0)
            report.findings.append({UploadFinding::InvalidText, row,
                                    QStringLiteral("text that is not valid %1").arg(decoded.encoding)});
        const QStringList fields = RowFields(text, layout);
        if (!FieldCountFits(fields, headerFields, layout))
            report.findings.append({UploadFinding::FieldCount, row,
                                    QStringLiteral("%1 fields, the header names %2").arg(fields.size()).arg(headerFields)});
        CheckRowFiles(fields, layout, row, report.pictureFolder, report.findings);
    }
}

} // namespace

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

UploadCheckReport CheckUploadBytes(const QByteArray &bytes, const QString &pictureFolder)
{
    UploadCheckReport report;
    report.pictureFolder = Slashed(QFileInfo(pictureFolder).absoluteFilePath());
    const UploadText decoded = DecodeUploadBytes(bytes, report.findings);
    report.layout = LayoutOfHeader(decoded.text);
    if (!report.layout) {
        report.findings.append({UploadFinding::Header, 0,
                                QStringLiteral("the header is none of the 4.x, 5.x or auction layouts")});
        return report;
    }
    const UploadRows cut = CutRows(decoded.text, *report.layout);
    report.rows = int(cut.rows.size());
    if (InvalidTextAt(cut.header.join(kLf), decoded.replacedBadBytes) >= 0)
        report.findings.append({UploadFinding::InvalidText, 0,
                                QStringLiteral("the header holds text that is not valid %1").arg(decoded.encoding)});
    CheckHeader(cut.header, *report.layout, report.findings);
    CheckRows(cut, decoded, *report.layout, report);
    return report;
}

UploadCheckReport CheckUploadFile(const QString &path)
{
    const QFileInfo info(path);
    const QString pictureFolder = info.dir().filePath(info.completeBaseName());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxUploadFileBytes) {
        UploadCheckReport report;
        report.pictureFolder = pictureFolder;
        report.findings.append({UploadFinding::Unreadable, 0,
                                file.isOpen() ? QStringLiteral("the file is larger than the check reads")
                                              : QStringLiteral("the file cannot be read: %1").arg(file.errorString())});
        return report;
    }
    return CheckUploadBytes(file.readAll(), pictureFolder);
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
    return lines;
}

} // namespace velmora
