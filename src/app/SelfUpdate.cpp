/*
 * Keeps the program current from files under RulesBase: the skin and sample pictures are
 * downloaded when missing, s_ver.txt gives the published version with one decimal, and the updater
 * is fetched, checked against a published SHA-256 digest and started through an UpdaterLauncher.
 * The route fixed at construction decides the ending: an installed copy only shows messages, while
 * a portable copy may run the updater. Each check stores the published version in m_published,
 * which PublishedVersion returns.
 */
#include "app/SelfUpdate.h"

#include "app/AppFolder.h"
#include "app/AppLog.h"

#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace velmora {

namespace {

const char kUpdaterName[] = "upsoft.exe";

QString NewerForPackageManager(const QString &version)
{
    return QStringLiteral("发现新版本") + version + QStringLiteral("，请通过系统的软件包管理器更新。");
}

// A file of the app folder, found without regard to case as on the
// platforms where the program began; empty when there is none.
QString FindInFolder(const QString &folder, const QString &name)
{
    // The exact-case name is tried first; only when it is absent is every readable file compared
    // ignoring case, so with both sy_pic1.JPG and sy_pic1.jpg present the exact one wins.
    const QStringList matches =
        QDir(folder).entryList({name}, QDir::Files | QDir::Readable | QDir::CaseSensitive);
    if (!matches.isEmpty())
        return QDir(folder).filePath(matches.first());
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Readable)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(folder).filePath(entry);
    }
    return QString();
}

bool Opens(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

QString Sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    // toHex gives lowercase digits, the same case PublishedUpdaterDigest returns; an open or read
    // failure gives empty, which RunUpdater never accepts since it requires a non-empty published
    // digest.
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

bool DetachedUpdaterLauncher::Start(const QString &path)
{
    // Adds owner execute to the file's permissions so a downloaded file can run; the process
    // starts in the updater's own folder and is not tied to this program's life.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
}

UpdateRoute UpdateRouteOf(const QString &programFolder)
{
    return IsInstalledProgramFolder(programFolder) ? UpdateRoute::PackageManager : UpdateRoute::Updater;
}

UpdateRoute RunningProgramRoute()
{
    return UpdateRouteOf(QCoreApplication::applicationDirPath());
}

QString BuiltInVersion()
{
    return QStringLiteral(VELMORA_VERSION);
}

SelfUpdate::SelfUpdate(ProgramState &state, WebClient &web, UserPrompts &prompts, UpdaterLauncher *launcher,
                       UpdateRoute route)
    : m_state(state), m_web(web), m_prompts(prompts), m_launcher(launcher), m_route(route)
{
}

void SelfUpdate::FetchStartupResources(Resources which)
{
    if (which == Resources::Skin)
        FetchSkin();
    else
        FetchSamplePictures();
}

void SelfUpdate::FetchSkin()
{
    // Any skin.jss that opens for reading, whatever it holds, stops the download.
    if (Opens(m_state.AppFile(QStringLiteral("skin.jss"))))
        return;
    m_web.DownloadKeepingName(m_state.RulesBase + QStringLiteral("kavrel/skin.jpg"),
                              m_state.AppFile(QStringLiteral("skin.jss")));
}

void SelfUpdate::FetchSamplePictures()
{
    for (const QString &name : {QStringLiteral("sy_pic1.jpg"), QStringLiteral("sy_pic2.jpg")}) {
        if (!FindInFolder(m_state.AppFolder(), name).isEmpty())
            continue;
        const QString target = m_state.AppFile(name);
        const PictureType type = m_web.DownloadToFile(m_state.RulesBase + QStringLiteral("kavrel/") + name, target);
        if (type == PictureType::Jpg) {
            // The download names the file by its type ("sy_pic1.JPG"); the
            // program knows it by its own name.
            QFile::remove(target);
            // QFile::rename does not overwrite an existing file, so the target is removed first;
            // other picture types are not renamed here.
            QFile::rename(FitPictureName(target, type), target);
        }
    }
}

QString SelfUpdate::OneDecimal(const QString &text)
{
    // The published file usually ends with a line break.
    return FormatDecimals(text.trimmed(), 1);
}

QString SelfUpdate::FetchPublishedVersion(const QString &query)
{
    // No answer reads as no version, as an empty file would.
    const QString answer = m_web.FetchPage(m_state.RulesBase + QStringLiteral("kavrel/s_ver.txt") + query, WaitMode::Long).text;
    // Stored even when empty, so PublishedVersion reports a missing version after a failed fetch.
    m_published = OneDecimal(answer);
    return m_published;
}

bool SelfUpdate::IsNewerThanBuiltIn(const QString &published) const
{
    const std::optional<Decimal> value = Decimal::Parse(published);
    const std::optional<Decimal> own = Decimal::Parse(BuiltInVersion());
    // A side that does not parse counts as not newer, so an empty or non-numeric published version
    // never prompts.
    return value && own && value->Compare(*own) > 0;
}

bool SelfUpdate::StartupVersionCheck()
{
    const QString published =
        FetchPublishedVersion(QLatin1Char('?') + QString::number(RandomQueryNumber(100000)));
    if (!IsNewerThanBuiltIn(published))
        return false;
    // An installed copy only tells the user and lets start-up go on.
    if (m_route == UpdateRoute::PackageManager) {
        m_prompts.Message(NewerForPackageManager(published));
        return false;
    }
    if (!m_prompts.Question(QStringLiteral("已有最新版本,请下载更新")))
        return false;
    return RunUpdater();
}

// An installed copy offers no forced upgrade: it says what is published
// and leaves the rest to the package manager.
void SelfUpdate::ManualCheckOfInstalledCopy(const QString &published)
{
    if (IsNewerThanBuiltIn(published)) {
        m_prompts.Message(NewerForPackageManager(published));
        return;
    }
    const QString shown = published.isEmpty() ? OneDecimal(BuiltInVersion()) : published;
    m_prompts.Message(QStringLiteral("现在已是最新版本：") + shown);
}

bool SelfUpdate::ManualVersionCheck(const QString &installedVersion)
{
    const QString published = FetchPublishedVersion(QString());
    if (m_route == UpdateRoute::PackageManager) {
        ManualCheckOfInstalledCopy(published);
        return false;
    }
    const QString installed = OneDecimal(installedVersion);
    // A version.txt that is not a number leaves installed empty, and the updater runs with no
    // question; otherwise "6.1" published after "6.0" installed asks to upgrade, and equal texts
    // ask whether to force one.
    if (!installed.isEmpty()) {
        // Compared as texts, character by character, as the versions have
        // always been compared.
        const QString question = published > installed
            ? QStringLiteral("最新版本是：") + published + QStringLiteral("，需要升级，是否现在升级？")
            : QStringLiteral("现在已是最新版本：") + published + QStringLiteral("，是否需要强制升级？");
        if (!m_prompts.Question(question))
            return false;
    }
    return RunUpdater();
}

QString SelfUpdate::PublishedUpdaterDigest()
{
    const QString answer = m_web.FetchPage(m_state.RulesBase + QStringLiteral("kavrel/upsoft.sha256"), WaitMode::Long).text;
    // The first run of exactly 64 hex digits standing alone is taken; a run of 65 digits never
    // matches, and no match leaves the digest empty.
    static const QRegularExpression digest(QStringLiteral("\\b([0-9A-Fa-f]{64})\\b"));
    const QRegularExpressionMatch match = digest.match(answer);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool SelfUpdate::RunUpdater()
{
    if (m_route == UpdateRoute::PackageManager) {
        // Files in /usr are the package manager's: nothing is fetched or started.
        qCWarning(lcApp) << "an installed copy never starts the updater";
        return false;
    }
    const QString path = m_state.AppFile(QString::fromLatin1(kUpdaterName));
    // Only an updater whose bytes the rules server vouches for is started: a
    // program fetched over the network is never run unchecked.
    const QString digest = PublishedUpdaterDigest();
    // An existing updater is reused only when its digest matches; otherwise it is deleted,
    // downloaded again and checked, and a copy that still fails is deleted. With no published
    // digest nothing is downloaded and ready stays false.
    bool ready = !digest.isEmpty() && Opens(path) && Sha256Of(path) == digest;
    if (!ready && !digest.isEmpty()) {
        QFile::remove(path);
        if (m_web.DownloadToFile(m_state.RulesBase + QStringLiteral("kavrel/upsoft.jpg"), path) != PictureType::None)
            ready = Sha256Of(path) == digest;
        if (!ready)
            QFile::remove(path);
    }
    // A null launcher or a failed start ends in the same failure message as a missing or
    // mismatched digest.
    if (!ready || !m_launcher || !m_launcher->Start(path)) {
        m_prompts.Message(QStringLiteral("升级失败,尝试退出软件重来"));
        return false;
    }
    return true;
}

QString ReadInstalledVersion(const QString &programFolder)
{
    QFile file(QDir(programFolder).filePath(QStringLiteral("version.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first six bytes, read as Latin-1 and trimmed: a file holding "6.0\r\n" gives "6.0".
    return QString::fromLatin1(file.read(6)).trimmed();
}

} // namespace velmora
