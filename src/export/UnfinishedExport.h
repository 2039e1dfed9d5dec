#pragma once

#include "export/ExportOptions.h"

#include <QString>

#include <optional>

namespace velmora {

// The app folder's note of the window's export that has not finished: the
// options it ran with (the upload file among them), so that the next start
// can offer to continue it with the controls as they were. Its journal,
// beside the upload file, holds the entries and how far it got. The
// replacement pairs and the watermark are not kept here: they come from
// their windows and files again, and the journal tells whether they changed.
inline constexpr char kUnfinishedExportFile[] = "unfinished-export.ini";

// Written whole; false when it cannot be written.
bool RememberUnfinishedExport(const QString &appFolder, const ExportOptions &options);
// Empty when there is no note, or it names no upload file.
std::optional<ExportOptions> UnfinishedExportOptions(const QString &appFolder);
void ForgetUnfinishedExport(const QString &appFolder);

} // namespace velmora
