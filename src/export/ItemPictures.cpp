#include "export/ItemPictures.h"

#include "core/Digest.h"
#include "core/TextHelpers.h"
#include "export/ItemRecordBuilder.h"
#include "picture/PictureFiles.h"
#include "sources/ItemAddress.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace velmora {

namespace {

constexpr QStringView kImageTag = u"<img";
const QLatin1String kPlaceholderPath("/tps/i3/T1FHuIXcNkXXXXXXXX-16-16.png");

// The text between the first open and the first close mark of the block;
// empty unless the close mark comes after the open mark.
QString FirstBetween(QStringView block, QLatin1String open, QLatin1String close)
{
    const qsizetype a = block.indexOf(open);
    const qsizetype b = block.indexOf(close);
    if (a < 0 || b < a + open.size())
        return QString();
    return block.mid(a + open.size(), b - a - open.size()).toString();
}

// The next occurrence of a marker, for scans whose start only moves forward:
// an occurrence found once is reused until the scan passes it, and a marker
// found nowhere is never looked for again, so the whole scan stays linear.
class ForwardFinder
{
public:
    ForwardFinder(QStringView text, QStringView marker) : m_text(text), m_marker(marker) {}

    qsizetype From(qsizetype from)
    {
        if (m_at == kNowhere)
            return -1;
        if (m_at == kUnknown || m_at < from) {
            m_at = m_text.indexOf(m_marker, from);
            if (m_at < 0) {
                m_at = kNowhere;
                return -1;
            }
        }
        return m_at;
    }

private:
    static constexpr qsizetype kUnknown = -2;
    static constexpr qsizetype kNowhere = -1;
    QStringView m_text;
    QStringView m_marker;
    qsizetype m_at = kUnknown;
};

// Every address replaced at once, the longest one first where several start
// at the same place. Replacing one after the other would also rewrite an
// address inside a longer one ("a.jpg" inside "a.jpg_60x60.jpg") and leave a
// broken local path behind. Addresses mapped to themselves only hold their
// place.
QString ReplaceAddresses(const QString &text, const QList<QPair<QString, QString>> &replacements)
{
    struct Hit
    {
        qsizetype at;
        qsizetype length;
        int which;
    };
    std::vector<Hit> hits;
    for (int i = 0; i < replacements.size(); ++i) {
        const QString &address = replacements.at(i).first;
        if (address.isEmpty())
            continue;
        for (qsizetype at = text.indexOf(address); at >= 0; at = text.indexOf(address, at + address.size()))
            hits.push_back({at, address.size(), i});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return a.at != b.at ? a.at < b.at : a.length > b.length;
    });
    QString out;
    out.reserve(text.size());
    qsizetype cursor = 0;
    for (const Hit &hit : hits) {
        if (hit.at < cursor)
            continue;
        out += QStringView(text).mid(cursor, hit.at - cursor);
        out += replacements.at(hit.which).second;
        cursor = hit.at + hit.length;
    }
    out += QStringView(text).mid(cursor);
    return out;
}

bool IsAsciiAlnum(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

QString Join(const QString &folder, const QString &name)
{
    return folder + QDir::separator() + name;
}

// Where a download stored its body: a ".tbi" under the target's own name,
// a sniffed picture under the name with its type.
QString StoredPath(const QString &target, PictureType answer)
{
    return answer == PictureType::AsReceived ? target : FitPictureName(target, answer);
}

} // namespace

int PictureCodeMode(UploadLayout layout)
{
    switch (layout) {
    case UploadLayout::V4:
        return 1;
    case UploadLayout::V5:
        return 5;
    case UploadLayout::Auction:
        return 0;
    }
    return 1;
}

QString PictureCodeList(const QString &text, const QString &closingTag, int mode)
{
    if (closingTag.isEmpty())
        return QString();
    const bool mainPictures = closingTag.contains(QLatin1String("item_img"));
    const QStringView all(text);
    QString list;
    qsizetype from = 0;
    for (qsizetype end = all.indexOf(closingTag, from); end >= 0; end = all.indexOf(closingTag, from)) {
        const QStringView block = all.mid(from, end + closingTag.size() - from);
        from = end + closingTag.size();
        const QString key = mainPictures
            ? FirstBetween(block, QLatin1String("<position>"), QLatin1String("</position>"))
            : FirstBetween(block, QLatin1String("<properties>"), QLatin1String("</properties>"));
        const QString address = FirstBetween(block, QLatin1String("<url>"), QLatin1String("</url>"));
        if (mode == 0) {
            list += address + QLatin1Char(';');
            continue;
        }
        const bool v5 = mode == 5;
        QString code = Md5Hex(address).toLower();
        if (mainPictures)
            code += (v5 ? QLatin1String(":1:") : QLatin1String(":0:")) + key + QLatin1Char(':');
        else
            code += (v5 ? QLatin1String(":2:0:") : QLatin1String(":1:0:")) + key;
        list += code + QLatin1Char('|') + address + QLatin1Char(';');
    }
    return list;
}

CutPictureList CutPictures(const QString &pictureList)
{
    CutPictureList cut;
    if (pictureList.isEmpty())
        return cut;
    cut.pieces = pictureList.split(QLatin1Char(';'));
    for (QString &piece : cut.pieces) {
        const qsizetype bar = piece.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        cut.column += piece.left(bar + 1) + QLatin1Char(';');
        piece.remove(0, bar + 1);
    }
    return cut;
}

QString PictureFileName(const QString &address, PictureNameForm form)
{
    if (IsBlank(address))
        return QString();
    const qsizetype dot = address.lastIndexOf(QLatin1Char('.'));
    qsizetype separator = address.lastIndexOf(QLatin1Char('/'));
    if (separator < 0)
        separator = address.lastIndexOf(QLatin1Char('\\'));
    if (separator < 0)
        separator = address.lastIndexOf(QLatin1Char(':'));
    if (dot < 0 || dot < separator) {
        const QString name = address.mid(separator + 1);
        return form == PictureNameForm::Base ? name : Md5Hex(name);
    }
    const QString base = address.mid(separator + 1, dot - separator - 1);
    if (form == PictureNameForm::Base)
        return base;
    if (form == PictureNameForm::WithoutExtension)
        return Md5Hex(base);
    // The extension comes from a page: anything but letters and digits could
    // lead out of the picture folder, so such a name goes without one.
    const QStringView extension = QStringView(address).mid(dot + 1);
    const bool plain = !extension.isEmpty() && std::all_of(extension.begin(), extension.end(), IsAsciiAlnum);
    return plain ? Md5Hex(base) + QLatin1Char('.') + extension.toString() : Md5Hex(base);
}

QString DescriptionPictureList(const QString &description, const QString &hostMarker, bool onlyHostPictures,
                               const ProgramState &state)
{
    return BoundedDescriptionPictureList(description, hostMarker, onlyHostPictures, state,
                                         std::numeric_limits<int>::max())
        .listed;
}

namespace {

// The description's picture list as it grows, up to its bound.
class BoundedPictureList
{
public:
    BoundedPictureList(const QString &hostMarker, bool onlyHostPictures, int maxListed)
        : m_hostMarker(hostMarker), m_onlyHostPictures(onlyHostPictures), m_maxListed(maxListed)
    {
    }

    void Add(QStringView address)
    {
        if (address.isEmpty())
            return;
        if (m_onlyHostPictures && !address.contains(m_hostMarker))
            return;
        if (m_bounded.listedCount >= m_maxListed) {
            // The list no longer grows: past it a set answers at once, where
            // searching the list would make a long description quadratic.
            const QString remote = address.toString();
            if (!m_listed.contains(remote))
                m_bounded.remote.insert(remote);
            return;
        }
        // A text search, as the list has always been read: an address inside
        // a listed one counts as listed.
        QString &list = m_bounded.listed;
        if (list.contains(address))
            return;
        if (!list.isEmpty())
            list += QLatin1Char('\t');
        list += address;
        m_listed.insert(address.toString());
        ++m_bounded.listedCount;
    }

    DescriptionPictures Take() { return std::move(m_bounded); }

private:
    const QString &m_hostMarker;
    bool m_onlyHostPictures;
    int m_maxListed;
    DescriptionPictures m_bounded;
    QSet<QString> m_listed; // exactly as listed, for the pictures past the bound
};

// The addresses inside the description's picture tags.
void ListTaggedPictures(QStringView text, const ProgramState &state, BoundedPictureList &list)
{
    // An empty marker encloses nothing (and would never move the scan on).
    const QString tagEnd = state.Parameter(Startup::PictureTagEnd);
    const QString addressStart = state.Parameter(Startup::PictureAddressStart);
    const QString addressEnd = state.Parameter(Startup::PictureAddressEnd);
    if (tagEnd.isEmpty() || addressStart.isEmpty() || addressEnd.isEmpty())
        return;
    ForwardFinder tags(text, kImageTag);
    ForwardFinder ends(text, tagEnd);
    ForwardFinder starts(text, addressStart);
    ForwardFinder closes(text, addressEnd);
    qsizetype from = 0;
    for (qsizetype at = tags.From(from); at >= 0; at = tags.From(from)) {
        from = at + kImageTag.size();
        const qsizetype end = ends.From(from);
        if (end < 0)
            break; // no later tag is closed either
        const qsizetype open = starts.From(from);
        if (open < 0 || open + addressStart.size() > end)
            continue;
        const qsizetype start = open + addressStart.size();
        const qsizetype close = closes.From(start);
        if (close < 0 || close + addressEnd.size() > end)
            continue;
        list.Add(text.mid(start, close - start));
    }
}

// The pictures the description references otherwise (backgrounds), each
// without its query.
void ListReferencedPictures(QStringView text, const ProgramState &state, BoundedPictureList &list)
{
    const QString referenceStart = state.Parameter(Startup::PictureReferenceStart);
    const QString referenceEnd = state.Parameter(Startup::PictureReferenceEnd);
    if (referenceStart.isEmpty() || referenceEnd.isEmpty())
        return;
    ForwardFinder starts(text, referenceStart);
    ForwardFinder ends(text, referenceEnd);
    ForwardFinder queries(text, u"?");
    qsizetype from = 0;
    for (qsizetype at = starts.From(from); at >= 0; at = starts.From(from)) {
        from = at + referenceStart.size();
        const qsizetype end = ends.From(from);
        if (end < 0)
            break;
        const qsizetype query = queries.From(from);
        list.Add(text.mid(from, (query >= 0 && query < end ? query : end) - from));
    }
}

} // namespace

DescriptionPictures BoundedDescriptionPictureList(const QString &description, const QString &hostMarker,
                                                 bool onlyHostPictures, const ProgramState &state, int maxListed)
{
    if (IsBlank(description) || IsBlank(hostMarker))
        return DescriptionPictures();
    BoundedPictureList list(hostMarker, onlyHostPictures, maxListed);
    ListTaggedPictures(description, state, list);
    ListReferencedPictures(description, state, list);
    return list.Take();
}

bool TagNamesRemotePicture(QStringView tag, const QSet<QString> &remote, const ProgramState &state)
{
    if (remote.isEmpty())
        return false;
    const auto enclosed = [&](const QString &start, const QString &end, bool cutAtQuery) {
        if (start.isEmpty() || end.isEmpty())
            return false;
        const qsizetype open = tag.indexOf(start);
        if (open < 0)
            return false;
        const qsizetype from = open + start.size();
        qsizetype close = tag.indexOf(end, from);
        if (close < 0)
            return false;
        if (cutAtQuery) {
            const qsizetype query = tag.indexOf(u'?', from);
            if (query >= 0 && query < close)
                close = query;
        }
        return remote.contains(tag.mid(from, close - from).toString());
    };
    return enclosed(state.Parameter(Startup::PictureAddressStart), state.Parameter(Startup::PictureAddressEnd), false)
        || enclosed(state.Parameter(Startup::PictureReferenceStart), state.Parameter(Startup::PictureReferenceEnd),
                    true);
}

ItemPictureDownloader::ItemPictureDownloader(WebClient &web, ProgramState &state, int maxInFlight)
    : m_web(web), m_state(state), m_maxInFlight(qMax(1, maxInFlight))
{
}

QList<PictureType> ItemPictureDownloader::DownloadListPictures(const QStringList &pieces,
                                                               const QString &pictureFolder, UploadLayout layout,
                                                               int firstNumber, int total,
                                                               const PictureProgress &progress)
{
    QList<PictureType> answers(pieces.size(), PictureType::None);
    if (pieces.isEmpty())
        return answers;
    QDir().mkpath(pictureFolder);
    QList<DownloadJob> jobs;
    QList<int> pieceOf;
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &address = pieces.at(i);
        if (IsBlank(address))
            continue;
        const QString digest = Md5Hex(address).toLower();
        const QString name = layout == UploadLayout::Auction
            ? QLatin1Char('{') + digest + QLatin1String("}.jpg")
            : digest + QLatin1String(".tbi");
        jobs.append({address, Join(pictureFolder, name)});
        pieceOf.append(i);
    }
    const QList<PictureType> results = m_web.DownloadFiles(jobs, m_maxInFlight, [&](int job) {
        if (progress.before)
            progress.before(firstNumber + pieceOf.at(job), total);
    });
    for (int job = 0; job < results.size(); ++job) {
        answers[pieceOf.at(job)] = results.at(job);
        if (results.at(job) != PictureType::None && !PictureDecodes(StoredPath(jobs.at(job).targetPath, results.at(job))))
            m_unreadableListPictures << jobs.at(job).address;
    }
    return answers;
}


namespace {

// A description picture and what its download gave.
struct DescriptionPicture
{
    QString address;
    QString name; // stored name without the type
    PictureType answer = PictureType::None; // None when every attempt failed
    bool later = false; // shares its name with an earlier one: downloaded after the others
};

QList<DescriptionPicture> ListedPictures(const QString &pictureList)
{
    QList<DescriptionPicture> pictures;
    for (const QString &address : pictureList.split(QLatin1Char('\t'))) {
        if (!IsBlank(address))
            pictures.append({address, PictureFileName(address, PictureNameForm::WithoutExtension),
                             PictureType::None, false});
    }
    return pictures;
}

// The targets go without extension: the download adds the picture type, and
// only pictures are kept (an address ending in ".exe" or ".tbi" would
// otherwise be stored as it is, whatever it holds). Two addresses may share a
// stored name; the later one of them waits for the sequential pass, so that
// the file holds what the list order gives.
QList<DownloadJob> ParallelJobs(QList<DescriptionPicture> &pictures, const QString &folder)
{
    QList<DownloadJob> jobs;
    QSet<QString> taken;
    for (DescriptionPicture &picture : pictures) {
        picture.later = taken.contains(picture.name);
        taken.insert(picture.name);
        // A job without address fails at once but still reports its turn.
        jobs.append({picture.later ? QString() : picture.address, Join(folder, picture.name)});
    }
    return jobs;
}

// Some picture hosts only serve a browser that has seen the item, or the
// address the browser ends up at.
PictureType DownloadThroughBrowser(WebClient &web, ProgramState &state, const QString &address,
                                   const QString &target, const QString &itemNumber)
{
    ResolveInBrowser(state.Web(), ItemPageAddress(state.Roles().MarketItemPage, itemNumber));
    const PictureType answer = web.DownloadToFile(address, target);
    if (answer != PictureType::None)
        return answer;
    return web.DownloadToFile(ResolveInBrowser(state.Web(), address), target);
}

// A stored description picture that does not decode is no picture: its file
// goes, and the download counts as failed.
PictureType Readable(PictureType answer, const QString &target)
{
    if (answer == PictureType::None)
        return answer;
    const QString stored = StoredPath(target, answer);
    if (PictureDecodes(stored))
        return answer;
    QFile::remove(stored);
    return PictureType::None;
}

// Where the description finds a stored picture: a file address in the 5.x
// layout, the native path otherwise.
QString StoredPictureAddress(UploadLayout layout, const QString &outputFolder, const QString &pictureFolderName,
                             const QString &folderTitle, const QString &folder, const QString &stored)
{
    if (layout != UploadLayout::V5)
        return QDir::toNativeSeparators(folder + QLatin1Char('/') + stored);
    // A drive path follows the three slashes; a path that begins with its
    // own slash brings the third one itself.
    return (outputFolder.startsWith(QLatin1Char('/')) ? QLatin1String("FILE://") : QLatin1String("FILE:///"))
        + outputFolder + QLatin1Char('/') + pictureFolderName + QLatin1Char('/') + folderTitle + QLatin1Char('/')
        + stored;
}

} // namespace

QString ItemPictureDownloader::DownloadDescriptionPictures(
    const QString &description, const QString &pictureList, const QString &pictureFolder,
    const QString &pictureFolderName, const QString &outputFolder, const QString &folderTitle,
    const QString &itemNumber, const QString &hostMarker, UploadLayout layout, int firstNumber, int total,
    const PictureProgress &progress)
{
    QList<DescriptionPicture> pictures = ListedPictures(pictureList);
    if (pictures.isEmpty())
        return description;

    const bool auction = layout == UploadLayout::Auction;
    // The folder title is a name inside the picture folder, never a way out of it.
    if (!auction && FolderTitleLeavesFolder(folderTitle))
        return description;
    const QString folder = auction ? pictureFolder : pictureFolder + QDir::separator() + folderTitle;
    QDir().mkpath(folder);

    const QList<PictureType> first = m_web.DownloadFiles(ParallelJobs(pictures, folder), m_maxInFlight, [&](int job) {
        if (progress.before)
            progress.before(firstNumber + job, total);
    });

    QList<QPair<QString, QString>> replacements;
    for (int i = 0; i < pictures.size(); ++i) {
        DescriptionPicture &picture = pictures[i];
        const QString target = Join(folder, picture.name);
        picture.answer = Readable(picture.later ? m_web.DownloadToFile(picture.address, target) : first.at(i), target);
        if (picture.answer == PictureType::None && !auction)
            picture.answer = Readable(DownloadThroughBrowser(m_web, m_state, picture.address, target, itemNumber),
                                      target);

        const bool downloaded = picture.answer != PictureType::None;
        const QString stored = picture.name + QLatin1Char('.') + PictureTypeText(picture.answer);
        QString replacement = picture.address;
        if (downloaded) {
            replacement = StoredPictureAddress(layout, outputFolder, pictureFolderName, folderTitle, folder, stored);
        } else {
            m_failedDescriptionPictures << picture.address;
            if (!hostMarker.isEmpty() && picture.address.contains(hostMarker))
                replacement = auction ? QString() : m_state.Roles().MarketImageHost + kPlaceholderPath;
        }
        replacements.append({picture.address, replacement});
        // A failed download stored nothing to stamp.
        if (m_stamp && downloaded)
            m_stamp(Join(folder, stored));
    }
    return ReplaceAddresses(description, replacements);
}

} // namespace velmora
