#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace velmora {

// Files that the program did not make (settings files, journals, pictures
// the seller names) are opened only when they are regular files: a FIFO
// would hang the open, and a link to a device could be read for ever.
enum class FileRefusal {
    Missing,
    NotRegular, // a FIFO, a device, a socket or a folder
    TooLarge,   // larger than what such a file ever holds
    Unreadable,
};

struct RefusedFile
{
    QString path;
    FileRefusal why = FileRefusal::Unreadable;
    qint64 bound = 0; // the bound a TooLarge file went past, in bytes
};

// Why the file was refused, for people: "PATH is not a regular file ...".
QString RefusedFileText(const RefusedFile &refused);

// Opens the file for reading when it is a regular file (following links),
// without ever blocking on a FIFO; nothing when it was opened.
std::optional<RefusedFile> OpenRegularFile(QFile &file, const QString &path);

// The whole file when it is a regular file of at most maxBytes.
struct RegularFileBytes
{
    QByteArray bytes;
    std::optional<RefusedFile> refused; // set when bytes holds nothing
};
RegularFileBytes ReadRegularFile(const QString &path, qint64 maxBytes);

} // namespace velmora
