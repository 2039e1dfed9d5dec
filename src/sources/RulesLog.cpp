#include "sources/RulesLog.h"

// Warnings by default; the fallbacks are info, for those who switch it on.
Q_LOGGING_CATEGORY(lcRules, "velmora.rules", QtWarningMsg)
