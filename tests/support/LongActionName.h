#pragma once

#include "sources/ActionObserver.h"

#include <QString>

namespace velmora {

// A long action's name in the event lists the recording observers keep.
inline QString LongActionName(LongAction action)
{
    switch (action) {
    case LongAction::Add:
        return QStringLiteral("add");
    case LongAction::Import:
        return QStringLiteral("import");
    case LongAction::Export:
        return QStringLiteral("export");
    case LongAction::OwnShopQuery:
        return QStringLiteral("own-shop query");
    }
    return QStringLiteral("?");
}

} // namespace velmora
