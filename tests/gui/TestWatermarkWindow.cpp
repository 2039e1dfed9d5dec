/*
 * Tests the picture watermark window: its controls and default values, checks while the user
 * types, the text and picture modes, the colour dialog, choosing a watermark picture, test
 * stamping and restoring the preview, and saving and loading the "#"-separated settings file
 * setsy.txt in the given folder. Dialogs are answered by ColourPrompts, a FakePrompts that also
 * answers the colour chooser. Later tests reach the window through the main window and controller,
 * which read the open window's unsaved settings and otherwise the file. The last test runs two
 * real exports against a simulated market, one without and one with the watermark, and compares
 * every file they write.
 */
#include "NamedControl.h"
#include "gui/WatermarkWindow.h"

#include "FakePrompts.h"
#include "MarketSim.h"
#include "RunReportFiles.h"
#include "app/StartupSequence.h"
#include "browser/EventWait.h"
#include "core/Gbk.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"
#include "picture/WatermarkStamp.h"
#include "web/WebClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QString L(const char *text)
{
    // Test strings are UTF-8 source text; this turns them into QString.
    return QString::fromUtf8(text);
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A missing file yields a marker rather than empty bytes, so it can never match an expected
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QImage Filled(int width, int height, QRgb colour)
{
    // RGB32 has no alpha channel, so these pictures are fully opaque.
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Answers the colour dialog as told; false is a cancel.
class ColourPrompts : public FakePrompts
{
public:
    // Records the colour the dialog was opened with. When choose is false it returns false and
    // leaves rgb unchanged, as a cancel does; otherwise it writes chosen into rgb.
    bool ChooseColor(unsigned &rgb) override
    {
        offered << rgb;
        if (!choose)
            return false;
        rgb = chosen;
        return true;
    }
    bool choose = true;
    unsigned chosen = 0;
    QList<unsigned> offered;
};

class WatermarkWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString File(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // The type defaults to QLineEdit, so most lookups need only the object name.
    template <typename T = QLineEdit>
    static T *Find(const QWidget &window, const char *name)
    {
        return window.findChild<T *>(QString::fromLatin1(name));
    }
    static void Type(QLineEdit *box, const QString &text)
    {
        // The box is emptied without key events, then given focus so that QTest's key clicks reach
        // it as typed characters, each checked as it arrives.
        box->clear();
        box->setFocus();
        QTest::keyClicks(box, text);
    }

    QTemporaryDir dir;
    ColourPrompts prompts;
};

void Click(QWidget *widget)
{
    // Press and release are sent at the widget's centre, so widgets with no click() method, such
    // as a label, get a real mouse click.
    const QPointF at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST_F(WatermarkWindowTest, HasTheFormsControlsWithTheirDesignValues)
{
    WatermarkWindow window(dir.path(), prompts);
    EXPECT_EQ(window.objectName(), L("Form1"));
    EXPECT_EQ(window.windowTitle(), L("图片水印设置"));
    EXPECT_EQ(window.size(), QSize(691, 693));
    EXPECT_EQ(Find<QGroupBox>(window, "Frame1")->title(), L("文字水印设置"));

    const struct {
        const char *box;
        const char *text;
        bool enabled;
    } boxes[] = {
        {"Text1", "Orvanta", true}, {"Text2", "16", true}, {"Text3", "30", true},  {"Text6", "50", true},
        {"Text7", "50", true},      {"Text8", "", false},  {"Text4(0)", "255", true}, {"Text4(1)", "0", true},
        {"Text4(2)", "0", true},
    };
    for (const auto &b : boxes) {
        ASSERT_NE(Find(window, b.box), nullptr) << b.box;
        EXPECT_EQ(Find(window, b.box)->text(), L(b.text)) << b.box;
        EXPECT_EQ(Find(window, b.box)->isEnabled(), b.enabled) << b.box;
    }
    EXPECT_TRUE(Find<QRadioButton>(window, "Option1")->isChecked());
    EXPECT_EQ(Find<QRadioButton>(window, "Option2")->text(), L("图片水印"));
    const struct {
        const char *name;
        const char *caption;
        bool enabled;
    } buttons[] = {{"Command1", "测试水印", true}, {"Command2", "主图复原", true}, {"Command3", "保存设置", true},
                   {"Command4", "取色", true},     {"Command5", "取水印图", false}};
    for (const auto &b : buttons) {
        ASSERT_NE(Find<QPushButton>(window, b.name), nullptr) << b.name;
        EXPECT_EQ(Find<QPushButton>(window, b.name)->text(), L(b.caption));
        EXPECT_EQ(Find<QPushButton>(window, b.name)->isEnabled(), b.enabled) << b.name;
    }
    QStringList labels;
    for (const QLabel *label : window.findChildren<QLabel *>())
        labels << label->text();
    for (const char *text : {"水印文字", "字号：", "数值：12-72", "透明度：", "数值:0-100", "位置：", "左边距", "上边距",
                             "水印图片"})
        EXPECT_TRUE(labels.contains(L(text))) << text;
    EXPECT_EQ(labels.count(L("%")), 2);
    // With no sample file in the folder, the preview shows the built-in sample picture.
    EXPECT_EQ(window.Preview(), BuiltInSamplePicture());
    EXPECT_EQ(Find<QLabel>(window, "Picture1")->size(), QSize(400, 400));
    EXPECT_EQ(window.WatermarkPicture(), BuiltInWatermarkPicture());
}

TEST_F(WatermarkWindowTest, ChecksWhileTyping)
{
    WatermarkWindow window(dir.path(), prompts);
    window.show();

    // Typing goes on undisturbed: "3" on the way to "36" only marks the box,
    // and no keystroke is lost.
    QLineEdit *size = Find(window, "Text2");
    size->clear();
    size->setFocus();
    // "3" is below the font size range 12–72 on the way to "36": the box is marked and given a
    // tooltip, but nothing is said and the key is not rejected.
    QTest::keyClicks(size, L("3"));
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_FALSE(size->styleSheet().isEmpty());
    EXPECT_EQ(size->toolTip(), L("请输入12至72之间的数字"));
    QTest::keyClicks(size, L("6"));
    EXPECT_EQ(size->text(), L("36"));
    EXPECT_TRUE(size->styleSheet().isEmpty());
    QTest::keyClick(size, Qt::Key_Return);
    EXPECT_TRUE(prompts.messages.isEmpty());

    // These three boxes accept 1 to 100. A wrong value is said only when Return ends the edit, and
    // the second Return must not say it again.
    for (const char *name : {"Text3", "Text6", "Text7"}) {
        prompts.messages.clear();
        Type(Find(window, name), L("100"));
        QTest::keyClick(Find(window, name), Qt::Key_Return);
        EXPECT_TRUE(prompts.messages.isEmpty()) << name;
        // A wrong number is said when the user is done with the box, once.
        Type(Find(window, name), L("0"));
        EXPECT_TRUE(prompts.messages.isEmpty()) << name;
        QTest::keyClick(Find(window, name), Qt::Key_Return);
        QTest::keyClick(Find(window, name), Qt::Key_Return);
        EXPECT_EQ(prompts.messages, QStringList{L("请输入1至100之间的数字")}) << name;
        // The refused text stays for the user to mend.
        EXPECT_EQ(Find(window, name)->text(), L("0")) << name;
    }

    prompts.messages.clear();
    // "#" separates the fields of setsy.txt, so it is dropped whether typed or pasted.
    Type(Find(window, "Text1"), L("ab#cd"));
    EXPECT_EQ(Find(window, "Text1")->text(), L("abcd"));
    QLineEdit *text = Find(window, "Text1");
    text->clear();
    QApplication::clipboard()->setText(L("x#y#z"));
    text->paste();
    EXPECT_EQ(text->text(), L("xyz"));
    EXPECT_TRUE(prompts.messages.isEmpty());

    // Twenty-one characters exceed the limit of 20: one message, the box is emptied, and the
    // current settings hold no text.
    Type(text, L("123456789012345678901"));
    EXPECT_EQ(prompts.messages, QStringList{L("水印文字请在20个以内")});
    EXPECT_EQ(text->text(), QString());
    EXPECT_EQ(window.CurrentWatermark().settings.text, QString());
}

// "保存设置" says what is still wrong, then saves as it stands: the checks
// never keep a setting from being saved.
TEST_F(WatermarkWindowTest, SaveSaysWhatIsWrongAndSavesAnyway)
{
    WatermarkWindow window(dir.path(), prompts);
    window.show();
    Type(Find(window, "Text2"), L("9"));
    Type(Find(window, "Text6"), L("120"));
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(window.Save());
    // Both faults are said, in the order of the boxes, before the confirmation; the file is
    // written anyway.
    EXPECT_EQ(prompts.messages,
              (QStringList{L("请输入12至72之间的数字"), L("请输入1至100之间的数字"), L("保存完成")}));
    // The fields are mode word, text, font size, Text3, the three colour values, left margin, top
    // margin and picture path, each ended by "#", with a CRLF line end; the empty path still gets
    // its "#".
    EXPECT_EQ(ReadAll(File("setsy.txt")), TextToGbk(L("文字水印#Orvanta#9#30#255#0#0#120#50#\r\n")));
}

TEST_F(WatermarkWindowTest, ModesSwitchTheirControls)
{
    WatermarkWindow window(dir.path(), prompts);
    // Picture mode disables the text, size and colour controls and enables the path box and the
    // picture button; clicking back restores them.
    Find<QRadioButton>(window, "Option2")->click();
    for (const char *name : {"Text1", "Text2", "Command4"})
        EXPECT_FALSE(window.findChild<QWidget *>(QString::fromLatin1(name))->isEnabled()) << name;
    for (const char *name : {"Text8", "Command5"})
        EXPECT_TRUE(window.findChild<QWidget *>(QString::fromLatin1(name))->isEnabled()) << name;
    EXPECT_EQ(window.CurrentWatermark().settings.mode, WatermarkMode::Picture);
    Find<QRadioButton>(window, "Option1")->click();
    EXPECT_TRUE(Find(window, "Text1")->isEnabled());
    EXPECT_FALSE(Find(window, "Text8")->isEnabled());
    EXPECT_EQ(window.CurrentWatermark().settings.mode, WatermarkMode::Text);
}

TEST_F(WatermarkWindowTest, ColourDialog)
{
    WatermarkWindow window(dir.path(), prompts);
    // The chosen 0x1020FF is split into red 0x10 = 16, green 0x20 = 32 and blue 0xFF = 255. The
    // dialog was offered 0xFF0000, packed the same way from the boxes' 255, 0, 0.
    prompts.chosen = 0x1020FF;
    Find<QPushButton>(window, "Command4")->click();
    EXPECT_EQ(prompts.offered, QList<unsigned>{0xFF0000u});
    EXPECT_EQ(window.CurrentWatermark().settings.colour, (std::array<QString, 3>{L("16"), L("32"), L("255")}));

    // Cancelled: everything stays, and the dialog starts from the colour.
    prompts.choose = false;
    Find<QPushButton>(window, "Command4")->click();
    // A cancelled dialog leaves the boxes alone, and the colour it was offered is the one chosen
    // before, 0x1020FF.
    EXPECT_EQ(prompts.offered.last(), 0x1020FFu);
    EXPECT_EQ(Find(window, "Text4(0)")->text(), L("16"));
}

TEST_F(WatermarkWindowTest, WatermarkPictureFromTheFileDialog)
{
    // The upper-case extension still counts as a picture name.
    ASSERT_TRUE(Filled(30, 12, qRgb(0, 0, 255)).save(File("logo.BMP"), "BMP"));
    ASSERT_TRUE(WriteRaw(File("broken.jpg"), QByteArray("<html>no</html>")));
    WatermarkWindow window(dir.path(), prompts);
    Find<QRadioButton>(window, "Option2")->click();
    auto *choose = Find<QPushButton>(window, "Command5");

    prompts.openName = File("logo.BMP");
    choose->click();
    EXPECT_EQ(Find(window, "Text8")->text(), File("logo.BMP"));
    EXPECT_EQ(window.WatermarkPicture().size(), QSize(30, 12));
    // The watermark picture label takes the picture's own size, 30 by 12.
    EXPECT_EQ(Find<QLabel>(window, "Picture2")->size(), QSize(30, 12));
    EXPECT_TRUE(prompts.messages.isEmpty());

    // Not a picture: said so; path and picture stay usable.
    prompts.openName = File("broken.jpg");
    choose->click();
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(Find(window, "Text8")->text(), File("logo.BMP"));
    EXPECT_EQ(window.WatermarkPicture().size(), QSize(30, 12));

    // Cancelled, or no picture name at all: nothing happens.
    for (const char *name : {"", "notes.txt"}) {
        prompts.openName = L(name);
        choose->click();
        EXPECT_EQ(Find(window, "Text8")->text(), File("logo.BMP")) << name;
    }
    EXPECT_EQ(prompts.messages.size(), 1);

    // A PNG logo keeps its transparent parts for the blend.
    QImage logo(20, 8, QImage::Format_ARGB32);
    // Every pixel is transparent except the top-left one, so the pixel checked at (5, 5) must keep
    // alpha 0.
    logo.fill(qRgba(255, 0, 0, 0));
    logo.setPixel(0, 0, qRgba(255, 0, 0, 255));
    ASSERT_TRUE(logo.save(File("logo.png"), "PNG"));
    prompts.openName = File("logo.png");
    choose->click();
    EXPECT_EQ(Find(window, "Text8")->text(), File("logo.png"));
    EXPECT_EQ(window.WatermarkPicture().size(), QSize(20, 8));
    EXPECT_TRUE(window.WatermarkPicture().hasAlphaChannel());
    EXPECT_EQ(qAlpha(window.CurrentWatermark().picture.pixel(5, 5)), 0);
    EXPECT_EQ(prompts.messages.size(), 1);
}

TEST_F(WatermarkWindowTest, TestRestoreAndSave)
{
    WatermarkWindow window(dir.path(), prompts);
    window.show();
    // Transparency 0 makes the stamped mark's pixels match the watermark picture's own.
    Find(window, "Text3")->setText(L("0"));
    Find<QRadioButton>(window, "Option2")->click();

    QImage expected = BuiltInSamplePicture();
    // The expected preview is made with the same stamping function and the window's current
    // settings, so the test button must show exactly its result.
    ASSERT_EQ(StampPreview(expected, window.CurrentWatermark()), StampOutcome::Stamped);
    Find<QPushButton>(window, "Command1")->click();
    EXPECT_NE(window.Preview(), BuiltInSamplePicture());
    EXPECT_EQ(window.Preview(), expected);
    EXPECT_EQ(window.Preview().pixel(150, 180), BuiltInWatermarkPicture().pixel(0, 0));

    // No sample file: the built-in sample comes back; with one, the file.
    Find<QPushButton>(window, "Command2")->click();
    EXPECT_EQ(window.Preview(), BuiltInSamplePicture());
    ASSERT_TRUE(Filled(64, 48, qRgb(9, 9, 9)).save(File("sy_pic1.jpg"), "JPEG"));
    Find<QPushButton>(window, "Command2")->click();
    EXPECT_EQ(window.Preview().size(), QSize(64, 48));
    EXPECT_EQ(Find<QLabel>(window, "Picture1")->size(), QSize(64, 48));

    Find(window, "Text1")->setText(L("店"));
    Find<QPushButton>(window, "Command3")->click();
    // The stored transparency is the 0 typed earlier, and the path field is empty.
    EXPECT_EQ(ReadAll(File("setsy.txt")), TextToGbk(L("图片水印#店#16#0#255#0#0#50#50#\r\n")));
    EXPECT_EQ(prompts.messages, QStringList{L("保存完成")});

    // A "#" in the path would shift the fields: refused, the file kept.
    Find(window, "Text8")->setText(L("C:\\a#b.jpg"));
    // A "#" in the path would add a field to the file, so the save is refused with a message and
    // the file keeps its earlier contents.
    EXPECT_FALSE(window.Save());
    EXPECT_EQ(prompts.messages.size(), 2);
    EXPECT_NE(prompts.messages.last(), L("保存完成"));
    EXPECT_EQ(ReadAll(File("setsy.txt")), TextToGbk(L("图片水印#店#16#0#255#0#0#50#50#\r\n")));

    // The folder does not exist, so the settings file cannot be written.
    WatermarkWindow elsewhere(dir.filePath(QStringLiteral("missing")), prompts);
    EXPECT_FALSE(elsewhere.Save());
    EXPECT_NE(prompts.messages.last(), L("保存完成"));
}

TEST_F(WatermarkWindowTest, LoadsTheSavedSettings)
{
    ASSERT_TRUE(Filled(7, 5, qRgb(0, 255, 0)).save(File("sy_pic2.jpg"), "JPEG"));
    // The mode word "x" is not the text mode word and loads as picture mode; size 90 and colour
    // "abc" load as written, while the stored transparency 0 comes back as 50. The picture path
    // names a missing file, so the picture comes from sy_pic2.jpg in the folder, 7 by 5.
    ASSERT_TRUE(WriteRaw(File("setsy.txt"), TextToGbk(L("x#字#90#0#1#2#abc#100#7#") + File("gone.jpg") + "\r\n")));
    WatermarkWindow window(dir.path(), prompts);
    EXPECT_TRUE(Find<QRadioButton>(window, "Option2")->isChecked());
    EXPECT_EQ(Find(window, "Text1")->text(), L("字"));
    EXPECT_EQ(Find(window, "Text2")->text(), L("90"));
    EXPECT_EQ(Find(window, "Text3")->text(), L("50"));
    EXPECT_EQ(Find(window, "Text4(2)")->text(), L("abc"));
    EXPECT_EQ(Find(window, "Text6")->text(), L("100"));
    EXPECT_EQ(Find(window, "Text7")->text(), L("7"));
    EXPECT_EQ(window.WatermarkPicture().size(), QSize(7, 5));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(WatermarkWindowTest, MainWindowOpensOneWindowAndStampsWithIt)
{
    ASSERT_TRUE(WriteRaw(File("setsy.txt"), TextToGbk(L("文字水印#saved#16#30#255#0#0#50#50#\r\n"))));
    MainWindow window(dir.path());
    AppController controller(window);

    // Not open: as the window would load it.
    EXPECT_EQ(controller.CurrentWatermark().settings.text, L("saved"));

    Control<QPushButton>(window, QStringLiteral("Command4"))->click();
    auto *form = qobject_cast<WatermarkWindow *>(window.Secondary().watermark.data());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // Clicking Label4 with the window already open must reuse that window rather than open a
    // second one.
    Click(Control(window, QStringLiteral("Label4")));
    EXPECT_EQ(window.Secondary().watermark.data(), form);
    EXPECT_EQ(window.findChildren<WatermarkWindow *>().size(), 1);

    // Open: the boxes, saved or not.
    Find(*form, "Text1")->setText(L("typed"));
    EXPECT_EQ(controller.CurrentWatermark().settings.text, L("typed"));

    // Closed without saving: gone, the file counts again.
    form->close();
    EXPECT_EQ(controller.CurrentWatermark().settings.text, L("saved"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The closed window is deleted later; after the deferred deletion runs, the main window's
    // pointer reads as null and the next click loads the file again.
    EXPECT_TRUE(window.Secondary().watermark.isNull());
    Click(Control(window, QStringLiteral("Label4")));
    form = qobject_cast<WatermarkWindow *>(window.Secondary().watermark.data());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Find(*form, "Text1")->text(), L("saved"));
}

namespace {

// Every file under the folder, relative path -> bytes.
QMap<QString, QByteArray> FilesUnder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Subdirectories are walked as well, so the map keys are relative paths and files in
    // subfolders carry a "/".
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), ReadAll(path));
    }
    return files;
}

} // namespace

// "制作复制数据" with "使用水印" stamps with what the open window holds, saved
// or not: each description picture is what StampPictureFile makes of the
// picture as an export without the watermark stores it.
TEST(WatermarkExport, TheOpenWindowsUnsavedSettingsAreStamped)
{
    MarketSim sim;
    ASSERT_TRUE(sim.Start());
    const QString app = sim.MakeAppFolder(2000, 4000);
    const QString mark = QDir(app).filePath(QStringLiteral("mark.bmp"));
    // The mark is a white, fully opaque 40 by 20 picture; the settings below select picture mode,
    // transparency 1 and margins of 50 and 50 with this path.
    ASSERT_TRUE(Filled(40, 20, qRgb(255, 255, 255)).save(mark, "BMP"));
    ASSERT_TRUE(WriteRaw(QDir(app).filePath(QStringLiteral("setsy.txt")),
                         TextToGbk(L("图片水印#t#12#1#0#0#0#50#50#") + mark + "\r\n")));
    MainWindow window(app);
    AppController controller(window);
    {
        WebClient web(window.Context().Web());
        FakePrompts startupPrompts;
        // The startup sequence runs in its own scope so its WebClient is destroyed before the
        // actions below start.
        RunStartupSequence(window.Context(), web, startupPrompts, nullptr);
    }
    // The closing message box is modal: a timer closes it.
    int boxes = 0;
    // Every 20 ms the timer accepts whatever message box is modal and counts it, so each export's
    // closing box is answered and can be waited for.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&boxes] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++boxes;
            box->accept();
        }
    });
    answer.start(20);
    int added = 0;
    QObject::connect(&controller, &AppController::AddFinished, [&added] { ++added; });
    // One item is added from the simulated host; AddFinished is counted so the test waits until
    // the add is done.
    Control<QLineEdit>(window, QStringLiteral("Text2"))->setText(sim.Host(2) + QStringLiteral("/item.htm?id=701356284501"));
    Control<QPushButton>(window, QStringLiteral("Command7"))->click();
    ASSERT_TRUE(WaitFor([&] { return added == 1; }, 30000));

    QTemporaryDir out;
    const auto exportTo = [&](const char *name) {
        const int before = boxes;
        Control<QLineEdit>(window, QStringLiteral("Text1"))->setText(out.filePath(QString::fromLatin1(name)));
        Control<QPushButton>(window, QStringLiteral("Command12"))->click();
        // An export is done once the worker has stopped and a new message box has been answered
        // since it started.
        return WaitFor([&] { return !window.Worker().IsRunning() && boxes > before; }, 60000);
    };
    ASSERT_TRUE(exportTo("plain.csv"));

    Control<QPushButton>(window, QStringLiteral("Command4"))->click();
    auto *form = qobject_cast<WatermarkWindow *>(window.Secondary().watermark.data());
    ASSERT_NE(form, nullptr);
    // Text6 is the left margin; this 1 is typed but never saved, so the stamped export can only
    // have it from the open window.
    form->findChild<QLineEdit *>(QStringLiteral("Text6"))->setText(QStringLiteral("1")); // not saved
    Control<QCheckBox>(window, QStringLiteral("Check4"))->setChecked(true);
    ASSERT_TRUE(exportTo("stamped.csv"));
    answer.stop();

    QMap<QString, QByteArray> plain = FilesUnder(out.filePath(QStringLiteral("plain")));
    QMap<QString, QByteArray> stamped = FilesUnder(out.filePath(QStringLiteral("stamped")));
    // The run reports differ by the watermark option only.
    QJsonObject plainReport = TakeRunReport(plain);
    QJsonObject stampedReport = TakeRunReport(stamped);
    ASSERT_FALSE(plainReport.isEmpty());
    EXPECT_FALSE(plainReport[QStringLiteral("options")][QStringLiteral("watermark")].toBool());
    EXPECT_TRUE(stampedReport[QStringLiteral("options")][QStringLiteral("watermark")].toBool());
    plainReport.remove(QStringLiteral("options"));
    stampedReport.remove(QStringLiteral("options"));
    // With the watermark option removed from both, the run reports must be equal.
    EXPECT_EQ(stampedReport, plainReport);
    ASSERT_EQ(stamped.keys(), plain.keys());
    int descriptionPictures = 0;
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        // Top-level files such as the CSV must be identical; only pictures in subfolders are
        // stamped.
        if (!it.key().contains(QLatin1Char('/'))) {
            EXPECT_EQ(stamped.value(it.key()), it.value()) << it.key().toStdString();
            continue;
        }
        ++descriptionPictures;
        const QString copy = out.filePath(QStringLiteral("copy"));
        ASSERT_TRUE(WriteRaw(copy, it.value()));
        // Each stamped picture must equal what StampPictureFile makes of the plain export's
        // picture, using the open window's current settings.
        ASSERT_EQ(StampPictureFile(copy, form->CurrentWatermark(), QString()), StampOutcome::Stamped);
        EXPECT_EQ(stamped.value(it.key()), ReadAll(copy)) << it.key().toStdString();
    }
    EXPECT_EQ(descriptionPictures, 4);
    // The open window's preview shows the last picture the run stamped.
    HandlePostedEvents();
    QList<QImage> stampedPictures;
    for (auto it = stamped.cbegin(); it != stamped.cend(); ++it) {
        if (it.key().contains(QLatin1Char('/')))
            stampedPictures << QImage::fromData(it.value()).convertToFormat(QImage::Format_RGB32);
    }
    EXPECT_NE(form->Preview(), BuiltInSamplePicture());
    EXPECT_TRUE(stampedPictures.contains(form->Preview()));
    // The unsaved left margin of 1 % puts the mark at the left edge.
    for (auto it = stamped.cbegin(); it != stamped.cend(); ++it) {
        if (!it.key().contains(QLatin1Char('/')))
            continue;
        const QImage picture = QImage::fromData(it.value());
        ASSERT_FALSE(picture.isNull()) << it.key().toStdString();
        // With the left margin at 1 % the white mark starts at the left edge, so the pixel at x =
        // 20 on the middle row must be near white.
        EXPECT_GT(qGray(picture.pixel(20, picture.height() / 2)), 235) << it.key().toStdString();
    }
}
