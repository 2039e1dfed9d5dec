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
#include "RunReportFiles.h"
#include "app/StartupSequence.h"
#include "browser/EventWait.h"
#include "core/Gbk.h"
#include "export/ExportJournal.h"
#include "export/UnfinishedExport.h"
#include "gui/MainWindow.h"
#include "gui/ReplacementWindow.h"
#include "gui/WatermarkWindow.h"
#include "picture/Watermark.h"
#include "picture/WatermarkStamp.h"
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
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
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

// The question a close during an export asks, as the seller reads it.
const QString kQuitQuestion = QStringLiteral("正在导出…，确定退出吗？已导出的商品会保留，下次可以继续。");

// A picture that never comes.
const MarketSim::Fault kLostPicture{QStringLiteral("500"), QStringLiteral("i509397636125"), QStringLiteral("127.0.0.5")};
// The open platform fails the second item, so that a failure comes early.
const MarketSim::Fault kSecondItemFails{QStringLiteral("500"), QStringLiteral("890000000002"),
                                        QStringLiteral("127.0.0.8")};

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
        sim->AddFault(kLostPicture);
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

    // The edit is made as the item at the row starts: the window shows the
    // row selected before the run reads that item's options, so the edit is
    // in force from that item on, in every run alike.
    void EditAt(int row, std::function<void()> edit)
    {
        QListView *list = ItemListView(*window);
        list->clearSelection();
        auto done = std::make_shared<bool>(false);
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
                         [this, row, edit, done](const QItemSelection &selected) {
                             if (*done || !selected.contains(window->Items().index(row)))
                                 return;
                             *done = true;
                             edit();
                         });
    }

    // Starts the export slowly enough to be closed part-way, and closes the
    // window once the journal names `steps` positions; the close is confirmed.
    void CloseAfter(int steps)
    {
        SlowThePlatform();
        seen.clear();
        Press("Command12");
        ASSERT_TRUE(WaitFor([&] { return JournalledSteps() >= steps; }, 60000));
        ASSERT_TRUE(window->Worker().IsRunning()) << "the run ended before the close";
        window->close();
        EXPECT_EQ(seen, QStringList{kQuitQuestion});
        EXPECT_FALSE(window->Worker().IsRunning());
        sim->ClearFaults();
        sim->AddFault(kLostPicture);
    }

    void RemoveOutput() const
    {
        ASSERT_TRUE(QDir(out.filePath(QStringLiteral("upload"))).removeRecursively());
        ASSERT_TRUE(QFile::remove(csv));
    }

    void AddItems(const QStringList &items)
    {
        for (const QString &item : items) {
            const int before = added;
            Box("Text2")->setText(sim->Host(2) + QStringLiteral("/item.htm?id=") + item);
            Press("Command7");
            ASSERT_TRUE(WaitFor([&] { return added > before; }, 30000));
        }
    }

    std::optional<JournalState> Journal() const { return ExportJournal::Read(ExportJournal::PathFor(csv)); }

    int JournalledSteps() const { return int(ReadBytesOrEmpty(ExportJournal::PathFor(csv)).count("\nstep ")); }

    // Right after a close: the journal is kept, the upload file ends where
    // its last step says, on a whole row of the uninterrupted run, and the
    // failure file holds the failures so far (at least one).
    void ExpectClosedOnAWholeRow(const QMap<QString, QByteArray> &whole, const QString &failuresName) const
    {
        const std::optional<JournalState> journal = ExportJournal::Read(ExportJournal::PathFor(csv));
        ASSERT_TRUE(journal) << "no journal after the close";
        const QByteArray upload = ReadBytes(csv);
        const QByteArray wholeUpload = whole.value(QStringLiteral("upload.csv"));
        EXPECT_EQ(upload.size(), journal->UploadBytesSoFar());
        EXPECT_TRUE(wholeUpload.startsWith(upload)) << upload.size() << " bytes";
        EXPECT_TRUE(upload.endsWith(QByteArray("\n\0", 2))) << "the upload file ends inside a row";
        const QByteArray failures = ReadBytesOrEmpty(out.filePath(failuresName));
        EXPECT_EQ(failures.size(), journal->FailureBytesSoFar());
        EXPECT_TRUE(failures.contains("890000000002")) << failures.toStdString();
        EXPECT_TRUE(whole.value(failuresName).startsWith(failures)) << failures.toStdString();
    }

    // Every file under the output folder as the uninterrupted run left it,
    // and no journal.
    void ExpectSameFiles(const QMap<QString, QByteArray> &whole, const QString &what) const
    {
        QMap<QString, QByteArray> continued = FilesUnder(out.path());
        QMap<QString, QByteArray> wholeFiles = whole;
        // The continued run reports on the whole list as the uninterrupted one
        // did; its options are those it went on with, which the edits during
        // the run may have changed.
        QJsonObject report = TakeRunReport(continued, QStringLiteral("upload/"));
        QJsonObject wholeReport = TakeRunReport(wholeFiles, QStringLiteral("upload/"));
        EXPECT_FALSE(report.isEmpty()) << what.toStdString();
        report.remove(QStringLiteral("options"));
        wholeReport.remove(QStringLiteral("options"));
        EXPECT_EQ(report, wholeReport) << what.toStdString();
        EXPECT_EQ(continued.keys(), wholeFiles.keys()) << what.toStdString();
        for (auto it = wholeFiles.cbegin(); it != wholeFiles.cend(); ++it)
            EXPECT_TRUE(continued.value(it.key()) == it.value()) << it.key().toStdString() << ", " << what.toStdString();
        EXPECT_FALSE(QFile::exists(ExportJournal::PathFor(csv))) << what.toStdString();
    }

    QTemporaryDir out;
    QString appFolder;
    QString csv;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppController> controller;
    QTimer answer;
    QStringList seen;
    int added = 0;
};

// Closed by the window's close or by "退出软件", at a moment of chance after
// an item failed: the files end where the journal says, on a whole row, the
// failure file holds the failures so far, and the continued run's files
// equal an uninterrupted run's.
TEST_F(WindowResumeTest, AnExportClosedPartWayIsContinuedAtTheNextStartAsIfNeverStopped)
{
    sim->AddFault(kSecondItemFails);
    Open();
    Prepare();
    Press("Command12");
    ASSERT_TRUE(ExportEnded(seen.size()));
    HandlePostedEvents();
    const QString wholeClosingText = Control<QLabel>(*window, QStringLiteral("Label6"))->text();
    const QMap<QString, QByteArray> whole = FilesUnder(out.path());
    const QString failuresName = QStringLiteral("upload/未下载成功的商品网址.txt");
    ASSERT_TRUE(whole.value(failuresName).contains("890000000002"));
    EXPECT_FALSE(QFile::exists(ExportJournal::PathFor(csv)));
    // A run that came to its end leaves no note behind.
    EXPECT_FALSE(UnfinishedExportOptions(appFolder));

    const struct {
        const char *way;
        std::function<void(MainWindow &)> close;
    } ways[] = {
        {"the window's close", [](MainWindow &w) { w.close(); }},
        // The run disables every button, "退出软件" too; its handler is
        // reached through the button's signal, the secondary windows first.
        {"退出软件", [](MainWindow &w) {
             QPushButton *exit = Control<QPushButton>(w, QStringLiteral("Command10"));
             EXPECT_FALSE(exit->isEnabled());
             emit exit->clicked();
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_TRUE(QDir(out.filePath(QStringLiteral("upload"))).removeRecursively());
        ASSERT_TRUE(QFile::remove(csv));
        // The window after a continue holds the entries and options again.
        // Slowly enough to be closed part-way, at a moment of chance once
        // the second item has failed.
        SlowThePlatform();
        seen.clear();
        Press("Command12");
        ASSERT_TRUE(WaitFor([&] { return JournalledSteps() >= 2; }, 60000));
        const int pause = int(QRandomGenerator::global()->bounded(400));
        QElapsedTimer timer;
        timer.start();
        WaitFor([&] { return timer.elapsed() >= pause; }, pause + 1000);
        ASSERT_TRUE(window->Worker().IsRunning()) << "the run ended before the close, " << pause << " ms in";
        way.close(*window);
        EXPECT_EQ(seen, QStringList{kQuitQuestion});
        EXPECT_FALSE(window->Worker().IsRunning());
        EXPECT_TRUE(UnfinishedExportOptions(appFolder));
        ExpectClosedOnAWholeRow(whole, failuresName);
        const int done = JournalledSteps();
        sim->ClearFaults();
        sim->AddFault(kLostPicture);
        sim->AddFault(kSecondItemFails);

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
        ExpectSameFiles(whole, QString::number(pause) + QStringLiteral(" ms in"));
        EXPECT_FALSE(UnfinishedExportOptions(appFolder));
    }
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
    EXPECT_EQ(asked, QStringList{kQuitQuestion});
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

namespace {

// Items with four, four, four and four description pictures, which the
// watermark stamps.
const QStringList kStampedItems = {QStringLiteral("568449490365"), QStringLiteral("520164092088"),
                                   QStringLiteral("621700026221"), QStringLiteral("590749360253")};

// The picture as StampPictureFile makes it of the unstamped bytes.
QByteArray StampedCopy(const QString &folder, const QByteArray &plain, const Watermark &watermark)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("copy"));
    if (!WriteBytes(copy, plain) || StampPictureFile(copy, watermark, QString()) != StampOutcome::Stamped)
        return QByteArray("<not stamped>");
    return ReadBytes(copy);
}

} // namespace

// "使用水印" with the watermark window open: an edit made as the second item
// starts reaches that item's pictures and the later ones, and the journal
// records it. Closed and continued with the watermark last recorded, the
// files equal the uninterrupted run's with the same edit; with another
// watermark the continue is refused.
TEST_F(WindowResumeTest, WatermarkEditsDuringTheRunAreStampedRecordedAndContinued)
{
    const QString mark = QDir(appFolder).filePath(QStringLiteral("mark.bmp"));
    QImage white(40, 20, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    ASSERT_TRUE(white.save(mark, "BMP"));
    ASSERT_TRUE(WriteBytes(QDir(appFolder).filePath(QStringLiteral("setsy.txt")),
                           TextToGbk(QStringLiteral("图片水印#t#12#1#0#0#0#50#50#") + mark + QStringLiteral("\r\n"))));
    const Watermark saved = LoadWatermark(appFolder);
    Open();
    AddItems(kStampedItems);
    // The pictures as they come, unstamped.
    QTemporaryDir plainOut;
    Box("Text1")->setText(plainOut.filePath(QStringLiteral("upload.csv")));
    Press("Command12");
    ASSERT_TRUE(ExportEnded(seen.size()));
    const QMap<QString, QByteArray> plain = FilesUnder(plainOut.path());

    Box("Text1")->setText(csv);
    Control<QCheckBox>(*window, QStringLiteral("Check4"))->setChecked(true);
    Press("Command4");
    QPointer<WatermarkWindow> form = qobject_cast<WatermarkWindow *>(window->Secondary().watermark.data());
    ASSERT_TRUE(form);
    const auto moveTheMark = [&form] { form->findChild<QLineEdit *>(QStringLiteral("Text6"))->setText(QStringLiteral("1")); };
    EditAt(1, moveTheMark);
    Press("Command12");
    ASSERT_TRUE(ExportEnded(seen.size()));
    const Watermark edited = form->CurrentWatermark();
    ASSERT_NE(edited.settings, saved.settings);
    const QMap<QString, QByteArray> whole = FilesUnder(out.path());
    int firstItemPictures = 0;
    int laterPictures = 0;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        if (it.key().count(QLatin1Char('/')) < 2)
            continue; // the upload file, the list pictures and the lists
        const bool firstItem = it.key().section(QLatin1Char('/'), 1, 1).startsWith(QStringLiteral("芊语针织"));
        ++(firstItem ? firstItemPictures : laterPictures);
        EXPECT_TRUE(it.value() == StampedCopy(plainOut.path(), plain.value(it.key()), firstItem ? saved : edited))
            << it.key().toStdString();
    }
    EXPECT_EQ(firstItemPictures, 4);
    EXPECT_EQ(laterPictures, 12);

    // Closed after the edit, with the watermark window as it stamped last.
    RemoveOutput();
    form->findChild<QLineEdit *>(QStringLiteral("Text6"))->setText(QStringLiteral("50"));
    EditAt(1, moveTheMark);
    CloseAfter(2);
    std::optional<JournalState> journal = Journal();
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->watermarks.size(), 2);
    EXPECT_EQ(journal->watermarks.at(0).position, 0);
    EXPECT_EQ(journal->watermarks.at(0).settings, saved.settings);
    EXPECT_EQ(journal->watermarks.at(1).position, 1);
    EXPECT_EQ(journal->watermarks.at(1).settings, edited.settings);
    seen.clear();
    Open();
    Press("Command4");
    form = qobject_cast<WatermarkWindow *>(window->Secondary().watermark.data());
    ASSERT_TRUE(form);
    moveTheMark();
    controller->OfferToContinueExport();
    ASSERT_TRUE(ExportEnded(1));
    ExpectSameFiles(whole, QStringLiteral("continued with the edited watermark"));

    // Closed again; at the next start the saved watermark is not the one
    // the run stamped with last.
    RemoveOutput();
    form->findChild<QLineEdit *>(QStringLiteral("Text6"))->setText(QStringLiteral("50"));
    EditAt(1, moveTheMark);
    CloseAfter(2);
    const QMap<QString, QByteArray> left = FilesUnder(out.path());
    seen.clear();
    Open();
    controller->OfferToContinueExport();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(1), AppController::kCannotContinue);
    EXPECT_FALSE(window->Worker().IsRunning());
    EXPECT_TRUE(FilesUnder(out.path()) == left);
}

// An edit made between two pictures of one item reaches the pictures
// stamped after it and not those before: each picture takes what the window
// holds as it is stamped. The preview shows each stamped picture before the
// run asks the window for the next one's watermark, so an edit made as the
// second picture shows falls between the second and the third.
TEST_F(WindowResumeTest, AWatermarkEditBetweenTwoPicturesOfAnItemReachesOnlyTheLaterOnes)
{
    const QString mark = QDir(appFolder).filePath(QStringLiteral("mark.bmp"));
    QImage white(40, 20, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    ASSERT_TRUE(white.save(mark, "BMP"));
    ASSERT_TRUE(WriteBytes(QDir(appFolder).filePath(QStringLiteral("setsy.txt")),
                           TextToGbk(QStringLiteral("图片水印#t#12#1#0#0#0#50#50#") + mark + QStringLiteral("\r\n"))));
    const Watermark saved = LoadWatermark(appFolder);
    Open();
    AddItems({kStampedItems.first()});
    QTemporaryDir plainOut;
    Box("Text1")->setText(plainOut.filePath(QStringLiteral("upload.csv")));
    Press("Command12");
    ASSERT_TRUE(ExportEnded(seen.size()));
    const QMap<QString, QByteArray> plain = FilesUnder(plainOut.path());

    Box("Text1")->setText(csv);
    Control<QCheckBox>(*window, QStringLiteral("Check4"))->setChecked(true);
    Press("Command4");
    QPointer<WatermarkWindow> form = qobject_cast<WatermarkWindow *>(window->Secondary().watermark.data());
    ASSERT_TRUE(form);
    int shown = 0;
    QObject::connect(form, &WatermarkWindow::StampedShown, form, [&] {
        if (++shown == 2)
            form->findChild<QLineEdit *>(QStringLiteral("Text6"))->setText(QStringLiteral("1"));
    });
    Press("Command12");
    ASSERT_TRUE(ExportEnded(seen.size()));
    const Watermark edited = form->CurrentWatermark();
    ASSERT_NE(edited.settings, saved.settings);

    // The description pictures in the order the row names them.
    const QMap<QString, QByteArray> whole = FilesUnder(out.path());
    const QByteArray row = ReadBytes(csv);
    QMap<qsizetype, QString> inRowOrder;
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        if (it.key().count(QLatin1Char('/')) < 2)
            continue; // the upload file, the list pictures and the lists
        const QString name = it.key().section(QLatin1Char('/'), -1);
        qsizetype at = row.indexOf(name.toLatin1());
        if (at < 0) {
            const QByteArray wide(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
            at = row.indexOf(wide);
        }
        ASSERT_GE(at, 0) << name.toStdString();
        inRowOrder.insert(at, it.key());
    }
    ASSERT_EQ(inRowOrder.size(), 4);
    int stamped = 0;
    for (const QString &path : std::as_const(inRowOrder)) {
        const Watermark &expected = stamped++ < 2 ? saved : edited;
        EXPECT_TRUE(whole.value(path) == StampedCopy(plainOut.path(), plain.value(path), expected))
            << path.toStdString() << " is not stamped with the " << (stamped <= 2 ? "saved" : "edited") << " watermark";
    }
    EXPECT_EQ(shown, 4);
}

// "使用替换" with the replacement window open: "同时替换标题" ticked as the
// second item starts reaches the titles from that item on, while the title
// folders keep the items' own titles; the journal records the change.
// Continued with the choice last recorded, the files equal the
// uninterrupted run's; with the other choice the continue is refused.
TEST_F(WindowResumeTest, ReplacementEditsDuringTheRunAreRecordedAndContinued)
{
    ASSERT_TRUE(WriteBytes(QDir(appFolder).filePath(QStringLiteral("re.txt")),
                           TextToGbk(QStringLiteral("保温杯^水杯^^^^^^^^^\r\n"))));
    Open();
    Prepare();
    Control<QRadioButton>(*window, QStringLiteral("Option2"))->setChecked(true); // a folder per title
    Control<QCheckBox>(*window, QStringLiteral("Check5"))->setChecked(true);
    Press("Command5");
    QPointer<ReplacementWindow> form = qobject_cast<ReplacementWindow *>(window->Secondary().replacement.data());
    ASSERT_TRUE(form);
    QCheckBox *titles = form->findChild<QCheckBox *>(QStringLiteral("Check1"));
    ASSERT_FALSE(titles->isChecked());
    const auto tickTitles = [&form] { form->findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(true); };
    EditAt(1, tickTitles);
    Press("Command12");
    ASSERT_TRUE(ExportEnded(seen.size()));
    const QMap<QString, QByteArray> whole = FilesUnder(out.path());
    const QByteArray upload = whole.value(QStringLiteral("upload.csv"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(upload.constData() + 2),
                                            (upload.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("搜索店宝贝第1号 保温杯"))) << "the first item's title";
    EXPECT_FALSE(text.contains(QStringLiteral("搜索店宝贝第1号 水杯")));
    EXPECT_TRUE(text.contains(QStringLiteral("搜索店宝贝第3号 水杯"))) << "a later item's title";
    EXPECT_FALSE(text.contains(QStringLiteral("搜索店宝贝第3号 保温杯")));
    const QStringList folders
        = QDir(out.filePath(QStringLiteral("upload"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Folder names drop the spaces of the title.
    EXPECT_TRUE(folders.contains(QStringLiteral("搜索店宝贝第3号保温杯"))) << folders.join(',').toStdString();
    for (const QString &folder : std::as_const(folders))
        EXPECT_FALSE(folder.contains(QStringLiteral("水杯"))) << folder.toStdString();

    // Closed after the change: the journal holds the options it made.
    RemoveOutput();
    titles->setChecked(false);
    EditAt(1, tickTitles);
    CloseAfter(2);
    const std::optional<JournalState> journal = Journal();
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->optionChanges.size(), 1);
    EXPECT_EQ(journal->optionChanges.at(0).position, 1);
    EXPECT_NE(journal->LastOptionsDigest(), journal->optionsDigest);
    seen.clear();
    Open();
    controller->OfferToContinueExport();
    ASSERT_TRUE(ExportEnded(1));
    ExpectSameFiles(whole, QStringLiteral("continued with the titles replaced"));

    // Closed again; at the next start the seller has unticked the box.
    RemoveOutput();
    ReplacementWindow::RememberReplaceTitles(appFolder, false);
    Press("Command5");
    form = qobject_cast<ReplacementWindow *>(window->Secondary().replacement.data());
    ASSERT_TRUE(form);
    EditAt(1, tickTitles);
    CloseAfter(2);
    const QMap<QString, QByteArray> left = FilesUnder(out.path());
    ReplacementWindow::RememberReplaceTitles(appFolder, false);
    seen.clear();
    Open();
    controller->OfferToContinueExport();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.at(1), AppController::kCannotContinue);
    EXPECT_FALSE(window->Worker().IsRunning());
    EXPECT_TRUE(FilesUnder(out.path()) == left);
}
