#pragma once

#include <QLoggingCategory>

// The web layer's log: every request that failed, with its reason.
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
