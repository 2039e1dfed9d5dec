#include "gui/GuiLog.h"

// Info and above by default: a handful of lines per action, which say what
// the user did when a failure further down is looked into.
Q_LOGGING_CATEGORY(lcGui, "velmora.gui", QtInfoMsg)
