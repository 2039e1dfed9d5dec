#include "picture/PictureLog.h"

// Warnings by default; the reasons a picture stays unstamped are info.
Q_LOGGING_CATEGORY(lcPicture, "velmora.picture", QtWarningMsg)
