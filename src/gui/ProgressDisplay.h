#pragma once

#include "gui/TaskbarProgress.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;

namespace velmora {

// The remaining time as the window shows it: "剩余 m:ss", or "剩余 h:mm:ss"
// past an hour; "剩余 --:--" while it cannot be told yet (a negative ms).
QString RemainingTimeText(qint64 ms);

// The time the steps still to do will take at the pace of those done since
// the measure began: -1 while no step is done yet.
qint64 EstimateRemainingMs(qint64 elapsedMs, qint64 stepsDone, qint64 stepsLeft);

// How far an export or a crawl has got: a bar and the remaining time beside
// the progress label (whose texts stay the action's own; the label gives
// them room while they show) and the percentage on the taskbar entry. GUI
// thread only.
class ProgressDisplay
{
public:
    // Milliseconds on a clock that only goes forward.
    using Clock = std::function<qint64()>;

    ProgressDisplay(QLabel *progressLabel, QProgressBar *bar, QLabel *remainingTime);

    // done of total steps (items, list pages). The first call of an action,
    // or one that starts over, begins the measure of the pace.
    void Show(qint64 done, qint64 total);
    // The action has come to its end: the bar stays, full, until the next
    // action begins; the taskbar entry drops its percentage.
    void Finish();
    // Before the next action, or when one stopped short: bar and time go,
    // the label has its room back and the taskbar entry drops its percentage.
    void End();
    bool Showing() const { return m_showing; }

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    TaskbarProgress &Taskbar() { return m_taskbar; }

private:
    void Begin(qint64 done, qint64 total);

    QLabel *m_label;
    QProgressBar *m_bar;
    QLabel *m_remaining;
    TaskbarProgress m_taskbar;
    QElapsedTimer m_timer;
    Clock m_clock;
    int m_fullLabelWidth;
    bool m_showing = false;
    qint64 m_total = 0;
    qint64 m_lastDone = 0;
    qint64 m_startDone = 0;
    qint64 m_startMs = 0;
};

} // namespace velmora
