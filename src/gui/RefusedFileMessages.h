#pragma once

#include "core/RegularFile.h"
#include "export/ExportJournal.h"

#include <QString>

namespace velmora {

// The window's words for a file that the program would not read (a FIFO, a
// link to a device, a file far larger than its kind): which file, and why.
QString RefusedFileMessage(const RefusedFile &refused);

// A replacement or watermark file refused as the export was about to start.
QString ExportNotStartedMessage(const RefusedFile &refused);

// The journal of the export that the window would continue, when it is
// there but cannot be read: the file, and the line where the reader knows it.
QString UnreadableJournalMessage(const QString &path, const JournalProblem &problem);

} // namespace velmora
