#pragma once

#include "web/QuitFlag.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace velmora {

// How far one ResolveFinalAddress got: written on the thread of the browser
// page as it moves on, read by the thread that waits for it.
struct ResolveProgress
{
    mutable QMutex mutex;
    bool finished = false;
    bool cut = false; // stopped for the memory its page took
    QString address;

    void Reached(const QString &reached, bool done)
    {
        QMutexLocker lock(&mutex);
        if (!reached.isEmpty())
            address = reached;
        finished = finished || done;
    }
    void Cut()
    {
        QMutexLocker lock(&mutex);
        cut = true;
        finished = true;
    }
    bool WasCut() const
    {
        QMutexLocker lock(&mutex);
        return cut;
    }
    bool Finished() const
    {
        QMutexLocker lock(&mutex);
        return finished;
    }
    QString Address() const
    {
        QMutexLocker lock(&mutex);
        return address;
    }
};

// Waits on the calling thread until done() holds, limitMs have passed or the
// program quits (cancelled). The thread keeps handling its own events
// meanwhile, so on the GUI thread the windows stay alive. True when done()
// held at the end.
bool WaitUntil(const std::function<bool()> &done, qint64 limitMs, const QuitFlag &cancelled);

} // namespace velmora
