/*
 * Tests the progress display: the text for a remaining time, the estimate of that time from the
 * pace so far, and how the bar and time label appear beside the progress label of a shown main
 * window. The clock is replaced by a lambda reading a local variable, so every elapsed time is
 * exact. The progress calls are Show for each step, Finish to fill the bar at the end of an
 * action, and End to hide the bar and time. Further tests check that steps reported from a worker
 * thread reach the bar only once the window's thread processes its events, and build the taskbar's
 * launcher-entry D-Bus signal without sending it.
 */
#include "NamedControl.h"
#include "gui/MainWindow.h"
#include "gui/ProgressDisplay.h"
#include "gui/TaskbarProgress.h"
#include "gui/WindowObserver.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

TEST(ProgressDisplay, RemainingTimeText)
{
    // A negative time shows dashes; under an hour the text is minutes:seconds, so 61,000 ms reads
    // 1:01; from 3,600,000 ms hours are added, so 3,723,000 ms reads 1:02:03.
    const struct
    {
        qint64 ms;
        const char *text;
    } cases[] = {
        {-1, "剩余 --:--"},        {0, "剩余 0:00"},           {1, "剩余 0:01"},
        {59'000, "剩余 0:59"},     {61'000, "剩余 1:01"},      {3'599'000, "剩余 59:59"},
        {3'600'000, "剩余 1:00:00"}, {3'723'000, "剩余 1:02:03"}, {36'000'000, "剩余 10:00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RemainingTimeText(c.ms).toStdString(), c.text) << c.ms;
}

TEST(ProgressDisplay, RemainingTimeFollowsThePaceSoFar)
{
    // The estimate is elapsed time per step done times steps left: 1000 / 2 × 6 = 3000. No steps
    // done or a negative elapsed time gives -1 (unknown); nothing left gives 0. The last case is
    // 86,400,000 × 2000 = 172,800,000,000 ms, which still fits in 64 bits.
    const struct
    {
        qint64 elapsedMs, done, left, expected;
    } cases[] = {
        {1000, 0, 5, -1},  // nothing done: no pace yet
        {1000, 2, 6, 3000},
        {5000, 5, 0, 0},   // all done
        {-5, 1, 1, -1},
        // A slow run over many steps neither overflows nor turns negative.
        {24LL * 3600 * 1000, 1, 2000, 24LL * 3600 * 1000 * 2000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EstimateRemainingMs(c.elapsedMs, c.done, c.left), c.expected)
            << c.elapsedMs << " " << c.done << " " << c.left;
}

// The bar and the time show beside the progress label while an action
// reports its steps, leave its text alone, and go at the end.
TEST(ProgressDisplay, BarAndRemainingTimeBesideTheProgressLabel)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MainWindow window(folder.path());
    window.show();
    QCoreApplication::processEvents();
    auto *label = Control<QLabel>(window, QStringLiteral("Label6"));
    auto *bar = Control<QProgressBar>(window, QStringLiteral("ProgressBar"));
    auto *remaining = Control<QLabel>(window, QStringLiteral("RemainingTime"));
    ASSERT_TRUE(label && bar && remaining);
    EXPECT_EQ(bar->parentWidget(), label->parentWidget());
    EXPECT_EQ(remaining->parentWidget(), label->parentWidget());
    const QRect fullLabel = label->geometry();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(remaining->isHidden());

    qint64 now = 0;
    // The display reads the time only through this clock, so setting now before each Show fixes
    // the elapsed time exactly.
    window.Progress().SetClock([&now] { return now; });
    label->setText(QStringLiteral("共4件商品，正在下载第1件商品"));
    // The bar counts to 1000, so 1 of 4 is 250. At 30,000 ms one step took 30,000 ms, and 3 left
    // give 90,000 ms, shown as 1:30. After the restart at 100,000 ms, 5 steps in 10,000 ms take
    // 2,000 ms each, and 5 left give 0:10.
    const struct
    {
        qint64 atMs, done, total;
        int barValue; // of 1000
        const char *remaining;
    } steps[] = {
        {0, 0, 4, 0, "剩余 --:--"},
        {30'000, 1, 4, 250, "剩余 1:30"},
        {90'000, 3, 4, 750, "剩余 0:30"},
        // Another total starts the measure again.
        {100'000, 0, 10, 0, "剩余 --:--"},
        {110'000, 5, 10, 500, "剩余 0:10"},
        // Fewer steps than before: a new action of the same size.
        {120'000, 0, 10, 0, "剩余 --:--"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.atMs);
        now = step.atMs;
        window.Progress().Show(step.done, step.total);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(remaining->isVisible());
        EXPECT_EQ(bar->value(), step.barValue);
        EXPECT_EQ(remaining->text().toStdString(), step.remaining);
        // Side by side inside the frame, the time whole.
        EXPECT_LT(label->geometry().right(), bar->geometry().left());
        EXPECT_LT(bar->geometry().right(), remaining->geometry().left());
        EXPECT_TRUE(label->parentWidget()->rect().contains(remaining->geometry()));
        // The size hint is the width the whole text needs, so a time label narrower than its hint
        // would cut the text.
        EXPECT_LE(remaining->sizeHint().width(), remaining->width());
        EXPECT_EQ(label->text(), QStringLiteral("共4件商品，正在下载第1件商品"));
    }
    // The longest time a run could show still fits.
    remaining->setText(RemainingTimeText(99LL * 3600 * 1000));
    EXPECT_LE(remaining->sizeHint().width(), remaining->width());

    // An action that comes to its end leaves the bar full, whatever step it
    // showed last; the next action's start takes it away.
    window.Progress().Finish();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(remaining->text(), RemainingTimeText(0));
    // One step of ten after Finish shows 100 of 1000 and starts a new measure, so no time is known
    // yet.
    window.Progress().Show(1, 10);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(remaining->text(), QStringLiteral("剩余 --:--"));

    window.Progress().End();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(remaining->isHidden());
    // While the bar shows the progress label is narrowed; End must give it back exactly its
    // earlier geometry.
    EXPECT_EQ(label->geometry(), fullLabel);
    EXPECT_EQ(label->text(), QStringLiteral("共4件商品，正在下载第1件商品"));
}

TEST(ProgressDisplay, WorkerStepsReachTheBarThroughTheObserver)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MainWindow window(folder.path());
    window.show();
    WindowObserver observer(&window);
    // The worker thread reports through the observer only; it never touches a widget itself.
    std::unique_ptr<QThread> worker(QThread::create([&observer] {
        observer.ProgressReported(0, 8);
        observer.ProgressReported(2, 8);
    }));
    worker->start();
    worker->wait();
    auto *bar = Control<QProgressBar>(window, QStringLiteral("ProgressBar"));
    // The reports are queued to the window's thread, so the bar stays hidden until processEvents
    // delivers them.
    EXPECT_TRUE(bar->isHidden()); // queued to the window's thread
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isVisible());
    // The last report, 2 of 8, gives 250 of 1000.
    EXPECT_EQ(bar->value(), 250);
    EXPECT_TRUE(window.Progress().Showing());
}

TEST(TaskbarProgress, LauncherEntrySignal)
{
    const struct
    {
        std::optional<double> fraction;
        double progress;
        bool visible;
    } cases[] = {{0.25, 0.25, true}, {1.0, 1.0, true}, {1.5, 1.0, true}, {std::nullopt, 0.0, false}};
    for (const auto &c : cases) {
        // UpdateSignal only builds the message, so the test checks it without a session bus.
        const QDBusMessage message = TaskbarProgress::UpdateSignal(QStringLiteral("org.velmora.Velmora.desktop"), c.fraction);
        EXPECT_EQ(message.type(), QDBusMessage::SignalMessage);
        EXPECT_EQ(message.interface(), QStringLiteral("com.canonical.Unity.LauncherEntry"));
        EXPECT_EQ(message.member(), QStringLiteral("Update"));
        ASSERT_EQ(message.arguments().size(), 2);
        EXPECT_EQ(message.arguments().at(0).toString(), QStringLiteral("application://org.velmora.Velmora.desktop"));
        const QVariantMap properties = message.arguments().at(1).toMap();
        EXPECT_DOUBLE_EQ(properties.value(QStringLiteral("progress")).toDouble(), c.progress);
        EXPECT_EQ(properties.value(QStringLiteral("progress-visible")).toBool(), c.visible);
    }
}
