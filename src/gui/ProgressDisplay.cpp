/*
 * Shows how far a long action has got, as a bar, a remaining-time label and a taskbar percentage.
 * Show restarts the pace measure through Begin when the display is hidden, the total changes or
 * the count goes back. Finish fills the bar and leaves it shown, while End hides it and gives the
 * label its width back.
 */
#include "gui/ProgressDisplay.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

// The label ends this far before the bar.
constexpr int kGap = 6;

} // namespace

QString RemainingTimeText(qint64 ms)
{
    if (ms < 0)
        return QStringLiteral("剩余 --:--");
    // Rounds up to whole seconds: 61500 ms gives 62 s and "剩余 1:02". 3725000 ms gives "剩余
    // 1:02:05", with the minutes padded to two digits past an hour.
    const qint64 seconds = (ms + 999) / 1000;
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60, hours > 0 ? 2 : 1,
                                               10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("剩余 ") + (hours > 0 ? QString::number(hours) + QLatin1Char(':') : QString())
           + minutesAndSeconds;
}

qint64 EstimateRemainingMs(qint64 elapsedMs, qint64 stepsDone, qint64 stepsLeft)
{
    if (stepsDone <= 0 || elapsedMs < 0)
        return -1;
    if (stepsLeft <= 0)
        return 0;
    // Per step first: elapsed times steps left could overflow for long runs.
    const double perStep = double(elapsedMs) / double(stepsDone);
    // For 10000 ms over 4 steps with 6 left: 2500 ms per step, so 15000 ms. The result is capped
    // at half the qint64 range before the cast.
    return qint64(std::min(perStep * double(stepsLeft), double(std::numeric_limits<qint64>::max() / 2)));
}

ProgressDisplay::ProgressDisplay(QLabel *progressLabel, QProgressBar *bar, QLabel *remainingTime)
    : m_label(progressLabel), m_bar(bar), m_remaining(remainingTime), m_fullLabelWidth(progressLabel->width())
{
    m_timer.start();
    m_clock = [this] { return m_timer.elapsed(); };
    m_bar->hide();
    m_remaining->hide();
}

void ProgressDisplay::Begin(qint64 done, qint64 total)
{
    m_total = total;
    m_startDone = done;
    m_startMs = m_clock();
    if (!m_showing) {
        m_showing = true;
        // The label is cut to end kGap pixels before the bar's left edge.
        m_label->resize(m_bar->x() - kGap - m_label->x(), m_label->height());
        m_bar->show();
        m_remaining->show();
    }
}

void ProgressDisplay::Show(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    done = std::clamp<qint64>(done, 0, total);
    // Starts over when the display was hidden, the total has changed or done has dropped below the
    // last value.
    if (!m_showing || total != m_total || done < m_lastDone)
        Begin(done, total);
    m_lastDone = done;
    // The bar counts in thousandths, whatever the number of steps.
    constexpr int kBarSteps = 1000;
    const double fraction = double(done) / double(total);
    m_bar->setRange(0, kBarSteps);
    // For example, 3 of 7 steps gives 428 thousandths.
    m_bar->setValue(int(fraction * kBarSteps));
    m_remaining->setText(RemainingTimeText(EstimateRemainingMs(m_clock() - m_startMs, done - m_startDone, total - done)));
    m_taskbar.Show(fraction);
}

void ProgressDisplay::Finish()
{
    if (!m_showing)
        return;
    m_bar->setValue(m_bar->maximum());
    m_remaining->setText(RemainingTimeText(0));
    // Ensures that a following Show with a smaller done restarts the measure.
    m_lastDone = m_total;
    m_taskbar.Hide();
}

void ProgressDisplay::End()
{
    if (!m_showing)
        return;
    m_showing = false;
    m_total = 0;
    m_lastDone = 0;
    m_bar->hide();
    m_remaining->hide();
    m_remaining->clear();
    m_label->resize(m_fullLabelWidth, m_label->height());
    m_taskbar.Hide();
}

} // namespace velmora
