#pragma once

#include "web/WebClient.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmora {

class ProgramState;

enum class UploadLayout { V4, V5, Auction };

// The mode PictureCodeList takes for a layout: 4.x 1, 5.x 5, auction site 0.
int PictureCodeMode(UploadLayout layout);

// The picture list entries of an API answer: for every block up to and
// including closingTag, the address between "<url>" and "</url>" and the key
// (between "<position>" tags for "item_img" blocks, "<properties>" tags
// otherwise). Mode 0 gives "address;", mode 5 the 5.x code, any other mode
// the 4.x code, each as "code|address;". An empty closing tag gives nothing.
QString PictureCodeList(const QString &text, const QString &closingTag, int mode);

struct CutPictureList
{
    QString column;     // the codes, each "code|;" (record column 36)
    QStringList pieces; // the addresses, ending with the empty piece after the last ";"
};
// An empty list gives no pieces at all.
CutPictureList CutPictures(const QString &pictureList);

enum class PictureNameForm { WithExtension, WithoutExtension, Base };

// The stored name of a picture address: Md5Hex of the name between the last
// separator ("/", else "\", else ":") and the last ".", plus that extension
// in the WithExtension form; Md5Hex of the whole last segment when it has no
// ".". The Base form gives the name itself (the picture folder name of an
// upload file path). The extension is kept only when it is made of ASCII
// letters and digits, so a name from a page can never name another folder;
// otherwise the name goes without extension (the download adds the type).
QString PictureFileName(const QString &address, PictureNameForm form);

// The description's picture addresses, Tab-joined, each once: the addresses
// inside "<img" tags (start-up parameters 29 to 31), then those referenced
// otherwise (32 and 33, cut before "?"). With onlyHostPictures only those
// holding hostMarker. Empty when the description or hostMarker is blank.
QString DescriptionPictureList(const QString &description, const QString &hostMarker, bool onlyHostPictures,
                               const ProgramState &state);

// The same list cut at maxListed pictures. The pictures named after it was
// full are kept apart by address (each once, none of the listed ones): they
// are not downloaded and stay remote addresses in the description.
struct DescriptionPictures
{
    QString listed; // Tab-joined, as DescriptionPictureList
    int listedCount = 0;
    QSet<QString> remote;
};
DescriptionPictures BoundedDescriptionPictureList(const QString &description, const QString &hostMarker,
                                                 bool onlyHostPictures, const ProgramState &state, int maxListed);

// Whether a description tag names one of the remote pictures, where
// DescriptionPictureList would find an address in it.
bool TagNamesRemotePicture(QStringView tag, const QSet<QString> &remote, const ProgramState &state);

struct PictureProgress
{
    // Called before each picture's download, in number order.
    std::function<void(int pictureNumber, int total)> before;
};

// Stamps the watermark on a stored picture file (StampPictureFile).
using PictureStamp = std::function<void(const QString &storedPath)>;

// Downloads one item's pictures into the picture folder, several at a time.
// What ends up on disk and in the description never depends on which
// transfer finishes first.
class ItemPictureDownloader
{
public:
    ItemPictureDownloader(WebClient &web, ProgramState &state, int maxInFlight);

    // "使用水印": every description picture that was stored goes through the
    // stamp, in list order, once its address is rewritten.
    void SetStamp(PictureStamp stamp) { m_stamp = std::move(stamp); }

    // Main and property pictures. 4.x/5.x: every non-blank piece to
    // pictureFolder/<lower md5>.tbi. Auction site: pass the main list's pieces;
    // each goes to pictureFolder/{<lower md5>}.<type>. The folder is created
    // first. Returns the download answers, one per piece (None for a blank
    // piece or a failure). Picture numbers count every piece from firstNumber;
    // progress is called for the pieces that are downloaded.
    QList<PictureType> DownloadListPictures(const QStringList &pieces, const QString &pictureFolder,
                                            UploadLayout layout, int firstNumber, int total,
                                            const PictureProgress &progress);

    // Description pictures: downloads every address of the Tab-joined list
    // (4.x/5.x into pictureFolder/folderTitle, with two more attempts for a
    // failed one; auction site into pictureFolder, once) and returns the
    // description with the addresses rewritten to the stored files, or to the
    // placeholder picture (removed on the auction site) for a failed
    // marketplace picture, each stored picture stamped when a stamp is set.
    // Picture numbers count the non-blank addresses from firstNumber.
    QString DownloadDescriptionPictures(const QString &description, const QString &pictureList,
                                        const QString &pictureFolder, const QString &pictureFolderName,
                                        const QString &outputFolder, const QString &folderTitle,
                                        const QString &itemNumber, const QString &hostMarker, UploadLayout layout,
                                        int firstNumber, int total, const PictureProgress &progress);

    // The description pictures that no attempt brought, in list order; a
    // body that is no picture the program can read counts as not brought
    // (its file goes again).
    const QStringList &FailedDescriptionPictures() const { return m_failedDescriptionPictures; }
    // The main and property pictures whose downloaded body is no picture the
    // program can read: their files stay as received (the listing tool is
    // given what came), but they count as missing.
    const QStringList &UnreadableListPictures() const { return m_unreadableListPictures; }

private:
    WebClient &m_web;
    ProgramState &m_state;
    int m_maxInFlight;
    PictureStamp m_stamp;
    QStringList m_failedDescriptionPictures;
    QStringList m_unreadableListPictures;
};

} // namespace velmora
