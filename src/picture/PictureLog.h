#pragma once

#include <QLoggingCategory>

// The picture layer's log: pictures left unstamped and why, settings and
// pictures that could not be written. Paths only, never a file's contents.
Q_DECLARE_LOGGING_CATEGORY(lcPicture)
