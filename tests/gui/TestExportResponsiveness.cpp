// The window stays responsive while its export meets faults: no event that
// reaches the window's thread waits more than 100 ms to be handled.
#include "ItemListView.h"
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
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using namespace velmora;

namespace {

// The search shop's generated items.
constexpr qint64 kFirstItem = 890000000001LL;
constexpr int kItems = 30;
// The longest an event may wait for the window's thread.
constexpr qint64 kLongestWaitMs = 100;

// How long the thread has waited for a processor, in microseconds, as the
// kernel counts it (Linux schedstat); -1 where it does not say.
qint64 WaitedForProcessorUs(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    bool ok = false;
    const qint64 ns = fields.value(1).toLongLong(&ok);
    return ok ? ns / 1000 : -1;
}

// A probe sent to the window's thread, stamped when it was posted.
class ProbeEvent : public QEvent
{
public:
    static QEvent::Type Kind()
    {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    ProbeEvent(qint64 postedUs, qint64 waitedUs) : QEvent(Kind()), postedUs(postedUs), waitedUs(waitedUs) {}
    const qint64 postedUs;
    const qint64 waitedUs; // the window thread's processor wait when posted
};

// What a user's input meets: another thread posts an event to the window's
// thread every 10 ms, and each notes how long it waited to be handled. That
// wait is given as the clock sees it, and less the time the window's thread
// stood ready while other processes of a busy machine had the processors,
// which is no fault of the program's.
class LatencyMeter : public QObject
{
public:
    LatencyMeter() : m_window(pid_t(syscall(SYS_gettid))) { m_clock.start(); }
    ~LatencyMeter() override { Stop(); }

    void Start()
    {
        m_longest = m_longestOwn = 0;
        m_running = true;
        m_poster = std::thread([this] {
            while (m_running) {
                QCoreApplication::postEvent(this, new ProbeEvent(Now(), WaitedForProcessorUs(m_window)));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void Stop()
    {
        m_running = false;
        if (m_poster.joinable())
            m_poster.join();
        // The last ones posted are handled too.
        QCoreApplication::sendPostedEvents(this, ProbeEvent::Kind());
    }
    qint64 Longest() const { return m_longest / 1000; }
    qint64 LongestOwn() const { return m_longestOwn / 1000; }

    bool event(QEvent *event) override
    {
        if (event->type() != ProbeEvent::Kind())
            return QObject::event(event);
        const auto &probe = static_cast<const ProbeEvent &>(*event);
        const qint64 latency = Now() - probe.postedUs;
        const qint64 waited = WaitedForProcessorUs(m_window);
        const qint64 own = waited >= 0 && probe.waitedUs >= 0 ? latency - (waited - probe.waitedUs) : latency;
        m_longest = std::max(m_longest, latency);
        m_longestOwn = std::max(m_longestOwn, own);
        return true;
    }

private:
    qint64 Now() const { return m_clock.nsecsElapsed() / 1000; }

    const pid_t m_window;
    QElapsedTimer m_clock;
    std::atomic<bool> m_running{false};
    std::thread m_poster;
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
    ASSERT_EQ(ListRows(ItemListView(window)), kItems);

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
    LatencyMeter meter;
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
    std::cout << "longest wait of an event for the window's thread: " << meter.Longest() << " ms, "
              << meter.LongestOwn() << " ms less the waits for a processor" << std::endl;
    EXPECT_LE(meter.LongestOwn(), kLongestWaitMs);
}
