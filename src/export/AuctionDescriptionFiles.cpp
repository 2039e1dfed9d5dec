#include "export/AuctionDescriptionFiles.h"

#include "export/AuctionCsv.h"
#include "export/ExportLog.h"
#include "export/ItemRecordBuilder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringEncoder>
#include <QThread>

namespace velmora {

namespace {

constexpr unsigned long kFolderPollMs = 20;

// One character's GBK bytes, empty when GBK has none for it. The encoder
// keeps its error once set, so each character gets one of its own.
QByteArray GbkCharacter(QStringView character)
{
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(character);
    return encoder.hasError() ? QByteArray() : bytes;
}

// Character by character, for a text that GBK could not write whole. A
// description uses a few hundred distinct characters at most, each looked
// up once.
QByteArray GbkWithReferences(const QString &text)
{
    QHash<char32_t, QByteArray> known;
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        auto found = known.constFind(code);
        if (found == known.constEnd())
            found = known.insert(code, GbkCharacter(QStringView(text).mid(i, length)));
        bytes += found->isEmpty() ? "&#" + QByteArray::number(quint32(code)) + ';' : *found;
        i += length;
    }
    return bytes;
}

} // namespace

QByteArray AuctionDescriptionBytes(const QString &description)
{
    QStringEncoder encoder("GBK");
    QByteArray bytes = encoder.encode(description);
    if (encoder.hasError())
        bytes = GbkWithReferences(description);
    return bytes + QByteArrayLiteral("\r\n");
}

AuctionDescriptionFiles::AuctionDescriptionFiles(const QString &pictureFolder, std::chrono::milliseconds folderWait)
    : m_pictureFolder(pictureFolder), m_folderWait(folderWait)
{
}

QString AuctionDescriptionFiles::FilePath(const QString &folderTitle) const
{
    return m_pictureFolder + QDir::separator() + AuctionDescriptionFileName(folderTitle);
}

AuctionDescriptionFiles::Outcome AuctionDescriptionFiles::Write(const QString &folderTitle,
                                                                const QString &description)
{
    if (m_written.contains(folderTitle))
        return Outcome::KeptEarlier;
    if (!MakeTitleFolder(folderTitle))
        qCWarning(lcExport) << "folder for the title not made, the description file goes without it:"
                            << folderTitle;

    QDir().mkpath(m_pictureFolder);
    QSaveFile file(FilePath(folderTitle));
    const QByteArray bytes = AuctionDescriptionBytes(description);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcExport) << "description file not written:" << file.fileName() << file.errorString();
        return Outcome::Failed;
    }
    m_written.insert(folderTitle);
    return Outcome::Written;
}

// An empty folder title names the picture folder itself; one that would
// lead out of it is never made.
bool AuctionDescriptionFiles::MakeTitleFolder(const QString &folderTitle) const
{
    if (folderTitle.isEmpty())
        return true;
    if (FolderTitleLeavesFolder(folderTitle))
        return false;
    const QString path = m_pictureFolder + QDir::separator() + folderTitle;
    // A folder on a network share may show only a moment after it was
    // made, and a refusal may pass; either is given the folder wait, no more.
    QDeadlineTimer deadline(m_folderWait);
    while (!(QDir().mkpath(path) && QFileInfo(path).isDir())) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kFolderPollMs);
    }
    return true;
}

} // namespace velmora
