/*
 * Checks that clicking the update hot spot while an add is running defers the update check until
 * that add ends, runs it only once, and then either hands off to the updater and closes the
 * windows or shows a failure message. Each test builds a main window and controller over a market
 * simulator, runs the start-up sequence, and swaps in a fake launcher. A message handler collects
 * velmora.gui log lines from any thread. A 20 ms timer accepts whatever modal message box is open
 * and records its text.
 */
#include "NamedControl.h"
#include "gui/AppController.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "app/SelfUpdate.h"
#include "app/StartupSequence.h"
#include "browser/EventWait.h"
#include "gui/MainWindow.h"
#include "web/WebClient.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// Starts nothing; notes what it was to start and answers as told.
class FakeLauncher : public UpdaterLauncher
{
public:
    // Records every requested path even when told to fail, so tests can check what was started
    // either way.
    bool Start(const QString &path) override
    {
        started << path;
        return succeeds;
    }
    QStringList started;
    bool succeeds = true;
};

// Notes the name of every watched window that receives a close event.
class CloseRecorder : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            closed << watched->objectName();
        // Returning false lets the close go ahead, so the filter only observes and never blocks a
        // window from closing.
        return false;
    }
    QStringList closed;
};

// What the window wrote to velmora.gui; messages may come from the worker.
QMutex guiLogMutex;
QStringList guiLog;
QtMessageHandler previousHandler = nullptr;
void CaptureGuiLog(QtMsgType type, const QMessageLogContext &where, const QString &text)
{
    // Messages with no category or another category go on to the handler installed before this
    // one, so only velmora.gui lines are kept.
    if (!where.category || QLatin1String(where.category) != QLatin1String("velmora.gui")) {
        if (previousHandler)
            previousHandler(type, where, text);
        return;
    }
    // The worker thread may log while the test thread reads through GuiLog, so both sides take the
    // same mutex.
    QMutexLocker lock(&guiLogMutex);
    guiLog << text;
}

QStringList GuiLog()
{
    QMutexLocker lock(&guiLogMutex);
    // Returns a copy, so callers can search it after the lock is released.
    return guiLog;
}

void Click(QWidget *widget)
{
    const QPointF at = widget->rect().center();
    const QPointF global = widget->mapToGlobal(at);
    // Press and release are sent synchronously at the widget's centre, so a widget that reacts to
    // either event sees a complete click.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The exact text the failure message box shows, which the log repeats after the prefix "message:
// ".
const char *const kUpdateFailed = "升级失败,尝试退出软件重来";

} // namespace

// The right hot spot against marketsim's published updater, with a window
// whose program values went through the start-up sequence.
class ManualUpdateTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        // A fatal failure in the base setup leaves no simulator to build a window on, so setup
        // stops here.
        if (HasFatalFailure())
            return;
        // Without an installed version text the check asks nothing and goes
        // straight to the updater.
        ASSERT_TRUE(ReadInstalledVersion(QCoreApplication::applicationDirPath()).isEmpty());
        window = std::make_unique<MainWindow>(sim->MakeAppFolder(2000, 4000));
        controller = std::make_unique<AppController>(*window);
        controller->SetUpdaterLauncher(&launcher);
        // Set when the controller reports an add finished, which is the first condition the tests
        // wait for.
        QObject::connect(controller.get(), &AppController::AddFinished, [this] { addsFinished = true; });
        {
            WebClient web(window->Context().Web());
            FakePrompts startupPrompts;
            // The block scope destroys the web client and prompts as soon as the sequence returns.
            RunStartupSequence(window->Context(), web, startupPrompts, nullptr);
        }
        // The timer fires only while the event loop runs, which is during Pause and WaitFor, so
        // boxes opened by the code under test get answered there.
        QObject::connect(&answer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                messages << box->text();
                box->accept();
            }
        });
        answer.start(20);
        {
            QMutexLocker lock(&guiLogMutex);
            guiLog.clear();
        }
        // Installed after clearing the log, so it holds only lines the test itself produces;
        // TearDown puts the earlier handler back.
        previousHandler = qInstallMessageHandler(CaptureGuiLog);
    }

    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        answer.stop();
        // Waits for the worker to go idle before the controller and window it may still use are
        // destroyed.
        if (window)
            WaitFor([this] { return !window->Worker().IsRunning(); }, 30000);
        controller.reset();
        window.reset();
    }

    // The three secondary windows, open, each watched by the recorder.
    void OpenSecondaryWindows()
    {
        const char *names[3] = {"Form1", "Form3", "Form4"};
        // Paired by index with the names above: Form1 is the watermark window, Form3 the
        // replacement window and Form4 the login window.
        QPointer<QWidget> *places[3] = {&window->Secondary().watermark, &window->Secondary().replacement,
                                       &window->Secondary().login};
        for (int i = 0; i < 3; ++i) {
            forms[i] = std::make_unique<QWidget>();
            forms[i]->setObjectName(QString::fromLatin1(names[i]));
            forms[i]->installEventFilter(&recorder);
            forms[i]->show();
            *places[i] = forms[i].get();
        }
        // The main window is watched too and is recorded under its own object name.
        window->installEventFilter(&recorder);
        window->show();
    }

    // An add whose item requests are slow, so that the worker is busy for a
    // while; the rules server answers at once.
    void StartSlowAdd()
    {
        MarketSim::Fault slow;
        slow.kind = QStringLiteral("latency");
        // The negative lookahead matches every path except those starting with /soft/, so only
        // update-server requests skip the delay.
        slow.path = QStringLiteral("^/(?!soft/)");
        slow.ms = 700;
        sim->AddFault(slow);
        Control<QLineEdit>(*window, QStringLiteral("Text2"))
            ->setText(sim->Host(2) + QStringLiteral("/item.htm?id=613194640673"));
        // Clicking this button starts the add on the worker, which then stays busy through the
        // delayed item requests.
        Control<QPushButton>(*window, QStringLiteral("Command7"))->click();
    }

    QWidget *HotSpot() const { return Control(*window, QStringLiteral("Label12")); }
    // The hot spot clicked twice while an add runs; returns once the check
    // has started the updater (or failed to).
    void ClickDuringASlowAddAndWaitForTheCheck();

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppController> controller;
    FakeLauncher launcher;
    CloseRecorder recorder;
    std::unique_ptr<QWidget> forms[3];
    QTimer answer;
    QStringList messages;
    bool addsFinished = false;
};

// The window's log holds these lines in this order (others between them).
void ExpectLogInOrder(const QStringList &lines)
{
    const QStringList log = GuiLog();
    qsizetype from = 0;
    for (const QString &line : lines) {
        const qsizetype at = log.indexOf(line, from);
        EXPECT_GE(at, from) << line.toStdString() << " in\n" << log.join(QLatin1Char('\n')).toStdString();
        // A missing line gives an index of -1, so from does not move and later lines are still
        // searched from the same place. For a log of a,x,b and lines a,b: a is found at 0, from
        // becomes 1, and b is then found at 2.
        from = qMax(from, at + 1);
    }
}

void ManualUpdateTest::ClickDuringASlowAddAndWaitForTheCheck()
{
    OpenSecondaryWindows();
    StartSlowAdd();
    ASSERT_TRUE(window->Worker().IsRunning());
    Click(HotSpot());
    Click(HotSpot()); // a second click while one waits asks for no second check
    // Lets the event loop handle both clicks; the launcher must still be idle because the add has
    // not finished.
    Pause(100);
    EXPECT_TRUE(launcher.started.isEmpty()) << "the check ran beside the add";
    EXPECT_TRUE(window->Worker().IsRunning());

    ASSERT_TRUE(WaitFor([this] { return addsFinished; }, 30000));
    // The updater must have been started and the worker must also be idle, so the check has fully
    // ended.
    ASSERT_TRUE(WaitFor([this] { return !launcher.started.isEmpty() && !window->Worker().IsRunning(); }, 30000));
    Pause(100);
    EXPECT_EQ(launcher.started, QStringList{window->Context().AppFile(QStringLiteral("upsoft.exe"))});
    // Exactly one "begun" line shows the second click did not queue another check.
    EXPECT_EQ(GuiLog().count(QStringLiteral("update check begun")), 1);
}

TEST_F(ManualUpdateTest, AskedForDuringAnActionTheUpdateFollowsItAndClosesTheMainWindowFirst)
{
    ClickDuringASlowAddAndWaitForTheCheck();
    // The main window first, then the watermark, replacement and login
    // windows.
    EXPECT_EQ(recorder.closed, (QStringList{QStringLiteral("TestOCX_new"), QStringLiteral("Form1"),
                                            QStringLiteral("Form3"), QStringLiteral("Form4")}));
    EXPECT_FALSE(window->isVisible());
    for (const auto &form : forms)
        EXPECT_FALSE(form->isVisible());
    // A successful hand-off shows no message box at all.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    ExpectLogInOrder({QStringLiteral("add begun"), QStringLiteral("update check: waits for the running action to end"),
                      QStringLiteral("add ended"), QStringLiteral("update check begun"),
                      QStringLiteral("update check ended"), QStringLiteral("updater started: the program ends")});
}

TEST_F(ManualUpdateTest, AnUpdaterThatDoesNotStartIsSaidAndTheWindowsStay)
{
    // The fake launcher reports that the updater could not be started, which drives the failure
    // path.
    launcher.succeeds = false;
    ClickDuringASlowAddAndWaitForTheCheck();
    EXPECT_TRUE(recorder.closed.isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(messages, QStringList{QString::fromUtf8(kUpdateFailed)});
    ExpectLogInOrder({QStringLiteral("add begun"), QStringLiteral("add ended"), QStringLiteral("update check begun"),
                      QStringLiteral("message: ") + QString::fromUtf8(kUpdateFailed),
                      QStringLiteral("update check ended")});
}

TEST_F(ManualUpdateTest, AWaitingCheckIsDroppedWhenTheProgramCloses)
{
    OpenSecondaryWindows();
    StartSlowAdd();
    ASSERT_TRUE(window->Worker().IsRunning());
    Click(HotSpot());
    // The close is accepted even though the add is still running.
    EXPECT_TRUE(window->close());
    Pause(200);
    EXPECT_FALSE(window->Worker().IsRunning());
    EXPECT_TRUE(launcher.started.isEmpty());
    const QStringList log = GuiLog();
    EXPECT_TRUE(log.contains(QStringLiteral("update check: waits for the running action to end")));
    // The check was queued, but closing the program dropped it before it could begin.
    EXPECT_EQ(log.count(QStringLiteral("update check begun")), 0) << log.join(QLatin1Char('\n')).toStdString();
}
