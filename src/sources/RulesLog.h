#pragma once

#include <QLoggingCategory>

// The rule pages' log: which page needed the fallback server and which one
// did not come at all (its slots then stay empty).
Q_DECLARE_LOGGING_CATEGORY(lcRules)
