#include "web/BrowserWait.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace velmora {

namespace {
// How often the condition is looked at; the values it watches are written by
// another thread, which has no way to wake this loop.
constexpr int kPollMs = 10;
} // namespace

bool WaitUntil(const std::function<bool()> &done, qint64 limitMs, const std::atomic<bool> &cancelled)
{
    if (done())
        return true;
    if (cancelled.load() || limitMs <= 0)
        return false;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || cancelled.load())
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
