#include "ItemListView.h"
#include "NamedControl.h"
#include "gui/AppController.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "TestFiles.h"
#include "app/StartupSequence.h"
#include "browser/EventWait.h"
#include "collect/ItemList.h"
#include "core/Gbk.h"
#include "export/ExportRun.h"
#include "export/UnfinishedExport.h"
#include "gui/MainWindow.h"
#include "gui/WindowObserver.h"
#include "web/WebClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace velmora;

namespace {

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// A dress with a full description, and a pillow case whose description
// ("见图") is too short for a row, so it goes to the failure file.
const char *const kDress = "613194640673";
const char *const kDressTitle = "芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙";
const char *const kPillow = "701356284503";

// A message box seen while the test waited: its text, and whether the export
// button was usable when it showed.
struct SeenMessage
{
    QString text;
    bool exportEnabled = false;
    int barValue = -1; // of the progress bar's maximum, in thousandths
};

// What the export run holds still while it works: every button, the
// options the user sees, the layout and the price and stock boxes.
QStringList ExportRunControls()
{
    QStringList names;
    for (int n : {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 17})
        names << QStringLiteral("Command%1").arg(n);
    for (int n : {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13})
        names << QStringLiteral("Check%1").arg(n);
    for (int n : {1, 2, 3})
        names << QStringLiteral("Option%1").arg(n);
    for (int n : {13, 14, 15})
        names << QStringLiteral("Text%1").arg(n);
    return names;
}

} // namespace

// One marketsim for the suite; every test gets a fresh window and controller
// whose program values went through the start-up sequence against it.
class ExportControlsTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        ASSERT_TRUE(output.isValid());
        sim->ClearFaults();
        appFolder = sim->MakeAppFolder(2000, 4000);
        window = std::make_unique<MainWindow>(appFolder);
        controller = std::make_unique<AppController>(*window);
        QObject::connect(controller.get(), &AppController::AddFinished, [this] { ++finished; });
        {
            WebClient web(window->Context().Web());
            FakePrompts startupPrompts;
            RunStartupSequence(window->Context(), web, startupPrompts, nullptr);
        }
        // Message boxes are modal; a timer, which also runs inside the box's
        // own event loop, notes and closes each one.
        QObject::connect(&answer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                auto *bar = Control<QProgressBar>(*window, QStringLiteral("ProgressBar"));
                messages.push_back({box->text(), Control(*window, QStringLiteral("Command12"))->isEnabled(),
                                    bar->maximum() > 0 ? bar->value() * 1000 / bar->maximum() : -1});
                box->accept();
            }
        });
        answer.start(20);
    }

    void TearDown() override
    {
        answer.stop();
        if (window)
            WaitFor([this] { return !window->Worker().IsRunning(); }, 30000);
        controller.reset();
        window.reset();
    }

    QLineEdit *Box(const char *name) const { return Control<QLineEdit>(*window, QString::fromLatin1(name)); }
    QListView *List() const { return ItemListView(*window); }
    QString Label6() const { return Control<QLabel>(*window, QStringLiteral("Label6"))->text(); }

    bool Add(const char *itemNumber)
    {
        const int before = finished;
        Box("Text2")->setText(sim->Host(2) + QStringLiteral("/item.htm?id=") + QString::fromLatin1(itemNumber));
        Control<QPushButton>(*window, QStringLiteral("Command7"))->click();
        return WaitFor([&] { return finished > before; }, 30000);
    }

    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const SeenMessage &message : messages)
            texts << message.text;
        return texts;
    }

    // Types into the box as the keyboard would, which marks it as edited.
    static void Type(QLineEdit *box, const QString &text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(box, &press);
        }
    }

    QTemporaryDir output;
    QString appFolder;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppController> controller;
    QTimer answer;
    QList<SeenMessage> messages;
    int finished = 0;
};

TEST_F(ExportControlsTest, ExportButtonRunsTheExportAndReleasesTheControlsAtTheEnd)
{
    ASSERT_TRUE(Add(kDress));
    ASSERT_TRUE(Add(kPillow));
    ASSERT_EQ(ListRows(List()), 2);
    ASSERT_TRUE(messages.isEmpty()) << MessageTexts().join(QLatin1Char('|')).toStdString();
    List()->clearSelection();
    // As if the own-shop query had allowed it: the run takes it away and
    // leaves it to that query to give it back.
    Control(*window, QStringLiteral("Command13"))->setEnabled(true);
    const QString uploadPath = output.filePath(QStringLiteral("upload.csv"));
    Box("Text1")->setText(uploadPath);

    // Pictures arrive slowly, so the window can be seen mid-run.
    MarketSim::Fault slow;
    slow.kind = QStringLiteral("latency");
    slow.path = QStringLiteral("^/img/");
    slow.ms = 150;
    sim->AddFault(slow);

    Control<QPushButton>(*window, QStringLiteral("Command12"))->click();
    const QString firstItem = ExportRun::ItemProgressText(2, 0);
    ASSERT_TRUE(WaitFor([&] { return Label6().startsWith(firstItem); }, 30000)) << Label6().toStdString();
    ASSERT_TRUE(window->Worker().IsRunning());
    for (const QString &name : ExportRunControls())
        EXPECT_FALSE(Control(*window, name)->isEnabled()) << name.toStdString() << " during the run";
    // How far the run has got shows beside the label: the first of two items.
    EXPECT_FALSE(Control(*window, QStringLiteral("ProgressBar"))->isHidden());
    EXPECT_EQ(Control<QProgressBar>(*window, QStringLiteral("ProgressBar"))->value(), 0);
    EXPECT_TRUE(List()->isEnabled());

    ASSERT_TRUE(WaitFor([&] { return !window->Worker().IsRunning() && !messages.isEmpty(); }, 60000));
    HandlePostedEvents();
    const QString closingText = Utf8("下载完成,共下载2个，成功下载1个，下载失败1个");
    EXPECT_EQ(Label6(), closingText);
    EXPECT_EQ(MessageTexts(), QStringList{ExportRun::kSomeFailed});
    EXPECT_EQ(ExportRun::kSomeFailed,
              Utf8("有部分商品没有下载成功，请到：未下载成功的商品网址.txt查看，可用‘导入网址’重新导入"));
    // The closing message comes after the controls were given back.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().exportEnabled);
    // And the bar was full by then.
    EXPECT_EQ(messages.first().barValue, 1000);
    for (const QString &name : ExportRunControls()) {
        const bool expected = name != QLatin1String("Command13");
        EXPECT_EQ(Control(*window, name)->isEnabled(), expected) << name.toStdString() << " after the run";
    }
    for (int row = 0; row < ListRows(List()); ++row)
        EXPECT_TRUE(ListRowSelected(List(), row)) << "entry " << row;
    // The run came to its end: the bar stays full until the next action.
    auto *bar = Control<QProgressBar>(*window, QStringLiteral("ProgressBar"));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(Add(kDress));
    EXPECT_TRUE(bar->isHidden());

    // What the run wrote: a UTF-16LE upload file with the dress's row, and
    // the pillow case's address in the failure file.
    QFile upload(uploadPath);
    ASSERT_TRUE(upload.open(QIODevice::ReadOnly));
    const QByteArray bytes = upload.readAll();
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    const QString uploadText = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                                  (bytes.size() - 2) / 2);
    EXPECT_TRUE(uploadText.contains(Utf8(kDressTitle)));
    EXPECT_FALSE(uploadText.contains(QString::fromLatin1(kPillow)));

    QFile failures(output.filePath(QStringLiteral("upload/") + ExportRun::kFailureFileName));
    ASSERT_TRUE(failures.open(QIODevice::ReadOnly));
    const QByteArray failed = failures.readAll();
    EXPECT_TRUE(failed.endsWith("/item.htm?id=701356284503\r\n")) << failed.toStdString();
    EXPECT_EQ(failed.count('\n'), 1);
}

TEST_F(ExportControlsTest, ARunWithoutFailuresSaysDone)
{
    ASSERT_TRUE(Add(kDress));
    Box("Text1")->setText(output.filePath(QStringLiteral("dress.csv")));
    Control<QPushButton>(*window, QStringLiteral("Command12"))->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Worker().IsRunning() && !messages.isEmpty(); }, 60000));
    HandlePostedEvents();
    EXPECT_EQ(MessageTexts(), QStringList{Utf8("下载完成。")});
    EXPECT_EQ(Label6(), Utf8("下载完成,共下载1个，成功下载1个，下载失败0个"));
    EXPECT_TRUE(Control(*window, QStringLiteral("Command12"))->isEnabled());
    EXPECT_TRUE(ListRowSelected(List(), 0));
    QFile failures(output.filePath(QStringLiteral("dress/") + ExportRun::kFailureFileName));
    ASSERT_TRUE(failures.exists());
    EXPECT_EQ(failures.size(), 0);
}

TEST_F(ExportControlsTest, EditedBoxesAreCheckedWhenTheUserLeavesThem)
{
    struct Row
    {
        const char *box;
        const char *typed;
        const char *message; // empty: accepted
    };
    const Row rows[] = {
        {"Text1", "/tmp/upload.txt", "文件名要‘.csv’为扩展名"},
        {"Text1", "upload.CSV", "文件名要‘.csv’为扩展名"}, // the check is case-sensitive
        {"Text1", "upload.csv.bak", "文件名要‘.csv’为扩展名"},
        {"Text1", "/tmp/upload.csv", ""},
        {"Text13", "120", ""},
        {"Text13", "0", "请输入1至1000000之间的数字"},
        {"Text13", "abc", "请输入1至100之间的数字"},
        {"Text14", "2", ""},
        {"Text14", "9", "请输入1至5之间的数字"},
        {"Text15", "50", ""},
        {"Text15", "many", "请输入数字"},
    };
    window->show();
    // Focus changes reach only the active window. The offscreen platform
    // does not hand activation back when a message box closes, as a desktop
    // would, so the window is activated again for every case.
    const auto activate = [this] {
        window->activateWindow();
        return WaitFor([this] { return window->isActiveWindow(); }, 5000);
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.box) + " " + row.typed);
        QLineEdit *box = Box(row.box);
        const bool refused = *row.message != 0;
        ASSERT_TRUE(activate());
        messages.clear();
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        box->clear();
        Type(box, QString::fromUtf8(row.typed));
        ASSERT_EQ(box->text(), QString::fromUtf8(row.typed));
        // Leaving the box ends the editing.
        Box("Text2")->setFocus();
        if (refused) {
            ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }, 5000));
        }
        HandlePostedEvents();
        if (refused) {
            EXPECT_EQ(MessageTexts(), QStringList{Utf8(row.message)});
            // The window's focus is back in the box, where it will be
            // once the window is active again.
            ASSERT_NE(window->focusWidget(), nullptr);
            EXPECT_EQ(window->focusWidget(), box) << window->focusWidget()->objectName().toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty()) << MessageTexts().join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(Box("Text2")->hasFocus());
        }
        EXPECT_EQ(box->text(), QString::fromUtf8(row.typed));
    }

    QLineEdit *box = Box("Text1");
    // Set by the program rather than typed, a name is not checked here (the
    // export run checks it when it starts).
    ASSERT_TRUE(activate());
    messages.clear();
    box->setFocus();
    box->setText(QStringLiteral("upload.txt"));
    Box("Text2")->setFocus();
    HandlePostedEvents();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ExportControlsTest, ExportRefusesANameWithoutCsvAndStaysUsable)
{
    ASSERT_TRUE(Add(kDress));
    Box("Text1")->setText(output.filePath(QStringLiteral("upload.CSV")));
    Control<QPushButton>(*window, QStringLiteral("Command12"))->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Worker().IsRunning() && !messages.isEmpty(); }, 60000));
    HandlePostedEvents();
    EXPECT_EQ(MessageTexts(), QStringList{Utf8("文件名要‘.csv’为扩展名")});
    EXPECT_TRUE(Control(*window, QStringLiteral("Command12"))->isEnabled());
    EXPECT_TRUE(Control(*window, QStringLiteral("Command14"))->isEnabled());
    EXPECT_FALSE(QFile::exists(output.filePath(QStringLiteral("upload.CSV"))));
}

// A replacement or watermark file that is there but is no file to read: the
// window names it, and the export does not start with the design values in
// its place. The window stays usable for the next try.
TEST_F(ExportControlsTest, ExportNamesARefusedSettingsFileAndDoesNotStart)
{
    ASSERT_TRUE(Add(kDress));
    messages.clear();
    const QString csv = output.filePath(QStringLiteral("refused.csv"));
    Box("Text1")->setText(csv);
    const QString settings = QDir(appFolder).filePath(QStringLiteral("setsy.txt"));
    const QString replacements = QDir(appFolder).filePath(QStringLiteral("re.txt"));
    const QString picture = output.filePath(QStringLiteral("logo.jpg"));
    const QString prices = QDir(appFolder).filePath(QStringLiteral("price.txt"));
    const QString notRegular = Utf8("’不是普通文件（可能是管道、设备或文件夹），没有读取，导出没有开始");
    const struct
    {
        const char *name;
        const char *check; // the option that reads the file
        std::function<void()> plant;
        QString said;
    } cases[] = {
        {"setsy.txt a FIFO", "Check4", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(settings).constData(), 0600), 0); },
         Utf8("文件‘") + settings + notRegular},
        {"re.txt a link to /dev/zero", "Check5",
         [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), replacements)); }, Utf8("文件‘") + replacements + notRegular},
        {"setsy.txt of 100 KB", "Check4",
         [&] { ASSERT_TRUE(WriteBytes(settings, QByteArray(100 * 1024, 'x') + "\r\n")); },
         Utf8("文件‘") + settings + Utf8("’大于这类文件最多的65536字节，没有读取，导出没有开始")},
        {"the watermark picture a FIFO", "Check4",
         [&] {
             ASSERT_EQ(mkfifo(QFile::encodeName(picture).constData(), 0600), 0);
             QStringEncoder gbk("GBK");
             ASSERT_TRUE(WriteBytes(settings, gbk.encode(Utf8("图片水印#x#16#30#255#0#0#50#50#") + picture + Utf8("\r\n"))));
         },
         Utf8("文件‘") + picture + notRegular},
        {"no price.txt", "Check13", [] {}, Utf8("文件‘") + prices + Utf8("’不存在，导出没有开始")},
        {"price.txt with overlapping bands", "Check13",
         [&] { ASSERT_TRUE(WriteBytes(prices, TextToGbk(Utf8("# 价格规则\r\n0,50,150,5,.9\r\n40,,100,0,int\r\n")))); },
         Utf8("价格规则第3行有误：价格区间与前面的行重叠，导出没有开始")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        auto *option = Control<QCheckBox>(*window, QString::fromLatin1(c.check));
        option->setChecked(true);
        Control<QPushButton>(*window, QStringLiteral("Command12"))->click();
        ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }, 10000));
        HandlePostedEvents();
        EXPECT_EQ(MessageTexts(), QStringList{c.said});
        EXPECT_FALSE(window->Worker().IsRunning());
        EXPECT_FALSE(QFile::exists(csv));
        EXPECT_FALSE(UnfinishedExportOptions(appFolder));
        EXPECT_TRUE(Control(*window, QStringLiteral("Command12"))->isEnabled());
        option->setChecked(false);
        for (const QString &path : {settings, replacements, picture, prices})
            QFile::remove(path);
        messages.clear();
    }
}

// "使用价格规则" prices the dress's price column and every SKU by the bands
// of price.txt: 168.00 at 50 % plus 0.3 is 84.3, ending .99.
TEST_F(ExportControlsTest, PriceRulesReachThePriceColumnAndTheSkus)
{
    ASSERT_TRUE(Add(kDress));
    messages.clear();
    ASSERT_TRUE(WriteBytes(QDir(appFolder).filePath(QStringLiteral("price.txt")),
                           TextToGbk(Utf8("# 价格规则\r\n0,160,100,0,int\r\n160,,50,0.3,.99\r\n"))));
    Control<QCheckBox>(*window, QStringLiteral("Check13"))->setChecked(true);
    const QString path = output.filePath(QStringLiteral("priced.csv"));
    Box("Text1")->setText(path);
    Control<QPushButton>(*window, QStringLiteral("Command12"))->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Worker().IsRunning() && !messages.isEmpty(); }, 60000));
    EXPECT_EQ(MessageTexts(), QStringList{Utf8("下载完成。")});
    const QByteArray bytes = ReadBytes(path);
    ASSERT_GT(bytes.size(), 2);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto row = std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) { return line.contains(Utf8(kDressTitle)); });
    ASSERT_NE(row, lines.cend());
    const QStringList cells = row->split(QLatin1Char('\t'));
    ASSERT_GT(cells.size(), 30);
    EXPECT_EQ(cells.at(7), QStringLiteral("84.99"));
    EXPECT_EQ(cells.at(30).count(QStringLiteral("84.99:")), 6) << cells.at(30).toStdString();
    EXPECT_FALSE(cells.at(30).contains(QStringLiteral("168"))) << cells.at(30).toStdString();
}

TEST_F(ExportControlsTest, OwnShopQueryAndChoiceGoIntoTheUploadFile)
{
    int queried = 0;
    QObject::connect(controller.get(), &AppController::OwnShopQueryFinished, [&queried] { ++queried; });
    EXPECT_FALSE(Control(*window, QStringLiteral("Command13"))->isEnabled());
    // The mall shop is in 福建泉州; the dress exported below comes from 浙江杭州.
    Box("Text8")->setText(sim->ShopHome(QStringLiteral("1773069425")));
    Control<QPushButton>(*window, QStringLiteral("Command6"))->click();
    ASSERT_TRUE(WaitFor([&] { return queried == 1; }, 30000));
    auto *categories = Control<QListWidget>(*window, QStringLiteral("List2"));
    auto *ids = Control<QListWidget>(*window, QStringLiteral("List3"));
    ASSERT_EQ(categories->count(), 4);
    ASSERT_EQ(ids->count(), 4);
    EXPECT_EQ(categories->item(0)->text(), Utf8("A=跑步鞋"));
    EXPECT_EQ(ids->item(2)->text(), QStringLiteral("1385520103"));
    EXPECT_EQ(Box("Text12")->text(), Utf8("福建/泉州"));
    EXPECT_TRUE(Control(*window, QStringLiteral("Command6"))->isEnabled());
    EXPECT_TRUE(Control(*window, QStringLiteral("Command13"))->isEnabled());

    // Nothing chosen: "," and an empty box; then the first and third entries.
    Control<QPushButton>(*window, QStringLiteral("Command13"))->click();
    EXPECT_EQ(Box("Text11")->text(), QStringLiteral(","));
    EXPECT_EQ(Box("Text10")->text(), QString());
    categories->item(0)->setSelected(true);
    categories->item(2)->setSelected(true);
    Control<QPushButton>(*window, QStringLiteral("Command13"))->click();
    EXPECT_EQ(Box("Text10")->text(), Utf8("A=跑步鞋,C=帆布鞋,"));
    EXPECT_EQ(Box("Text11")->text(), QStringLiteral(",1385520101,1385520103,"));

    ASSERT_TRUE(Add(kDress));
    Box("Text9")->setText(QStringLiteral("20771830"));
    const QString uploadPath = output.filePath(QStringLiteral("own.csv"));
    Box("Text1")->setText(uploadPath);
    Control<QPushButton>(*window, QStringLiteral("Command12"))->click();
    ASSERT_TRUE(WaitFor([&] { return !window->Worker().IsRunning() && !messages.isEmpty(); }, 60000));
    // The run gives the own-shop button back, since a query allowed it.
    HandlePostedEvents();
    EXPECT_TRUE(Control(*window, QStringLiteral("Command13"))->isEnabled());

    QFile upload(uploadPath);
    ASSERT_TRUE(upload.open(QIODevice::ReadOnly));
    const QByteArray bytes = upload.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    // The column names, then the dress's row somewhere after them.
    const QStringList nameLines = lines.filter(QRegularExpression(QStringLiteral("^title\t")));
    const QStringList rowLines = lines.filter(Utf8(kDressTitle));
    ASSERT_EQ(nameLines.size(), 1) << text.toStdString();
    ASSERT_EQ(rowLines.size(), 1) << text.toStdString();
    const QStringList names = nameLines.first().split(QLatin1Char('\t'));
    const QStringList row = rowLines.first().split(QLatin1Char('\t'));
    const auto column = [&](const char *name) { return row.value(names.indexOf(QString::fromLatin1(name))); };
    EXPECT_EQ(column("seller_cids"), QStringLiteral("\",1385520101,1385520103,\""));
    EXPECT_EQ(column("location_state"), Utf8("福建"));
    EXPECT_EQ(column("location_city"), Utf8("泉州"));
    EXPECT_EQ(column("postage_id"), QStringLiteral("20771830"));
}

// While the own-shop query runs, the other actions' buttons are disabled as
// during any action, and come back as they were when it ends.
TEST_F(ExportControlsTest, OwnShopQueryHoldsTheOtherActionsButtons)
{
    ASSERT_TRUE(Add(kDress));
    int queried = 0;
    QObject::connect(controller.get(), &AppController::OwnShopQueryFinished, [&queried] { ++queried; });
    const QStringList held = {QStringLiteral("Command2"),  QStringLiteral("Command3"),  QStringLiteral("Command7"),
                              QStringLiteral("Command9"),  QStringLiteral("Command11"), QStringLiteral("Command12"),
                              QStringLiteral("Command14"), QStringLiteral("Command15"), QStringLiteral("Text2")};
    for (const QString &name : held)
        ASSERT_TRUE(Control(*window, name)->isEnabled()) << name.toStdString();
    Box("Text8")->setText(sim->ShopHome(QStringLiteral("1773069425")));
    Control<QPushButton>(*window, QStringLiteral("Command6"))->click();
    ASSERT_TRUE(window->Worker().IsRunning());
    for (const QString &name : held)
        EXPECT_FALSE(Control(*window, name)->isEnabled()) << name.toStdString() << " during the query";
    ASSERT_TRUE(WaitFor([&] { return queried == 1; }, 30000));
    for (const QString &name : held)
        EXPECT_TRUE(Control(*window, name)->isEnabled()) << name.toStdString() << " after the query";
    EXPECT_EQ(Control<QListWidget>(*window, QStringLiteral("List2"))->count(), 4);

    // An item's address gives no category: said at once, everything back.
    Box("Text8")->setText(sim->Host(2) + QStringLiteral("/item.htm?id=") + QString::fromLatin1(kDress));
    Control<QPushButton>(*window, QStringLiteral("Command6"))->click();
    ASSERT_TRUE(WaitFor([&] { return queried == 2; }, 30000));
    EXPECT_EQ(MessageTexts(), QStringList{Utf8("没有找到店铺类目，请检查店铺首页网址")});
    EXPECT_EQ(Control<QListWidget>(*window, QStringLiteral("List2"))->count(), 0);
    for (const QString &name : held + QStringList{QStringLiteral("Command6")})
        EXPECT_TRUE(Control(*window, name)->isEnabled()) << name.toStdString() << " after the refusal";
}

// A query that found no category leaves "商品导入到选择的类目" as it was: off
// before any query found some, so that no button looks usable for nothing.
TEST_F(ExportControlsTest, AQueryWithoutCategoriesLeavesTheChoiceOff)
{
    int queried = 0;
    QObject::connect(controller.get(), &AppController::OwnShopQueryFinished, [&queried] { ++queried; });
    Box("Text8")->setText(sim->Host(2) + QStringLiteral("/item.htm?id=") + QString::fromLatin1(kDress));
    Control<QPushButton>(*window, QStringLiteral("Command6"))->click();
    ASSERT_TRUE(WaitFor([&] { return queried == 1; }, 30000));
    HandlePostedEvents();
    EXPECT_TRUE(Control(*window, QStringLiteral("Command6"))->isEnabled());
    EXPECT_FALSE(Control(*window, QStringLiteral("Command13"))->isEnabled());
}

TEST_F(ExportControlsTest, LayoutOptionsChooseTheUploadFile)
{
    ASSERT_TRUE(Add(kDress));
    // Each option's file starts with its own header.
    const struct {
        const char *option;
        const char *name;
        const char *headerStart;
    } cases[] = {
        {"Option1", "v4.csv", "宝贝名称\t宝贝类目\t"},
        {"Option3", "v5.csv", "version 1.00"},
        {"Option2", "auction.csv", "id\t商品名称\t出售方式\t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        messages.clear();
        Control<QRadioButton>(*window, QString::fromLatin1(c.option))->setChecked(true);
        const QString path = output.filePath(QString::fromLatin1(c.name));
        Box("Text1")->setText(path);
        Control<QPushButton>(*window, QStringLiteral("Command12"))->click();
        ASSERT_TRUE(WaitFor([&] { return !window->Worker().IsRunning() && !messages.isEmpty(); }, 60000));
        QFile upload(path);
        ASSERT_TRUE(upload.open(QIODevice::ReadOnly));
        const QByteArray bytes = upload.readAll();
        ASSERT_GT(bytes.size(), 2);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        EXPECT_TRUE(text.startsWith(Utf8(c.headerStart))) << text.left(40).toStdString();
        EXPECT_TRUE(text.contains(Utf8(kDressTitle)));
    }
}
