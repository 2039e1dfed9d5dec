#include "core/RegularFile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora {

QString RefusedFileText(const RefusedFile &refused)
{
    switch (refused.why) {
    case FileRefusal::Missing:
        return QStringLiteral("%1 is not there").arg(refused.path);
    case FileRefusal::NotRegular:
        return QStringLiteral("%1 is not a regular file (a FIFO, a device or a folder)").arg(refused.path);
    case FileRefusal::TooLarge:
        return QStringLiteral("%1 is larger than the %2 bytes such a file holds").arg(refused.path).arg(refused.bound);
    case FileRefusal::Unreadable:
        return QStringLiteral("%1 cannot be read").arg(refused.path);
    }
    return QStringLiteral("%1 was refused").arg(refused.path);
}

std::optional<RefusedFile> OpenRegularFile(QFile &file, const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return RefusedFile{path, FileRefusal::Missing};
    if (!info.isFile())
        return RefusedFile{path, FileRefusal::NotRegular};
#ifdef Q_OS_UNIX
    // What is looked at is what is opened: the name could be swapped for a
    // FIFO between the look and the open, so the open does not wait and the
    // kind is asked of the open file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return RefusedFile{path, FileRefusal::Unreadable};
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return RefusedFile{path, FileRefusal::NotRegular};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return RefusedFile{path, FileRefusal::Unreadable};
    }
    return std::nullopt;
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return RefusedFile{path, FileRefusal::Unreadable};
    return std::nullopt;
#endif
}

RegularFileBytes ReadRegularFile(const QString &path, qint64 maxBytes)
{
    RegularFileBytes read;
    QFile file;
    read.refused = OpenRegularFile(file, path);
    if (read.refused)
        return read;
    // Read one byte past the bound: the size a file claims may change
    // while it is read.
    read.bytes = file.read(maxBytes + 1);
    if (read.bytes.size() > maxBytes) {
        read.bytes.clear();
        read.refused = RefusedFile{path, FileRefusal::TooLarge, maxBytes};
    } else if (file.error() != QFileDevice::NoError) {
        read.bytes.clear();
        read.refused = RefusedFile{path, FileRefusal::Unreadable};
    }
    return read;
}

} // namespace velmora
