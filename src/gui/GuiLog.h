#pragma once

#include <QLoggingCategory>

// The window's log: the start-up route taken, each action as it begins and
// ends, and what the message boxes told the user.
Q_DECLARE_LOGGING_CATEGORY(lcGui)
