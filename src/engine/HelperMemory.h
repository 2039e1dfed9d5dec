#pragma once

#include <QHash>
#include <QtGlobal>

namespace velmora {

// The resident memory, in bytes, of every process this program started and
// of theirs in turn, by process id: the browser's render and helper
// processes, where a page the browser loads is held. False where the system
// does not tell (only Linux does, through /proc).
bool ReadHelperMemory(QHash<qint64, qint64> *bytesByProcess);

} // namespace velmora
