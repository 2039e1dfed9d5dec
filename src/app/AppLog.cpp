#include "app/AppLog.h"

// Warnings by default.
Q_LOGGING_CATEGORY(lcApp, "velmora.app", QtWarningMsg)
