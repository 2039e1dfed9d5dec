#pragma once

#include <QLoggingCategory>

// The export layer's log: files of the run that could not be made or
// written, and why. Never a cookie.
Q_DECLARE_LOGGING_CATEGORY(lcExport)
