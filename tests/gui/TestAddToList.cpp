#include "ItemListView.h"
#include "NamedControl.h"
#include "gui/AppController.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "app/StartupSequence.h"
#include "browser/EventWait.h"
#include "collect/ItemList.h"
#include "gui/MainWindow.h"
#include "gui/WindowObserver.h"
#include "web/WebClient.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

struct DemoItem
{
    const char *id;
    const char *title;
};

// Three items of one demo shop on the marketplace host.
const DemoItem kDress{"613194640673", "芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙"};
const DemoItem kChiffon{"511954941143", "芊语夏季新款雪纺连衣裙女气质小清新V领短袖长裙"};
const DemoItem kKnit{"568449490365", "芊语针织连衣裙女秋冬内搭打底裙修身显瘦过膝长裙"};

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

QString EntryOf(const DemoItem &item)
{
    return Utf8("网址ID:") + Utf8(item.id) + Utf8("：") + Utf8(item.title);
}

QString Summary(int count, int duplicates)
{
    return Utf8("网址采集完成，成功采集") + QString::number(count) + Utf8("条记录，重复记录")
         + QString::number(duplicates) + Utf8("条");
}

// Every control that the add action disables while it runs: the list's
// buttons, the address box and the export run's buttons.
QStringList RunControls()
{
    return {QStringLiteral("Command2"), QStringLiteral("Command3"),  QStringLiteral("Command7"),
            QStringLiteral("Command9"), QStringLiteral("Command11"), QStringLiteral("Command15"),
            QStringLiteral("Text2"),    QStringLiteral("Command12"), QStringLiteral("Command14")};
}

// Answers the program's dialogs: a file dialog with a name, a message box
// or question with OK, or Cancel while `ok` is false; the texts of the boxes
// are noted. They are modal, so a timer, which also runs inside their own
// event loops, does it.
class DialogAnswers
{
public:
    explicit DialogAnswers(QString fileName = QString()) : m_fileName(std::move(fileName))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                // Typed into the name box, as a seller would.
                dialog->setDirectory(QFileInfo(m_fileName).absolutePath());
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(QFileInfo(m_fileName).fileName());
                QMetaObject::invokeMethod(dialog, "accept");
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                messages << box->text();
                QAbstractButton *button = box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel);
                if (button)
                    button->click();
                else
                    box->accept();
            }
        });
        m_timer.start(20);
    }
    bool ok = true;
    QStringList messages;

private:
    QString m_fileName;
    QTimer m_timer;
};

} // namespace

// One marketsim for the suite; every test gets a fresh window and controller
// whose program values went through the start-up sequence against it.
class AddToListTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        appFolder = sim->MakeAppFolder(2000, 4000);
        window = std::make_unique<MainWindow>(appFolder);
        controller = std::make_unique<AppController>(*window);
        QObject::connect(controller.get(), &AppController::AddFinished, [this] { ++finished; });
        {
            WebClient web(window->Context().Web());
            FakePrompts startupPrompts;
            RunStartupSequence(window->Context(), web, startupPrompts, nullptr);
        }
        ASSERT_FALSE(window->Context().Credentials.Candidates.isEmpty());
    }

    void TearDown() override
    {
        // An action that a failed check left running (waiting for a login
        // window, say) ends as it would when the program quits.
        window->Context().Web().cancelled = true;
        window->Worker().Join();
        controller.reset();
        window.reset();
    }

    QListView *List() const { return ItemListView(*window); }
    int Rows() const { return ListRows(List()); }
    QString LabelText(const char *name) const
    {
        return Control<QLabel>(*window, QString::fromLatin1(name))->text();
    }
    QLineEdit *Box(const char *name) const { return Control<QLineEdit>(*window, QString::fromLatin1(name)); }
    void Press(const char *name) const
    {
        Control<QPushButton>(*window, QString::fromLatin1(name))->click();
    }

    QString Address(const DemoItem &item) const
    {
        return sim->Host(2) + QStringLiteral("/item.htm?id=") + Utf8(item.id);
    }

    // Types the address, presses "添加网址" and handles events until the
    // action has ended.
    bool Add(const QString &address)
    {
        const int before = finished;
        Box("Text2")->setText(address);
        Press("Command7");
        return WaitFor([&] { return finished > before; }, 30000);
    }

    QStringList ListTexts() const { return ListRowTexts(List()); }

    QString appFolder;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppController> controller;
    int finished = 0;
};

TEST_F(AddToListTest, AddingAnItemShowsItsEntryCountAndSummary)
{
    // The title requests (open platform or item page) are held up, so the
    // window can be seen while the action runs. Every one of them: a due
    // credential probe asks the same question before the title does.
    MarketSim::Fault slow;
    slow.kind = QStringLiteral("latency");
    slow.path = QStringLiteral("router/rest|item\\.htm");
    slow.ms = 600;
    sim->AddFault(slow);

    Box("Text2")->setText(Address(kDress));
    Press("Command7");
    ASSERT_TRUE(WaitFor([&] { return LabelText("Label6") == Utf8("正在采集网址..."); }, 15000));
    for (const QString &name : RunControls())
        EXPECT_FALSE(Control(*window, name)->isEnabled()) << name.toStdString() << " during the run";
    ASSERT_TRUE(window->Worker().IsRunning());
    EXPECT_EQ(Rows(), 0);

    ASSERT_TRUE(WaitFor([&] { return finished == 1; }, 30000));
    EXPECT_EQ(ListTexts(), QStringList{EntryOf(kDress)});
    EXPECT_EQ(window->Items().List().Entries(), QStringList{EntryOf(kDress)});
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:1"));
    EXPECT_EQ(LabelText("Label6"), Summary(1, 0));
    // The export run and its file location were disabled since start-up;
    // the first add makes them usable.
    for (const QString &name : RunControls())
        EXPECT_TRUE(Control(*window, name)->isEnabled()) << name.toStdString() << " after the run";
    const QString output = Box("Text1")->text();
    EXPECT_TRUE(output.startsWith(QDir::toNativeSeparators(appFolder))) << output.toStdString();
    EXPECT_TRUE(output.endsWith(QStringLiteral(".csv"))) << output.toStdString();
}

TEST_F(AddToListTest, TheSameItemAgainCountsAsDuplicate)
{
    ASSERT_TRUE(Add(Address(kDress)));
    ASSERT_TRUE(Add(Address(kDress)));
    EXPECT_EQ(ListTexts(), QStringList{EntryOf(kDress)});
    EXPECT_EQ(window->Items().List().Count(), 1);
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:1"));
    EXPECT_EQ(LabelText("Label6"), Summary(1, 1));

    ASSERT_TRUE(Add(Address(kChiffon)));
    EXPECT_EQ(ListTexts(), (QStringList{EntryOf(kDress), EntryOf(kChiffon)}));
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:2"));
    EXPECT_EQ(LabelText("Label6"), Summary(2, 0));
}

TEST_F(AddToListTest, DeleteRemovesTheSelectedEntriesFromListAndModel)
{
    for (const DemoItem *item : {&kDress, &kChiffon, &kKnit})
        ASSERT_TRUE(Add(Address(*item)));
    ASSERT_EQ(Rows(), 3);

    // Nothing selected: nothing goes, but the count is shown afresh.
    Control<QLabel>(*window, QStringLiteral("Label8"))->clear();
    Press("Command9");
    EXPECT_EQ(ListTexts(), (QStringList{EntryOf(kDress), EntryOf(kChiffon), EntryOf(kKnit)}));
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:3"));

    // The first and the last, as a Ctrl-click selection leaves them: asked
    // first, and Cancel keeps them.
    DialogAnswers answers;
    answers.ok = false;
    const QStringList &questions = answers.messages;
    SelectListRow(List(), 0);
    SelectListRow(List(), 2);
    Press("Command9");
    EXPECT_EQ(questions, QStringList{Utf8("确定删除选中的2条网址吗？")});
    EXPECT_EQ(window->Items().List().Count(), 3);
    EXPECT_EQ(Rows(), 3);
    answers.ok = true;
    Press("Command9");
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(ListTexts(), QStringList{EntryOf(kChiffon)});
    EXPECT_EQ(window->Items().List().Entries(), QStringList{EntryOf(kChiffon)});
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:1"));

    // A deleted item is no longer listed, so adding it again is no duplicate.
    ASSERT_TRUE(Add(Address(kKnit)));
    EXPECT_EQ(ListTexts(), (QStringList{EntryOf(kChiffon), EntryOf(kKnit)}));
    EXPECT_EQ(LabelText("Label6"), Summary(2, 0));

    // One entry goes without a question.
    SelectListRow(List(), 1);
    Press("Command9");
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(ListTexts(), QStringList{EntryOf(kChiffon)});
}

TEST_F(AddToListTest, ClearEmptiesListAndModel)
{
    ASSERT_TRUE(Add(Address(kDress)));
    ASSERT_TRUE(Add(Address(kChiffon)));
    SelectListRow(List(), 1);

    // Asked first; Cancel keeps every entry.
    DialogAnswers answers;
    answers.ok = false;
    const QStringList &questions = answers.messages;
    Press("Command11");
    EXPECT_EQ(questions, QStringList{Utf8("确定清空全部2条网址吗？")});
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(window->Items().List().Count(), 2);

    answers.ok = true;
    Press("Command11");
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(window->Items().List().Count(), 0);
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:0"));

    // An empty list is cleared without a question.
    Press("Command11");
    Press("Command9");
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:0"));

    ASSERT_TRUE(Add(Address(kDress)));
    EXPECT_EQ(ListTexts(), QStringList{EntryOf(kDress)});
    EXPECT_EQ(LabelText("Label6"), Summary(1, 0));
}

TEST_F(AddToListTest, DeleteAndClearWaitWhileAnActionRuns)
{
    ASSERT_TRUE(Add(Address(kDress)));
    MarketSim::Fault slow;
    slow.kind = QStringLiteral("latency");
    slow.host = QStringLiteral("127.0.0.1");
    slow.path = QStringLiteral(".");
    slow.ms = 1500;
    slow.times = 1;
    sim->AddFault(slow);

    Box("Text2")->setText(Address(kChiffon));
    Press("Command7");
    ASSERT_TRUE(window->Worker().IsRunning());
    // Asked for by other means than the disabled buttons: the list belongs
    // to the worker now, so nothing changes.
    SelectListRow(List(), 0);
    emit window->DeleteRequested();
    emit window->ClearRequested();
    ASSERT_TRUE(WaitFor([&] { return finished == 2; }, 30000));
    EXPECT_EQ(ListTexts(), (QStringList{EntryOf(kDress), EntryOf(kChiffon)}));
    EXPECT_EQ(window->Items().List().Entries(), ListTexts());
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:2"));
}

TEST_F(AddToListTest, WrongAddressIsRefusedBeforeAnythingIsDisabled)
{
    // The message box is modal; answer it from a timer, which also runs
    // inside the box's own event loop.
    QStringList messages;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&messages] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            messages << box->text();
            box->accept();
        }
    });
    answer.start(20);

    ASSERT_TRUE(Add(QStringLiteral("ftp://127.0.0.2/item.htm?id=613194640673")));
    EXPECT_EQ(messages, QStringList{Utf8("输入的商品网址有误，请检查！")});
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(LabelText("Label6"), Utf8("导出过程提示"));
    EXPECT_EQ(LabelText("Label8"), Utf8("宝贝数:"));
    EXPECT_TRUE(Box("Text1")->text().isEmpty());
    EXPECT_TRUE(Control(*window, QStringLiteral("Command7"))->isEnabled());
    // Still waiting for a first add that ran.
    EXPECT_FALSE(Control(*window, QStringLiteral("Command12"))->isEnabled());
    EXPECT_FALSE(Control(*window, QStringLiteral("Command14"))->isEnabled());
}

TEST_F(AddToListTest, ShopCrawlFillsTheListPageByPage)
{
    // Each list page of the shop comes slowly, so its entries can be seen
    // arriving while the crawl still holds the controls.
    MarketSim::Fault slow;
    slow.kind = QStringLiteral("latency");
    slow.path = QStringLiteral("search\\.htm");
    slow.ms = 400;
    sim->AddFault(slow);
    Control<QComboBox>(*window, QStringLiteral("Combo1"))->setCurrentText(Utf8("整个店铺"));
    Box("Text2")->setText(sim->ShopHome(QStringLiteral("2207316548")));
    Press("Command7");
    // The entries of the first page, and the count label caught up with them.
    ASSERT_TRUE(WaitFor(
        [&] { return Rows() >= 10 && LabelText("Label8") == Utf8("宝贝数:") + QString::number(Rows()); },
        30000));
    EXPECT_TRUE(window->Worker().IsRunning());
    EXPECT_LT(Rows(), 25);
    for (const QString &name : RunControls())
        EXPECT_FALSE(Control(*window, name)->isEnabled()) << name.toStdString() << " during the crawl";
    // The list pages so far, beside the label.
    EXPECT_FALSE(Control(*window, QStringLiteral("ProgressBar"))->isHidden());

    ASSERT_TRUE(WaitFor([&] { return finished == 1; }, 60000));
    EXPECT_EQ(Rows(), 25);
    EXPECT_EQ(LabelText("Label6"), Summary(25, 1));
    for (const QString &name : RunControls())
        EXPECT_TRUE(Control(*window, name)->isEnabled()) << name.toStdString() << " after the crawl";
    // Every list page read: the bar ends full.
    auto *bar = Control<QProgressBar>(*window, QStringLiteral("ProgressBar"));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AddToListTest, ShopSearchKeepsItsInputsInHiddenBoxes)
{
    // Logged in already: a shop without list pages opens no login window.
    window->Context().Web().sessionCookie.Set(QString(100, QLatin1Char('c')));
    Control<QComboBox>(*window, QStringLiteral("Combo1"))->setCurrentText(Utf8("店铺分类"));
    ASSERT_TRUE(Add(sim->ShopHome(QStringLiteral("4180553927")) + QStringLiteral("/category-1418055302.htm?search=y")));
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(LabelText("Label6"), Utf8("网址采集完成，成功采集2条记录"));
    EXPECT_EQ(Box("Text26")->text(), QStringLiteral("1418055302"));
    EXPECT_FALSE(Box("Text25")->text().isEmpty());
    for (const char *name : {"Text25", "Text26", "Text27", "Text28", "Text29", "Command16"})
        EXPECT_TRUE(Control(*window, QString::fromLatin1(name))->isHidden()) << name;

    // The hidden search button runs the search again on those boxes.
    const int before = finished;
    Press("Command16");
    ASSERT_TRUE(WaitFor([&] { return finished > before; }, 30000));
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(LabelText("Label6"), Utf8("网址采集完成，成功采集4条记录"));
}

// A collection puts its default upload file into the box only while the box
// is empty or still holds the default it put there before; a path that the
// seller typed or chose stays for the next export.
TEST_F(AddToListTest, TheUploadFileTheSellerChoseStays)
{
    ASSERT_TRUE(Add(Address(kDress)));
    ASSERT_TRUE(Box("Text1")->text().endsWith(QStringLiteral(".csv")));
    // Emptied by the seller: the next collection fills it again.
    Box("Text1")->clear();
    ASSERT_TRUE(Add(Address(kChiffon)));
    EXPECT_TRUE(Box("Text1")->text().startsWith(QDir::toNativeSeparators(appFolder)));

    const QString chosen = QDir(appFolder).filePath(QStringLiteral("mine/seller.csv"));
    Box("Text1")->setText(chosen);
    ASSERT_TRUE(Add(Address(kKnit)));
    EXPECT_EQ(Box("Text1")->text(), chosen);
    EXPECT_EQ(Rows(), 3);
}


// "导出网址" to a name without ".txt" writes the list with ".txt" added.
TEST_F(AddToListTest, ExportingTheListToANameWithoutTxtAddsIt)
{
    ASSERT_TRUE(Add(Address(kDress)));
    const QString typed = QDir(appFolder).filePath(QStringLiteral("my list"));
    DialogAnswers answers(typed);
    Press("Command3");
    EXPECT_EQ(answers.messages, QStringList{Utf8("导出1条网址完成")});
    EXPECT_TRUE(QFile::exists(typed + QStringLiteral(".txt")));
    EXPECT_FALSE(QFile::exists(typed));
}

// "导入网址" skips the items already listed or met earlier in the file and
// says in the progress label what it did.
TEST_F(AddToListTest, ImportSkipsWhatIsListedAndSumsUp)
{
    ASSERT_TRUE(Add(Address(kDress)));
    const QString file = QDir(appFolder).filePath(QStringLiteral("in.txt"));
    QFile list(file);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write((Address(kDress) + QStringLiteral("\r\n") + Address(kChiffon) + QStringLiteral("\r\nnot an address\r\n")
                + Address(kChiffon) + QStringLiteral("\r\n"))
                   .toLatin1());
    list.close();
    DialogAnswers answers(file);
    const int before = finished;
    Press("Command2");
    ASSERT_TRUE(WaitFor([&] { return finished > before; }, 30000));
    EXPECT_EQ(ListTexts(), (QStringList{EntryOf(kDress), EntryOf(kChiffon)}));
    EXPECT_EQ(LabelText("Label6"), Utf8("导入1条网址，跳过重复2条，无法使用1条"));
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join(QLatin1Char('|')).toStdString();
}

// An address that names no item is refused with a message; nothing is added.
TEST_F(AddToListTest, AnAddressWithoutAnItemIsRefused)
{
    DialogAnswers answers;
    ASSERT_TRUE(Add(sim->Host(2) + QStringLiteral("/item.htm?id=0")));
    EXPECT_EQ(answers.messages, QStringList{Utf8("网址中没有商品ID，请输入商品网址")});
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(Control(*window, QStringLiteral("Command7"))->isEnabled());
    EXPECT_TRUE(Box("Text2")->isEnabled());
}
