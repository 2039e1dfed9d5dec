#pragma once

#include <QLoggingCategory>

// The collect layer's log: the crawl's route, pages that did not come, rule
// pages that were missing, files that could not be written. Never a cookie.
Q_DECLARE_LOGGING_CATEGORY(lcCollect)
