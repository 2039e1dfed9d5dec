#include "collect/CollectLog.h"

// Warnings by default; the crawl's route is info, for those who switch it on.
Q_LOGGING_CATEGORY(lcCollect, "velmora.collect", QtWarningMsg)
