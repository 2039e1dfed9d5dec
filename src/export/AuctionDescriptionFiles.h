#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <chrono>

namespace velmora {

// The text of a description file: one line in the GBK code page, then CR LF.
// The file is read as HTML, so a character that GBK cannot write goes in as
// a numeric character reference ("&#128512;") rather than as "?".
QByteArray AuctionDescriptionBytes(const QString &description);

// The auction site's description files of one export run: each item's
// description in "{digest of the folder title}.htm" in the picture folder,
// beside a folder named by the folder title. Items whose titles give the
// same folder title share the file: the first of them in the run writes it,
// replacing a file an earlier run left, and the later ones leave it alone.
class AuctionDescriptionFiles
{
public:
    // How long the folder-title folder may take to appear once made.
    static constexpr std::chrono::milliseconds kFolderWait{2000};

    enum class Outcome {
        Written,     // this item's description is in the file
        KeptEarlier, // an earlier item of the run with this folder title wrote it
        Failed,      // the file could not be written; the row must not name it
    };

    explicit AuctionDescriptionFiles(const QString &pictureFolder,
                                     std::chrono::milliseconds folderWait = kFolderWait);

    QString FilePath(const QString &folderTitle) const;

    // Makes the folder-title folder, waiting for it no longer than the
    // folder wait, then writes the file whole. The file does not live in
    // that folder, so a folder that cannot be made is logged and the file
    // written all the same.
    Outcome Write(const QString &folderTitle, const QString &description);
    // A file that an earlier part of the same run wrote (before the run was
    // cut short and resumed): later items with this folder title keep it.
    void KeepEarlier(const QString &folderTitle) { m_written.insert(folderTitle); }

private:
    bool MakeTitleFolder(const QString &folderTitle) const;

    QString m_pictureFolder;
    std::chrono::milliseconds m_folderWait;
    QSet<QString> m_written;
};

} // namespace velmora
