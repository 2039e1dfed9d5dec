// The window's export keeps a journal: closed part-way, with the close
// confirmed, it leaves its files and a note in the app folder, and the next
// start offers to continue it. The continued run's files equal those of an
// uninterrupted one byte for byte.
#include "ItemListView.h"
#include "NamedControl.h"
#include "gui/AppController.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "TestFiles.h"
#include "app/StartupSequence.h"
#include "browser/EventWait.h"
#include "export/ExportJournal.h"
#include "export/UnfinishedExport.h"
#include "gui/MainWindow.h"
#include "web/WebClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace velmora;

namespace {

// Items that are written (one of them shares a picture that never comes),
// and one that the open platform does not know, which fails.
const char *const kItems[] = {"890000000001", "890000000002", "999000000001", "890000000003",
                              "890000000004", "1171225801",   "890000000005", "890000000006"};

} // namespace

class WindowResumeTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        ASSERT_TRUE(out.isValid());
        sim->ClearFaults();
        MarketSim::Fault lost;
        lost.kind = QStringLiteral("500");
        lost.host = QStringLiteral("127.0.0.5");
        lost.path = QStringLiteral("i509397636125");
        sim->AddFault(lost);
        appFolder = sim->MakeAppFolder(2000, 4000);
        csv = out.filePath(QStringLiteral("upload.csv"));
        // Every message box is noted and answered OK, the questions too.
        QObject::connect(&answer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << box->text();
                if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->accept();
            }
        });
        answer.start(20);
    }

    void TearDown() override
    {
        answer.stop();
        if (window)
            WaitFor([this] { return !window->Worker().IsRunning(); }, 60000);
        controller.reset();
        window.reset();
    }

    void Open()
    {
        controller.reset();
        window = std::make_unique<MainWindow>(appFolder);
        controller = std::make_unique<AppController>(*window);
        QObject::connect(controller.get(), &AppController::AddFinished, [this] { ++added; });
        WebClient web(window->Context().Web());
        FakePrompts startupPrompts;
        RunStartupSequence(window->Context(), web, startupPrompts, nullptr);
    }

    QLineEdit *Box(const char *name) const { return Control<QLineEdit>(*window, QString::fromLatin1(name)); }
    void Press(const char *name) const { Control<QPushButton>(*window, QString::fromLatin1(name))->click(); }

    // The items, the upload file and a price rise the continued run must
    // take over from the note.
    void Prepare()
    {
        for (const char *item : kItems) {
            const int before = added;
            Box("Text2")->setText(sim->Host(2) + QStringLiteral("/item.htm?id=") + QLatin1String(item));
            Press("Command7");
            ASSERT_TRUE(WaitFor([&] { return added > before; }, 30000));
        }
        Box("Text1")->setText(QDir::toNativeSeparators(csv));
        Control<QCheckBox>(*window, QStringLiteral("Check1"))->setChecked(true);
        Box("Text13")->setText(QStringLiteral("120"));
    }

    bool ExportEnded(qsizetype messagesBefore)
    {
        return WaitFor([&] { return !window->Worker().IsRunning() && seen.size() > messagesBefore; }, 120000);
    }

    // The open platform answers slowly enough for a close to land part-way.
    static void SlowThePlatform()
    {
        MarketSim::Fault slow;
        slow.kind = QStringLiteral("latency");
        slow.host = QStringLiteral("127.0.0.8");
        slow.ms = 40;
        sim->AddFault(slow);
    }

    int JournalledSteps() const { return int(ReadBytesOrEmpty(ExportJournal::PathFor(csv)).count("\nstep ")); }

    QTemporaryDir out;
    QString appFolder;
    QString csv;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppController> controller;
    QTimer answer;
    QStringList seen;
    int added = 0;
};

TEST_F(WindowResumeTest, AnExportClosedPartWayIsContinuedAtTheNextStartAsIfNeverStopped)
{
    Open();
    Prepare();
    Press("Command12");
    ASSERT_TRUE(ExportEnded(seen.size()));
    HandlePostedEvents();
    const QString wholeClosingText = Control<QLabel>(*window, QStringLiteral("Label6"))->text();
    const QMap<QString, QByteArray> whole = FilesUnder(out.path());
    ASSERT_TRUE(whole.contains(QStringLiteral("upload/未下载成功的商品网址.txt")));
    EXPECT_FALSE(QFile::exists(ExportJournal::PathFor(csv)));
    // A run that came to its end leaves no note behind.
    EXPECT_FALSE(UnfinishedExportOptions(appFolder));
    ASSERT_TRUE(QDir(out.filePath(QStringLiteral("upload"))).removeRecursively());
    ASSERT_TRUE(QFile::remove(csv));

    // Slowly enough to be closed part-way, at a moment of chance.
    SlowThePlatform();
    seen.clear();
    Press("Command12");
    ASSERT_TRUE(WaitFor([&] { return JournalledSteps() >= 1; }, 60000));
    const int pause = int(QRandomGenerator::global()->bounded(400));
    QElapsedTimer timer;
    timer.start();
    WaitFor([&] { return timer.elapsed() >= pause; }, pause + 1000);
    ASSERT_TRUE(window->Worker().IsRunning()) << "the run ended before the close, " << pause << " ms in";
    window->close();
    EXPECT_EQ(seen, QStringList{AppController::kQuitDuringExport});
    EXPECT_FALSE(window->Worker().IsRunning());
    EXPECT_TRUE(QFile::exists(ExportJournal::PathFor(csv)));
    EXPECT_TRUE(UnfinishedExportOptions(appFolder));
    const int done = JournalledSteps();
    sim->ClearFaults();
    sim->AddFault({QStringLiteral("500"), QStringLiteral("i509397636125"), QStringLiteral("127.0.0.5")});

    // The next start: a window with its design values, which the note sets.
    seen.clear();
    Open();
    EXPECT_FALSE(Control<QCheckBox>(*window, QStringLiteral("Check1"))->isChecked());
    controller->OfferToContinueExport();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), QStringLiteral("上次的导出没有完成（已完成%1个，共%2个），是否继续？")
                                .arg(done)
                                .arg(int(std::size(kItems))));
    EXPECT_TRUE(Control<QCheckBox>(*window, QStringLiteral("Check1"))->isChecked());
    EXPECT_EQ(Box("Text13")->text(), QStringLiteral("120"));
    EXPECT_EQ(ListRows(ItemListView(*window)), int(std::size(kItems)));
    ASSERT_TRUE(ExportEnded(1));
    HandlePostedEvents();

    EXPECT_EQ(Control<QLabel>(*window, QStringLiteral("Label6"))->text(), wholeClosingText);
    const QMap<QString, QByteArray> continued = FilesUnder(out.path());
    EXPECT_EQ(continued.keys(), whole.keys());
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        EXPECT_TRUE(continued.value(it.key()) == it.value()) << it.key().toStdString() << " after " << pause << " ms";
    EXPECT_FALSE(QFile::exists(ExportJournal::PathFor(csv)));
    EXPECT_FALSE(UnfinishedExportOptions(appFolder));
}

// Closing during an export asks first; Cancel keeps the window and the run.
TEST_F(WindowResumeTest, CancellingTheQuestionKeepsTheExportGoing)
{
    Open();
    Prepare();
    SlowThePlatform();
    answer.stop();
    QTimer cancel;
    QStringList asked;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked << box->text();
            box->button(QMessageBox::Cancel)->click();
        }
    });
    cancel.start(20);
    window->show();
    Press("Command12");
    ASSERT_TRUE(WaitFor([&] { return JournalledSteps() >= 1; }, 60000));
    window->close();
    EXPECT_EQ(asked, QStringList{AppController::kQuitDuringExport});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Worker().IsRunning());
    cancel.stop();
    answer.start(20);
    ASSERT_TRUE(ExportEnded(seen.size()));
    EXPECT_FALSE(QFile::exists(ExportJournal::PathFor(csv)));
}

// A journal that is there but cannot be read: the next start names it, and
// the line where that is known, in place of forgetting it without a word.
TEST_F(WindowResumeTest, AJournalThatCannotBeReadIsNamed)
{
    Open();
    const QString journal = ExportJournal::PathFor(csv);
    const QString failures = out.filePath(QStringLiteral("failures.txt"));
    const auto damagedStep = [&] {
        ASSERT_TRUE(WriteBytes(csv, QByteArray("\xFF\xFE", 2)));
        ASSERT_TRUE(WriteBytes(failures, QByteArray()));
        JournalState start;
        start.listDigest = "aa11";
        start.optionsDigest = "bb22";
        start.entries = {QStringLiteral("网址ID:890000000001：保温杯")};
        start.uploadBytes = 2;
        {
            ExportJournal writer;
            ASSERT_TRUE(writer.Begin(journal, start, {csv, failures}, std::nullopt));
            JournalStep step;
            step.uploadBytes = 2;
            ASSERT_TRUE(writer.Record(step));
        }
        QByteArray text = ReadBytes(journal);
        // The last digit of the step line's own digest.
        text[text.size() - 2] = text.at(text.size() - 2) == '0' ? '1' : '0';
        ASSERT_TRUE(WriteBytes(journal, text));
    };
    const struct
    {
        const char *name;
        std::function<void()> plant;
        QString said;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(journal).constData(), 0600), 0); },
         QStringLiteral("文件‘%1’不是普通文件（可能是管道、设备或文件夹），没有读取，上次的导出无法继续").arg(journal)},
        // The entry, five lines before it and the start's line after it.
        {"a step line whose digest does not add up", damagedStep,
         QStringLiteral("上次导出的记录文件‘%1’第8行已损坏，上次的导出无法继续").arg(journal)},
        {"a start that is no journal's", [&] { ASSERT_TRUE(WriteBytes(journal, "not a journal\n")); },
         QStringLiteral("上次导出的记录文件‘%1’开头（商品网址列表）已损坏，上次的导出无法继续").arg(journal)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        ExportOptions options;
        options.outputPath = QDir::toNativeSeparators(csv);
        ASSERT_TRUE(RememberUnfinishedExport(appFolder, options));
        seen.clear();
        controller->OfferToContinueExport();
        HandlePostedEvents();
        EXPECT_EQ(seen, QStringList{c.said});
        EXPECT_FALSE(window->Worker().IsRunning());
        EXPECT_EQ(ListRows(ItemListView(*window)), 0);
        // The note goes, the journal stays where it is.
        EXPECT_FALSE(UnfinishedExportOptions(appFolder));
        EXPECT_TRUE(QFileInfo(journal).exists());
        ASSERT_TRUE(QFile::remove(journal));
    }
}
