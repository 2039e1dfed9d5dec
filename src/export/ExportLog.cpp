#include "export/ExportLog.h"

// Warnings by default.
Q_LOGGING_CATEGORY(lcExport, "velmora.export", QtWarningMsg)
