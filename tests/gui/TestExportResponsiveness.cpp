// The window stays responsive while its export meets faults: no turn of the
// event loop waits more than 100 ms for the next.
#include "NamedControl.h"
#include "gui/AppController.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "app/StartupSequence.h"
#include "browser/EventWait.h"
#include "gui/MainWindow.h"
#include "web/WebClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// The search shop's generated items.
constexpr qint64 kFirstItem = 890000000001LL;
constexpr int kItems = 30;
// The longest the window may go without handling its events.
constexpr qint64 kLongestGapMs = 100;

// How long this thread has waited for a processor, as the kernel counts it
// (Linux schedstat); -1 where it does not say.
qint64 WaitedForProcessorMs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    bool ok = false;
    const qint64 ns = fields.value(1).toLongLong(&ok);
    return ok ? ns / 1000000 : -1;
}

// Notes the longest time between two turns of the event loop while it runs:
// as the clock sees it, and less the time the thread stood ready while
// other processes of a busy machine had the processors, which is no fault of
// the program's.
class GapMeter
{
public:
    GapMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { Turn(); });
    }
    void Start()
    {
        m_longest = m_longestOwn = 0;
        m_waited = WaitedForProcessorMs();
        m_since.start();
        m_tick.start(10);
    }
    void Stop()
    {
        Turn();
        m_tick.stop();
    }
    qint64 Longest() const { return m_longest; }
    qint64 LongestOwn() const { return m_longestOwn; }

private:
    void Turn()
    {
        const qint64 gap = m_since.restart();
        const qint64 waited = WaitedForProcessorMs();
        const qint64 own = waited >= 0 && m_waited >= 0 ? gap - (waited - m_waited) : gap;
        m_waited = waited;
        m_longest = std::max(m_longest, gap);
        m_longestOwn = std::max(m_longestOwn, own);
    }

    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_waited = -1;
    qint64 m_longest = 0;
    qint64 m_longestOwn = 0;
};

} // namespace

class ExportResponsiveness : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }
};

TEST_F(ExportResponsiveness, TheWindowHandlesEventsThroughoutAFaultedExport)
{
    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    MainWindow window(sim->MakeAppFolder(1000, 1500));
    AppController controller(window);
    int added = 0;
    QObject::connect(&controller, &AppController::AddFinished, [&added] { ++added; });
    {
        WebClient web(window.Context().Web());
        FakePrompts startupPrompts;
        RunStartupSequence(window.Context(), web, startupPrompts, nullptr);
    }
    // Message boxes are modal: a timer, which runs inside their own loop
    // too, closes each one.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->accept();
    });
    answer.start(20);
    auto *address = Control<QLineEdit>(window, QStringLiteral("Text2"));
    for (int i = 0; i < kItems; ++i) {
        address->setText(sim->Host(2) + QStringLiteral("/item.htm?id=") + QString::number(kFirstItem + i));
        Control<QPushButton>(window, QStringLiteral("Command7"))->click();
        ASSERT_TRUE(WaitFor([&] { return added > i; }, 30000)) << "item " << i;
    }
    ASSERT_EQ(Control<QListWidget>(window, QStringLiteral("List1"))->count(), kItems);

    // A seeded fifth of the answers of every host but the rules server's
    // stall, reset, break off or fail.
    const struct {
        const char *kind;
        int percent;
    } kinds[] = {{"stall", 2}, {"reset", 6}, {"truncate", 6}, {"500", 6}};
    for (const char *host : {"127.0.0.2", "127.0.0.4", "127.0.0.5", "127.0.0.8"}) {
        for (const auto &k : kinds) {
            MarketSim::Fault fault;
            fault.kind = QLatin1String(k.kind);
            fault.host = QLatin1String(host);
            fault.bytes = 120;
            fault.percent = k.percent;
            fault.seed = 20261213;
            sim->AddFault(fault);
        }
    }
    Control<QLineEdit>(window, QStringLiteral("Text1"))->setText(output.filePath(QStringLiteral("faulted.csv")));
    GapMeter meter;
    meter.Start();
    Control<QPushButton>(window, QStringLiteral("Command12"))->click();
    const bool done = WaitFor([&] { return !window.Worker().IsRunning(); }, 240000);
    meter.Stop();
    answer.stop();
    ASSERT_TRUE(done);
    HandlePostedEvents();
    // The run went through every item: its closing text is shown.
    EXPECT_TRUE(Control<QLabel>(window, QStringLiteral("Label6"))->text().startsWith(
        QStringLiteral("下载完成,共下载%1个").arg(kItems)));
    std::cout << "longest gap between event loop turns: " << meter.Longest() << " ms, "
              << meter.LongestOwn() << " ms less the waits for a processor" << std::endl;
    EXPECT_LE(meter.LongestOwn(), kLongestGapMs);
}
