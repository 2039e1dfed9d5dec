#pragma once

#include <QLoggingCategory>

// The app layer's log: start-up and self-update decisions. Never a secret.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
