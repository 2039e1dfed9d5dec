#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

namespace velmora {

// Waits on the calling thread until done() holds, limitMs have passed or the
// program quits (cancelled). The thread keeps handling its own events
// meanwhile, so on the GUI thread the windows stay alive. True when done()
// held at the end.
bool WaitUntil(const std::function<bool()> &done, qint64 limitMs, const std::atomic<bool> &cancelled);

} // namespace velmora
