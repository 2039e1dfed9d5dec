// Where an export writes and what it says: the output place, the files
// made for a new run, and the texts of the progress and the closing message.
#include "export/ExportRun.h"

#include "core/UserPrompts.h"
#include "export/ExportJournal.h"
#include "export/UploadFile.h"
#include "export/ItemPictures.h"
#include "sources/ActionObserver.h"
#include "sources/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

const QString ExportRun::kWrongExtension = QStringLiteral("文件名要‘.csv’为扩展名");
const QString ExportRun::kStarting = QStringLiteral("开始下载商品内容...");
const QString ExportRun::kAllDone = QStringLiteral("下载完成。");
const QString ExportRun::kSomeFailed =
    QStringLiteral("有部分商品没有下载成功，请到：未下载成功的商品网址.txt查看，可用‘导入网址’重新导入");
const QString ExportRun::kCannotCreateUploadFile = QStringLiteral("无法创建文件：");
const QString ExportRun::kCannotResume = QStringLiteral("无法接着上次的导出继续，文件比记录的短：");
const QString ExportRun::kUploadLocked = QStringLiteral("另一个导出正在写入这个文件：");
const QString ExportRun::kJournalDoesNotAddUp = QStringLiteral("无法接着上次的导出继续，导出记录与文件不符：");
const QString ExportRun::kUploadChangedByOther = QStringLiteral("上传文件在导出时被其他程序改动，导出已停止：");
const QString ExportRun::kFailureFileName = QStringLiteral("未下载成功的商品网址.txt");
const QString ExportRun::kPastTheBoundFileName = QStringLiteral("超出的网址.txt");
const QString ExportRun::kMissingPicturesFileName = QStringLiteral("图片未下载成功的商品网址.txt");

QString ExportRun::OutputFolder(const QString &outputPath, const QString &appFolder)
{
    const QString path = QDir::fromNativeSeparators(outputPath);
    const qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
    if (separator >= 0)
        return QDir::toNativeSeparators(path.left(separator));
    if (appFolder.size() < 4)
        return appFolder.left(2);
    return appFolder;
}

QString ExportRun::OutputBaseName(const QString &outputPath)
{
    return PictureFileName(outputPath, PictureNameForm::Base);
}

QString ExportRun::ItemProgressText(qsizetype entries, int position)
{
    return QStringLiteral("共") + QString::number(entries) + QStringLiteral("件商品，正在下载第")
           + QString::number(position + 1) + QStringLiteral("件商品");
}

QString ExportRun::CoolDownText(int seconds)
{
    return QStringLiteral("访问过于频繁，等待") + QString::number(seconds) + QStringLiteral("秒后继续…");
}

QString ExportRun::PictureProgressText(qsizetype entries, int position, int total, int number)
{
    return ItemProgressText(entries, position) + QStringLiteral("，共需下载") + QString::number(total)
           + QStringLiteral("张图片，正在下载第") + QString::number(number) + QStringLiteral("张");
}

QString ExportRun::ClosingText(qsizetype entries, int successes, int failures)
{
    return QStringLiteral("下载完成,共下载") + QString::number(entries) + QStringLiteral("个，成功下载")
           + QString::number(successes) + QStringLiteral("个，下载失败") + QString::number(failures)
           + QStringLiteral("个");
}

bool ExportRun::AcceptsOutputPath(const QString &outputPath)
{
    if (outputPath.right(4) != QLatin1String(".csv"))
        return false;
    // A name that is only ".csv" or dots before it would make the picture
    // folder the output folder itself or its parent.
    const QString base = OutputBaseName(outputPath);
    return !base.isEmpty() && base.count(QLatin1Char('.')) != base.size();
}

void ExportRun::Refuse(const QString &message, bool uploadFileAtFault)
{
    m_prompts.Message(message);
    if (!m_observer)
        return;
    if (uploadFileAtFault)
        m_observer->UploadFileRejected();
    m_observer->ExportRefused();
}

ExportRun::OutputPlace ExportRun::PlaceOf(const QString &outputPath) const
{
    OutputPlace place;
    place.outputFolder = OutputFolder(outputPath, m_state.AppFolder());
    place.pictureFolder = place.outputFolder + QDir::separator() + OutputBaseName(outputPath);
    place.uploadPath = UploadPath(outputPath, m_state.AppFolder());
    place.failurePath = place.pictureFolder + QDir::separator() + kFailureFileName;
    return place;
}

QString ExportRun::UploadPath(const QString &outputPath, const QString &appFolder)
{
    // A bare file name is put beside its picture folder rather than wherever
    // the program happens to have been started.
    return QDir::fromNativeSeparators(outputPath).contains(QLatin1Char('/'))
               ? outputPath
               : OutputFolder(outputPath, appFolder) + QDir::separator() + outputPath;
}

std::optional<ExportRun::OutputPlace> ExportRun::PrepareOutput(const QString &outputPath)
{
    if (!AcceptsOutputPath(outputPath)) {
        m_refusal = ExportRefusal::WrongName;
        Refuse(kWrongExtension, true);
        return std::nullopt;
    }
    const OutputPlace place = PlaceOf(outputPath);
    m_refusal = ExportRefusal::CannotCreate;

    // Nothing is started where its failures could not be recorded, and a
    // refused run leaves no folder of its own behind.
    const bool folderExisted = QFileInfo(place.pictureFolder).isDir();
    const auto undoFolder = [&] {
        if (!folderExisted)
            QDir(place.pictureFolder).removeRecursively();
    };
    if (!QDir().mkpath(place.pictureFolder) || !QFileInfo(place.pictureFolder).isDir()) {
        Refuse(kCannotCreateUploadFile + place.pictureFolder, false);
        return std::nullopt;
    }
    // Not a byte is written before the file is the run's own.
    if (!TakeLock(place)) {
        undoFolder();
        return std::nullopt;
    }
    // The files are emptied below: the journal of an earlier run into them
    // no longer describes them.
    if (m_journalled)
        QFile::remove(ExportJournal::PathFor(place.uploadPath));
    QFile failures(place.failurePath);
    if (!failures.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        undoFolder();
        Refuse(kCannotCreateUploadFile + place.failurePath, false);
        return std::nullopt;
    }
    failures.close();
    UploadFile probe(place.uploadPath);
    if (!probe.Create()) {
        undoFolder();
        Refuse(kCannotCreateUploadFile + place.uploadPath, false);
        return std::nullopt;
    }
    m_refusal = ExportRefusal::None;
    return place;
}

QString ExportRun::PastTheBoundText(int count)
{
    return QStringLiteral("另有") + QString::number(count)
         + QStringLiteral("个商品网址超出一次下载的数量，没有下载，已记录在‘") + kPastTheBoundFileName
         + QStringLiteral("’，以后用导入网址的方式，再下载");
}

} // namespace velmora
