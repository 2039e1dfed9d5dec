#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Handles events for ms milliseconds in a real event loop, as the program's
// main loop does. (QTest::qWaitFor sleeps between rounds of events, which
// makes the browser's many small steps crawl.) Objects whose deletion was
// put off are deleted at the end, as the main loop would.
inline void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    // Only from outside the loop: deletions put off inside an event go
    // when control is back at the level that asked for them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Handles the events already posted to this thread without waiting for
// more: what a finished worker left queued for it.
inline void HandlePostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Handles events until the predicate holds or ms pass.
template <typename Predicate>
bool WaitFor(Predicate predicate, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        Pause(5);
    }
    return true;
}
