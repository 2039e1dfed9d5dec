#include "web/WebLog.h"

// Failed requests are debug messages: many are expected (a rule page asked
// of the fallback server, a picture that is gone) and only worth reading
// when something is being looked into.
Q_LOGGING_CATEGORY(lcWeb, "velmora.web", QtInfoMsg)
