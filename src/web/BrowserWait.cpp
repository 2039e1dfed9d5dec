#include "web/BrowserWait.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace velmora {

namespace {
// How often the condition is looked at; the values it watches are written by
// another thread, which has no way to wake this loop. The quit wakes it.
constexpr int kPollMs = 10;
} // namespace

bool WaitUntil(const std::function<bool()> &done, qint64 limitMs, const QuitFlag &cancelled)
{
    if (done())
        return true;
    QEventLoop loop;
    // Connected before the flag is looked at, so that no quit is missed.
    QObject::connect(&cancelled, &QuitFlag::Raised, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (cancelled.load() || limitMs <= 0)
        return false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait early
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(kPollMs);
    deadline.start(std::chrono::milliseconds(limitMs));
    loop.exec();
    return done();
}

} // namespace velmora
