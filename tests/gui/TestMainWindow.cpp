/*
 * Widget tests of the main window, run on the offscreen platform that main sets up. Each test
 * builds a MainWindow over a temporary application folder, finds controls by object name, drives
 * them through direct calls, synthetic mouse events or emitted signals, and checks captions,
 * visibility, geometry, window flags, the clip mask and drawn pixels. TextOf and FrameOf read what
 * a control shows and which group box holds it. RecordingBridge and CloseRecorder capture what the
 * window hands out or closes. WriteSkin writes a two-colour picture whose pixels the skin tests
 * look for.
 */
#include "NamedControl.h"
#include "gui/MainWindow.h"
#include "gui/WindowObserver.h"
#include "gui/WindowSkin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace velmora;

namespace {

QString Utf8(const char *text)
{
    // The tables hold UTF-8 literals, and fromUtf8 keeps their non-Latin captions intact where
    // fromLatin1 would not.
    return QString::fromUtf8(text);
}

// The caption or value a control shows.
QString TextOf(const QWidget *widget)
{
    // Each cast matches one kind of control. Lists, plain frames and any other widget give an
    // empty string, which matches the rows whose text is "".
    if (const auto *box = qobject_cast<const QComboBox *>(widget))
        return box->currentText();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (const auto *frame = qobject_cast<const QGroupBox *>(widget))
        return frame->title();
    return QString();
}

// The caption of the frame that holds the control, or empty on the form.
QString FrameOf(const QWidget *widget)
{
    // The walk stops at the top-level window, so the nearest enclosing group box wins. A plain
    // QFrame is passed over, which is why Frame11 reports the caption of the group box above it.
    for (const QWidget *up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        if (const auto *frame = qobject_cast<const QGroupBox *>(up))
            return frame->title();
    }
    return QString();
}

// A left click as the window system delivers it: press, then release.
void Click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
{
    // Press and release carry the same local and global point, the widget's centre.
    const QPointF at = widget->rect().center();
    const QPointF global = widget->mapToGlobal(at);
    // The press lists the button among those held. The release lists none, as after a real
    // release.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
    // sendEvent delivers at once, so checks right after a Click already see its effect.
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Records what the window hands to the user's browser.
class RecordingBridge : public BrowserBridge
{
public:
    QString ResolveFinalAddress(const QString &) override { return QString(); }
    QString LoginHandOff(const QString &) override { return QString(); }
    // Each address is appended in call order, so a test can check both how many opens there were
    // and their order.
    int OpenInUserBrowser(const QString &address) override
    {
        opened << address;
        return 1;
    }
    QStringList opened;
};

// Notes the name of every watched window that receives a close event.
class CloseRecorder : public QObject
{
public:
    // Returning false lets every event go on to the widget. The filter only observes, and the
    // order of closed is the order in which close events arrived.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            closed << watched->objectName();
        return false;
    }
    QStringList closed;
};

// Two distinct colours let a pixel read tell the caption strip from the border pieces.
const QColor kCaptionColour(20, 40, 160);
const QColor kEdgeColour(200, 30, 30);

// A skin picture: a dark caption strip over red edges.
void WriteSkin(const QString &folder)
{
    // The whole picture is filled with the edge colour, then its top kCaptionHeight rows are
    // painted over with the caption colour.
    QImage skin(240, 80, QImage::Format_RGB32);
    skin.fill(kEdgeColour);
    QPainter painter(&skin);
    painter.fillRect(QRect(0, 0, 240, WindowSkin::kCaptionHeight), kCaptionColour);
    // Painting ends before save so the image is not still held by the painter.
    painter.end();
    // The picture is stored as PNG under the file name the window looks for in its folder. A
    // failing ASSERT here only leaves this helper, and the caller goes on.
    ASSERT_TRUE(skin.save(folder + QStringLiteral("/skin.jss"), "PNG"));
}

// The second pass handles events posted while the first ran, such as layout and resize work that
// follows show.
void ProcessEvents()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

} // namespace

// Each test gets its own empty temporary folder as the window's application folder, and SetUp
// fails the test if the folder could not be made.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QTemporaryDir folder;
};

// One expected control: its Qt class name, the caption of its enclosing group box, its shown text,
// and its own hidden and enabled flags.
struct ControlRow
{
    const char *name;
    const char *kind;
    const char *frame; // "" for the form itself
    const char *text;
    bool hidden;
    bool enabled;
    // The value -1 skips the check-state comparison. Otherwise 1 expects checked and 0 expects
    // unchecked.
    int checked; // -1: not a check or option
};

TEST_F(MainWindowTest, ControlsHaveTheirDesignCaptionsValuesAndStates)
{
    // The window is never shown in this test, so hidden is compared with isHidden, the control's
    // own flag, and not with isVisible, which would be false for every child.
    const ControlRow rows[] = {
        {"Combo1", "QComboBox", "", "单件商品", false, true, -1},
        {"Text2", "QLineEdit", "", "输入商品网址，http://开头", false, true, -1},
        {"Command7", "QPushButton", "", "添加网址", false, true, -1},
        {"Command2", "QPushButton", "", "导入网址", false, true, -1},
        {"Label10", "QLabel", "", "软件教程", false, true, -1},
        {"Label14", "QLabel", "", "页数", true, true, -1},
        {"Text35", "QLineEdit", "", "1", true, true, -1},
        {"Label15", "QLabel", "", "至", true, true, -1},
        {"Text36", "QLineEdit", "", "9999", true, true, -1},
        {"Frame1", "QGroupBox", "", "网址ID：商品名", false, true, -1},
        {"List1", "QListView", "网址ID：商品名", "", false, true, -1},
        {"Label8", "QLabel", "网址ID：商品名", "宝贝数:", false, true, -1},
        {"Command9", "QPushButton", "网址ID：商品名", "删除", false, true, -1},
        {"Command11", "QPushButton", "网址ID：商品名", "清空", false, true, -1},
        {"Command3", "QPushButton", "网址ID：商品名", "导出网址", false, true, -1},
        {"Frame11", "QFrame", "网址ID：商品名", "", true, true, -1},
        {"Label13", "QLabel", "网址ID：商品名", "正在启动中，请稍候...", false, true, -1},
        {"Frame2", "QGroupBox", "", "转换格式", false, true, -1},
        {"Option1", "QRadioButton", "转换格式", "制作淘宝助理4.X数据", false, true, 0},
        {"Option3", "QRadioButton", "转换格式", "制作淘宝助理5.X和阿里巴巴数据", false, true, 1},
        {"Option2", "QRadioButton", "转换格式", "制作拍拍数据", false, true, 0},
        {"Label1", "QLabel", "转换格式", "CSV文件", false, true, -1},
        {"Text1", "QLineEdit", "转换格式", "", false, true, -1},
        {"Command14", "QPushButton", "转换格式", "CSV文件位置", false, false, -1},
        {"Command12", "QPushButton", "转换格式", "制作复制数据", false, false, -1},
        {"Frame3", "QGroupBox", "", "导出过程提示", false, true, -1},
        {"Label6", "QLabel", "导出过程提示", "导出过程提示", false, true, -1},
        {"Frame4", "QGroupBox", "", "参数", false, true, -1},
        {"Check1", "QCheckBox", "参数", "价格调整", false, true, 0},
        {"Text13", "QLineEdit", "参数", "100", false, true, -1},
        {"Label3", "QLabel", "参数", "保留小数位", false, true, -1},
        {"Text14", "QLineEdit", "参数", "0", false, true, -1},
        {"Command17", "QPushButton", "参数", "价格规则", false, true, -1},
        {"Check13", "QCheckBox", "参数", "使用价格规则", false, true, 0},
        {"Check2", "QCheckBox", "参数", "库存调整,统一为", false, true, 0},
        {"Text15", "QLineEdit", "参数", "100", false, true, -1},
        {"Check8", "QCheckBox", "参数", "去掉商品链接", false, true, 0},
        {"Check6", "QCheckBox", "参数", "不下载描述图片", false, true, 0},
        {"Check3", "QCheckBox", "参数", "只下载淘宝空间图片", false, true, 0},
        {"Check4", "QCheckBox", "参数", "使用水印", false, true, 0},
        {"Command4", "QPushButton", "参数", "设置水印", false, true, -1},
        {"Check5", "QCheckBox", "参数", "使用替换", false, true, 0},
        {"Command5", "QPushButton", "参数", "设置替换", false, true, -1},
        {"Command15", "QPushButton", "参数", "登录帐号", false, true, -1},
        {"Check7", "QCheckBox", "参数", "加原商品内容", true, true, 0},
        {"Check9", "QCheckBox", "参数", "制作手机端宝贝详情", true, true, 0},
        {"Frame5", "QGroupBox", "", "检测自已的店铺", false, true, -1},
        {"Text8", "QLineEdit", "检测自已的店铺", "输入自己店的首页网址", false, true, -1},
        {"Command6", "QPushButton", "检测自已的店铺", "查 询", false, true, -1},
        {"Label7(1)", "QLabel", "检测自已的店铺", "邮费模板ID", false, true, -1},
        {"Text9", "QLineEdit", "检测自已的店铺", "", false, true, -1},
        {"Label7(0)", "QLabel", "检测自已的店铺", "所在地", false, true, -1},
        {"Text12", "QLineEdit", "检测自已的店铺", "", false, true, -1},
        {"Label7(2)", "QLabel", "检测自已的店铺", "店铺类目", false, true, -1},
        {"List2", "QListWidget", "检测自已的店铺", "", false, true, -1},
        {"Command13", "QPushButton", "检测自已的店铺", "商品导入到选择的类目", false, false, -1},
        {"Text10", "QLineEdit", "检测自已的店铺", "", false, true, -1},
        {"Check12", "QCheckBox", "检测自已的店铺", "主图为600X600", false, true, 0},
        {"Check11", "QCheckBox", "检测自已的店铺", "商品促销价", false, true, 0},
        {"Check10", "QCheckBox", "检测自已的店铺", "采集宝贝卖点", false, true, 0},
        {"Label4", "QLabel", "检测自已的店铺", "软件官方网站：", false, true, -1},
        {"Label5", "QLabel", "检测自已的店铺", MainWindow::kMakerHomePage, false, true, -1},
        {"Label11", "QLabel", "检测自已的店铺", "        ", false, true, -1},
        {"Label12", "QLabel", "检测自已的店铺", "        ", false, true, -1},
        {"Command10", "QPushButton", "", "退出软件", false, true, -1},
    };

    MainWindow window(folder.path());
    for (const ControlRow &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        const QList<QWidget *> found = window.findChildren<QWidget *>(name);
        // findChildren searches the whole tree, so this also catches two controls of one name in
        // different frames.
        ASSERT_EQ(found.size(), 1) << "one control of that name";
        const QWidget *control = found.first();
        // inherits matches by class name, so a subclass of the named class passes too.
        EXPECT_TRUE(control->inherits(row.kind)) << control->metaObject()->className();
        EXPECT_EQ(FrameOf(control), Utf8(row.frame));
        EXPECT_EQ(TextOf(control), Utf8(row.text));
        EXPECT_EQ(control->isHidden(), row.hidden);
        EXPECT_EQ(control->isEnabled(), row.enabled);
        if (row.checked >= 0) {
            // The table marks only check boxes and radio buttons with 0 or 1, so this cast is
            // expected to succeed.
            const auto *button = qobject_cast<const QAbstractButton *>(control);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->isChecked(), row.checked == 1);
        }
    }

    // Values that live in the program-wide state are not controls here.
    for (const char *shared : {"Text4", "Text30", "Text31", "Text32", "Text33"})
        EXPECT_EQ(window.findChild<QWidget *>(QString::fromLatin1(shared)), nullptr) << shared;
}

TEST_F(MainWindowTest, ListsAndModeBoxOfferWhatTheSellerExpects)
{
    MainWindow window(folder.path());
    QComboBox *mode = window.Controls().modeBox;
    ASSERT_NE(mode, nullptr);
    // The box is editable, so ModeText follows the edit text and not the chosen entry. Setting the
    // text to a value outside the list makes ModeText return that value.
    EXPECT_TRUE(mode->isEditable());
    QStringList entries;
    for (int i = 0; i < mode->count(); ++i)
        entries << mode->itemText(i);
    EXPECT_EQ(entries, QStringList({Utf8("整个店铺"), Utf8("店铺分类"), Utf8("单件商品")}));
    EXPECT_EQ(window.ModeText(), Utf8("单件商品"));
    // Typed text is what later code reads.
    mode->setEditText(Utf8("别的"));
    EXPECT_EQ(window.ModeText(), Utf8("别的"));

    // Extended selection picks several rows only with Ctrl or Shift, while multi selection toggles
    // each clicked item on its own.
    EXPECT_EQ(Control<QListView>(window, QStringLiteral("List1"))->selectionMode(),
              QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(Control<QListWidget>(window, QStringLiteral("List2"))->selectionMode(),
              QAbstractItemView::MultiSelection);
}

TEST_F(MainWindowTest, LinksAreRedUnderAHandCursor)
{
    MainWindow window(folder.path());
    for (const char *name : {"Label10", "Label5", "Label11", "Label12"}) {
        SCOPED_TRACE(name);
        const auto *link = Control<QLabel>(window, QString::fromLatin1(name));
        ASSERT_NE(link, nullptr);
        // Each link label draws its text in red and shows a pointing hand, while Label9 keeps the
        // default cursor.
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    }
    // Plain labels look plain.
    EXPECT_NE(Control<QLabel>(window, QStringLiteral("Label9"))->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MainWindowTest, ModeBoxShowsEachModesPromptAndControls)
{
    struct Row
    {
        int index;
        const char *mode;
        const char *prompt;
        bool shopControls; // page range shown, import and tutorial hidden
    };
    const Row rows[] = {
        {0, "整个店铺", "输入店铺首页网址", true},
        {1, "店铺分类", "输入店铺分类网址，http://开头", true},
        {2, "单件商品", "输入商品网址，http://开头", false},
    };
    MainWindow window(folder.path());
    // The window is shown so that isVisible can tell shown controls from hidden ones.
    window.show();
    QStringList announced;
    // Every emitted mode name is collected, so the test can check that each activation announced
    // its own mode.
    QObject::connect(&window, &MainWindow::ModeChosen, [&](const QString &mode) { announced << mode; });
    QComboBox *mode = window.Controls().modeBox;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        // An old address goes in first, so the prompt check proves the mode change rewrote the
        // box.
        Control<QLineEdit>(window, QStringLiteral("Text2"))->setText(QStringLiteral("http://old"));
        mode->setCurrentIndex(row.index);
        // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so
        // the test emits it by hand to run the window's handling.
        emit mode->activated(row.index);
        EXPECT_EQ(window.ModeText(), Utf8(row.mode));
        EXPECT_EQ(Control<QLineEdit>(window, QStringLiteral("Text2"))->text(), Utf8(row.prompt));
        // In the two shop modes, index 0 and 1, the page-range label and boxes show and the import
        // button and tutorial link hide. The single-item mode, index 2, does the reverse.
        for (const char *name : {"Label14", "Text35", "Label15", "Text36"})
            EXPECT_EQ(Control(window, QString::fromLatin1(name))->isVisible(), row.shopControls) << name;
        EXPECT_EQ(Control(window, QStringLiteral("Command2"))->isVisible(), !row.shopControls);
        EXPECT_EQ(Control(window, QStringLiteral("Label10"))->isVisible(), !row.shopControls);
        ASSERT_FALSE(announced.isEmpty());
        EXPECT_EQ(announced.last(), Utf8(row.mode));
    }
}

// Every shown control lies inside its frame, covers no other shown control
// and has room for its caption, in the single-item and the shop layout.
TEST_F(MainWindowTest, LayoutKeepsControlsApartAndCaptionsWhole)
{
    MainWindow window(folder.path());
    window.show();
    ProcessEvents();
    // The single-item layout is checked first, then the shop layout, on the same window.
    for (int modeIndex : {2, 0}) {
        SCOPED_TRACE(modeIndex);
        window.Controls().modeBox->setCurrentIndex(modeIndex);
        emit window.Controls().modeBox->activated(modeIndex);

        const QWidget *form = Control(window, QStringLiteral("Form"));
        ASSERT_NE(form, nullptr);
        // Geometry is relative to the parent, so controls are compared only with siblings under
        // the same parent: the form, and each group box inside it.
        QList<const QWidget *> parents{form};
        for (const QGroupBox *frame : form->findChildren<QGroupBox *>())
            parents << frame;
        for (const QWidget *parent : parents) {
            QList<const QWidget *> shown;
            for (const QObject *child : parent->children()) {
                const auto *widget = qobject_cast<const QWidget *>(child);
                // Unnamed children are skipped, along with hidden ones, so only the designed
                // controls are measured.
                if (widget && !widget->isHidden() && !widget->objectName().isEmpty())
                    shown << widget;
            }
            for (int i = 0; i < shown.size(); ++i) {
                const QWidget *a = shown.at(i);
                SCOPED_TRACE(a->objectName().toStdString());
                // Both rectangles are in the parent's coordinates, so this asks that the control
                // lie wholly inside its frame or the form.
                EXPECT_TRUE(parent->rect().contains(a->geometry()));
                // Starting j after i checks each pair of siblings once.
                for (int j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE(a->geometry().intersects(shown.at(j)->geometry())) << shown.at(j)->objectName().toStdString();
                // Push buttons ask for a width of 80 whatever their caption;
                // their caption needs its own width and a little air.
                if (const auto *push = qobject_cast<const QPushButton *>(a)) {
                    // The caption's pixel width plus 12 pixels of air must fit the button's width.
                    EXPECT_LE(push->fontMetrics().horizontalAdvance(push->text()) + 12, push->width());
                } else if (qobject_cast<const QLabel *>(a) || qobject_cast<const QAbstractButton *>(a)) {
                    // Labels, check boxes and radio buttons must be at least as wide as they ask
                    // to be, so their captions are not cut.
                    EXPECT_LE(a->sizeHint().width(), a->width());
                }
                if (const auto *edit = qobject_cast<const QLineEdit *>(a)) {
                    // The text a box holds, plus 8 pixels, must fit its width.
                    EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + 8, edit->width());
                }
            }
        }
    }
}

TEST_F(MainWindowTest, WithoutASkinTheWindowKeepsAPlainFixedFrame)
{
    struct Row
    {
        const char *what;
        // An empty value means no skin file is written at all.
        QByteArray skinBytes; // empty: no file at all
    };
    const Row rows[] = {
        {"no skin file", QByteArray()},
        {"a skin file that is no picture", QByteArray("not a picture at all")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir app;
        // Only the second row writes a file, with bytes that are not a picture, so the window
        // finds a file it cannot load.
        if (!row.skinBytes.isEmpty()) {
            QFile file(app.filePath(QStringLiteral("skin.jss")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.skinBytes);
        }
        MainWindow window(app.path());
        window.show();
        ProcessEvents();
        EXPECT_EQ(window.objectName(), QStringLiteral("TestOCX_new"));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmorav4.0"));
        EXPECT_FALSE(window.Skin().IsLoaded());
        // Without a skin the window keeps its system frame and close button but offers no maximize
        // button.
        EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_EQ(window.findChild<QWidget *>(QStringLiteral("SkinCloseButton")), nullptr);
        // 12105 x 8730 twips at 15 twips to a pixel, and no other size.
        EXPECT_EQ(window.size(), QSize(807, 582));
        // Minimum and maximum both equal the size, so the window cannot be resized.
        EXPECT_EQ(window.minimumSize(), QSize(807, 582));
        EXPECT_EQ(window.maximumSize(), QSize(807, 582));
        // An empty mask means the window is not clipped at all.
        EXPECT_TRUE(window.mask().isEmpty());
        // Nothing of the form is cut off.
        const QWidget *form = Control(window, QStringLiteral("Form"));
        // The form's rectangle, mapped into window coordinates, must lie inside the window, so no
        // part of it is cut off.
        EXPECT_TRUE(window.rect().contains(QRect(form->mapTo(&window, QPoint(0, 0)), form->size())));
    }
}

TEST_F(MainWindowTest, SkinnedWindowIsFramelessClippedAndDrawnFromTheSkin)
{
    // The skin is written before the window is built from that folder, since the window looks for
    // its skin when it is built.
    WriteSkin(folder.path());
    MainWindow window(folder.path());
    window.show();
    ProcessEvents();

    ASSERT_TRUE(window.Skin().IsLoaded());
    EXPECT_EQ(window.Skin().Style(), 2);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.size(), QSize(807, 582));

    const int w = window.width();
    const int h = window.height();
    // With w = 807 and h = 582, the outline cuts the top-left corner from (0,3) to (3,0) and the
    // top-right from (804,0) to (807,4), and keeps both bottom corners square.
    EXPECT_EQ(ShapeForSize(window.size(), 2).outline,
              QPolygon({QPoint(0, h), QPoint(0, 3), QPoint(3, 0), QPoint(w - 3, 0), QPoint(w, 4), QPoint(w, h),
                        QPoint(0, h)}));
    const QRegion region = window.mask();
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, w, h));
    // At x = 806 the top-right cut line lies near y = 2.7, so (806,1) falls outside the region,
    // while (806,6) lies below the cut and is kept.
    for (const QPoint cut : {QPoint(0, 0), QPoint(1, 1), QPoint(w - 1, 0), QPoint(w - 2, 1), QPoint(w - 1, 1)})
        EXPECT_FALSE(region.contains(cut)) << cut.x() << "," << cut.y();
    for (const QPoint kept : {QPoint(w / 2, 0), QPoint(5, 5), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(w - 1, 6)})
        EXPECT_TRUE(region.contains(kept)) << kept.x() << "," << kept.y();

    // The caption bar and the three border pieces come from the picture.
    const QImage drawn = window.grab().toImage();
    // The caption strip is drawn in the picture's caption colour, and the left, right and bottom
    // edges in its edge colour.
    EXPECT_EQ(drawn.pixelColor(w / 2, 3), kCaptionColour);
    EXPECT_EQ(drawn.pixelColor(1, h / 2), kEdgeColour);
    EXPECT_EQ(drawn.pixelColor(w - 2, h / 2), kEdgeColour);
    EXPECT_EQ(drawn.pixelColor(w / 2, h - 2), kEdgeColour);
    // The form sits below the caption, inside the borders.
    const QWidget *form = Control(window, QStringLiteral("Form"));
    // The form's top-left corner sits at the border width across and the caption height down.
    EXPECT_EQ(form->mapTo(&window, QPoint(0, 0)), QPoint(WindowSkin::kBorderWidth, WindowSkin::kCaptionHeight));

    // Style 1 hides the border pieces, keeps the caption.
    window.Skin().SetStyle(1);
    // grab paints the window afresh, so it shows the style just set.
    const QImage plain = window.grab().toImage();
    EXPECT_EQ(plain.pixelColor(w / 2, 3), kCaptionColour);
    EXPECT_NE(plain.pixelColor(1, h / 2), kEdgeColour);

    // The caption's close button closes the window.
    auto *close = window.findChild<QAbstractButton *>(QStringLiteral("SkinCloseButton"));
    ASSERT_NE(close, nullptr);
    // The skin's own close button must hide the window.
    close->click();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, CaptionStyleDecidesRegionAndMinimumSizeOnEveryResize)
{
    struct Row
    {
        int style;
        QSize asked;
        QSize kept;
        bool clipped;
    };
    // In style 2 each side is raised on its own to the 296 by 148 floor: 500 by 100 keeps its
    // width and becomes 148 tall. Styles 1 and 3 keep any asked size and leave the window
    // unclipped.
    const Row rows[] = {
        // 3000 x 2000 twips: below 4444 x 2222, so it becomes that.
        {2, QSize(200, 133), QSize(296, 148), true},
        {2, QSize(296, 148), QSize(296, 148), true},
        {2, QSize(297, 149), QSize(297, 149), true},
        {2, QSize(500, 100), QSize(500, 148), true},
        {2, QSize(100, 400), QSize(296, 400), true},
        {1, QSize(200, 133), QSize(200, 133), false},
        {3, QSize(200, 133), QSize(200, 133), false},
        {3, QSize(640, 480), QSize(640, 480), false},
    };
    WriteSkin(folder.path());
    MainWindow window(folder.path());
    window.show();
    ProcessEvents();
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << "style " << row.style << " " << row.asked.width() << "x"
                                          << row.asked.height());
        // The style is set before the resize, so the new style decides both the kept size and the
        // mask.
        window.Skin().SetStyle(row.style);
        window.resize(row.asked);
        ProcessEvents();
        EXPECT_EQ(window.size(), row.kept);
        EXPECT_EQ(!window.mask().isEmpty(), row.clipped);
        if (row.clipped) {
            EXPECT_EQ(window.mask().boundingRect(), QRect(QPoint(0, 0), row.kept));
            // A clipped window always loses its top-left corner pixel, whatever its size.
            EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
        }
        // The window returns to its full size so each row starts from the same state.
        window.resize(807, 582);
        ProcessEvents();
    }
}

TEST_F(MainWindowTest, LinksOpenOnlyPlainHttpAddresses)
{
    struct Row
    {
        const char *tutorial; // start-up parameter 37
        bool opened;
    };
    const Row rows[] = {
        {"http://help.velmora.example/tutorial.htm", true},
        {"https://help.velmora.example/tutorial.htm", false},
        {"", false},
        {"help.velmora.example/tutorial.htm", false},
        {"HTTP://help.velmora.example/", false},
        {"see http://help.velmora.example/", true},
    };
    MainWindow window(folder.path());
    RecordingBridge bridge;
    window.SetBrowserBridge(&bridge);
    // SetBrowserBridge installs the given bridge in the window's web context.
    EXPECT_EQ(window.Context().Web().bridge, &bridge);
    window.show();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tutorial);
        bridge.opened.clear();
        window.Context().SetParameter(Startup::TutorialLink, Utf8(row.tutorial));
        Click(Control(window, QStringLiteral("Label10")));
        // Both Label10 and Label11 open the tutorial parameter, so one opening row expects two
        // identical entries.
        Click(Control(window, QStringLiteral("Label11")));
        const QStringList expected =
            row.opened ? QStringList({Utf8(row.tutorial), Utf8(row.tutorial)}) : QStringList();
        EXPECT_EQ(bridge.opened, expected);
    }

    // The maker's label opens the address it shows.
    bridge.opened.clear();
    Click(Control(window, QStringLiteral("Label5")));
    EXPECT_EQ(bridge.opened, QStringList{QString::fromLatin1(MainWindow::kMakerHomePage)});
    EXPECT_EQ(Control<QLabel>(window, QStringLiteral("Label5"))->text(), QString::fromLatin1(MainWindow::kMakerHomePage));

    // Only a left click counts.
    bridge.opened.clear();
    window.Context().SetParameter(Startup::TutorialLink, QStringLiteral("http://help.velmora.example/"));
    // A right click on the same link opens nothing.
    Click(Control(window, QStringLiteral("Label10")), Qt::RightButton);
    EXPECT_TRUE(bridge.opened.isEmpty());

    // Without a bridge of its own the window opens nothing and keeps working.
    window.SetBrowserBridge(nullptr);
    // After nullptr the context holds some other, non-null bridge, so later link clicks reach
    // nothing recorded and do not crash.
    EXPECT_NE(window.Context().Web().bridge, nullptr);
    EXPECT_NE(window.Context().Web().bridge, &bridge);
    Click(Control(window, QStringLiteral("Label10")));
    EXPECT_TRUE(bridge.opened.isEmpty());
}

TEST_F(MainWindowTest, ClickIntoAnAddressBoxEmptiesIt)
{
    struct Row
    {
        const char *name;
        bool emptied;
    };
    // The two address boxes, Text8 and Text2, empty on a click, while the other boxes keep what
    // they hold.
    const Row rows[] = {
        {"Text8", true},
        {"Text2", true},
        {"Text9", false},
        {"Text13", false},
        {"Text1", false},
    };
    MainWindow window(folder.path());
    window.show();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *box = Control<QLineEdit>(window, QString::fromLatin1(row.name));
        ASSERT_NE(box, nullptr);
        box->setText(QStringLiteral("http://shop123.velmora.example/"));
        Click(box);
        EXPECT_EQ(box->text().isEmpty(), row.emptied) << box->text().toStdString();
    }
}

TEST_F(MainWindowTest, StartupValuesAndNoticePanel)
{
    MainWindow window(folder.path());
    window.show();
    // The first argument fills the address box and the second becomes the caption of Label7(1).
    window.ApplyStartup(QStringLiteral("http://item.velmora.example/item.htm?id=12914310606"), Utf8("邮费模板Id"));
    EXPECT_EQ(Control<QLineEdit>(window, QStringLiteral("Text2"))->text(),
              QStringLiteral("http://item.velmora.example/item.htm?id=12914310606"));
    EXPECT_EQ(Control<QLabel>(window, QStringLiteral("Label7(1)"))->text(), Utf8("邮费模板Id"));
    // Without the start-up page's parameters the box keeps what it shows.
    window.ApplyStartup(std::nullopt, Utf8("邮费模板Id"));
    EXPECT_EQ(Control<QLineEdit>(window, QStringLiteral("Text2"))->text(),
              QStringLiteral("http://item.velmora.example/item.htm?id=12914310606"));

    QWidget *notice = Control(window, QStringLiteral("Frame11"));
    // Showing the notice panel also shows the label inside it.
    window.SetNoticeVisible(true);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(Control(window, QStringLiteral("Label13"))->isVisible());
    window.SetNoticeVisible(false);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(MainWindowTest, WorkerShowsTheNoticePanelThroughTheObserver)
{
    MainWindow window(folder.path());
    window.show();
    WindowObserver observer(&window);
    QWidget *notice = Control(window, QStringLiteral("Frame11"));
    // The observer is called from a worker thread. After wait the call has returned, yet the panel
    // is still hidden until the window's thread handles events, which shows that the change is
    // queued to that thread.
    std::unique_ptr<QThread> worker(QThread::create([&observer] { observer.CredentialsCheckStarted(); }));
    worker->start();
    worker->wait();
    EXPECT_FALSE(notice->isVisible()); // queued to the window's thread
    QCoreApplication::processEvents();
    EXPECT_TRUE(notice->isVisible());
}

TEST_F(MainWindowTest, ButtonsAnnounceTheirActions)
{
    struct Row
    {
        const char *control;
        const char *signal;
    };
    // Label4 and Command4 both announce WatermarkRequested. Each click must produce exactly one
    // announcement, so a control that emitted two signals would fail.
    const Row rows[] = {
        {"Command7", "AddRequested"},
        {"Command2", "ImportRequested"},
        {"Command3", "AddressListExportRequested"},
        {"Command9", "DeleteRequested"},
        {"Command11", "ClearRequested"},
        {"Command14", "CsvLocationRequested"},
        {"Command12", "ExportRunRequested"},
        {"Command4", "WatermarkRequested"},
        {"Label4", "WatermarkRequested"},
        {"Command5", "ReplacementRequested"},
        {"Command15", "LoginRequested"},
        {"Command6", "OwnShopQueryRequested"},
        {"Command13", "ChooseCategoriesRequested"},
        {"Label12", "ManualUpdateRequested"},
    };
    MainWindow window(folder.path());
    window.show();
    QStringList heard;
    const std::pair<void (MainWindow::*)(), const char *> announcements[] = {
        {&MainWindow::AddRequested, "AddRequested"},
        {&MainWindow::ImportRequested, "ImportRequested"},
        {&MainWindow::AddressListExportRequested, "AddressListExportRequested"},
        {&MainWindow::DeleteRequested, "DeleteRequested"},
        {&MainWindow::ClearRequested, "ClearRequested"},
        {&MainWindow::CsvLocationRequested, "CsvLocationRequested"},
        {&MainWindow::ExportRunRequested, "ExportRunRequested"},
        {&MainWindow::WatermarkRequested, "WatermarkRequested"},
        {&MainWindow::ReplacementRequested, "ReplacementRequested"},
        {&MainWindow::LoginRequested, "LoginRequested"},
        {&MainWindow::OwnShopQueryRequested, "OwnShopQueryRequested"},
        {&MainWindow::ChooseCategoriesRequested, "ChooseCategoriesRequested"},
        {&MainWindow::ManualUpdateRequested, "ManualUpdateRequested"},
    };
    // All thirteen signals feed one list. The name is copied into each lambda so it outlives the
    // loop's binding.
    for (const auto &[signal, name] : announcements)
        QObject::connect(&window, signal, [&heard, name = name] { heard << QString::fromLatin1(name); });

    for (const Row &row : rows) {
        SCOPED_TRACE(row.control);
        heard.clear();
        QWidget *control = Control(window, QString::fromLatin1(row.control));
        ASSERT_NE(control, nullptr);
        // Buttons that start disabled are enabled by the actions before them.
        control->setEnabled(true);
        // Buttons are clicked through their own API, and labels get a synthetic press and release.
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            button->click();
        else
            Click(control);
        EXPECT_EQ(heard, QStringList{QString::fromLatin1(row.signal)});
    }
}

TEST_F(MainWindowTest, ClosingTakesTheSecondaryWindowsInOrder)
{
    struct Row
    {
        const char *what;
        bool viaExitButton;
        bool watermark, replacement, login;
        QStringList closed;
    };
    // The exit button closes the open secondary windows first, in the order Form1, Form3, Form4,
    // then the main window. A plain close reaches the main window first, then the others. Windows
    // that were never opened do not appear.
    const Row rows[] = {
        {"exit button", true, true, true, true,
         {"Form1", "Form3", "Form4", "TestOCX_new"}},
        {"close control", false, true, true, true,
         {"TestOCX_new", "Form1", "Form3", "Form4"}},
        {"exit button, only the replacement window", true, false, true, false, {"Form3", "TestOCX_new"}},
        {"close control, no secondary window", false, false, false, false, {"TestOCX_new"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CloseRecorder recorder;
        MainWindow window(folder.path());
        window.installEventFilter(&recorder);
        // The test owns the secondary windows. The window's Secondary slots hold QPointers to
        // them, and a slot stays empty when its window is not wanted.
        std::unique_ptr<QWidget> forms[3];
        const char *names[3] = {"Form1", "Form3", "Form4"};
        const bool wanted[3] = {row.watermark, row.replacement, row.login};
        QPointer<QWidget> *places[3] = {&window.Secondary().watermark, &window.Secondary().replacement,
                                       &window.Secondary().login};
        for (int i = 0; i < 3; ++i) {
            if (!wanted[i])
                continue;
            forms[i] = std::make_unique<QWidget>();
            forms[i]->setObjectName(QString::fromLatin1(names[i]));
            forms[i]->installEventFilter(&recorder);
            forms[i]->show();
            *places[i] = forms[i].get();
        }
        window.show();

        if (row.viaExitButton)
            Control<QPushButton>(window, QStringLiteral("Command10"))->click();
        else
            EXPECT_TRUE(window.close());

        EXPECT_EQ(recorder.closed, row.closed);
        EXPECT_FALSE(window.isVisible());
        for (const auto &form : forms)
            EXPECT_TRUE(!form || !form->isVisible());
        // Either way of closing sets the web context's cancelled flag.
        EXPECT_TRUE(window.Context().Web().cancelled.load());
    }
}

TEST_F(MainWindowTest, ClosingStopsTheWorkerAndServesItUntilItEnds)
{
    MainWindow window(folder.path());
    window.show();

    // What the action saw; shared so that a late queued call finds it alive.
    struct Seen
    {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> served{false};
        QSemaphore answer;
    };
    // The action and the queued call each hold a shared_ptr copy, so Seen stays alive for a call
    // that runs late.
    auto seen = std::make_shared<Seen>();
    WebContext &web = window.Context().Web();
    ASSERT_TRUE(window.Worker().Start([seen, &web] {
        // The action polls the cancel flag for up to 500 × 10 ms, that is 5 s, and ends its wait
        // early once the flag is set.
        for (int i = 0; i < 500 && !web.cancelled.load(); ++i)
            QThread::msleep(10);
        seen->cancelled = web.cancelled.load();
        // Like a prompt or a browser call: the GUI thread must answer before
        // the action can end.
        QMetaObject::invokeMethod(qApp, [seen] {
            seen->served = true;
            seen->answer.release();
        }, Qt::QueuedConnection);
        // If close blocked without handling events, this wait would run out after 3000 ms and
        // served would stay false.
        seen->answer.tryAcquire(1, 3000);
    }));
    ASSERT_TRUE(window.Worker().IsRunning());

    EXPECT_TRUE(window.close());
    // close returns only after the worker has ended, so it must both cancel the action and keep
    // serving the action's queued calls.
    EXPECT_FALSE(window.Worker().IsRunning());
    EXPECT_TRUE(seen->cancelled.load());
    EXPECT_TRUE(seen->served.load());
}

// The platform is chosen when QApplication is built, so offscreen is set before that, and a
// platform the caller already set is kept.
int main(int argc, char **argv)
{
    // Widget tests never need a display (test discovery runs them too).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes Qt's own options out of argc and argv first, so googletest parses only
    // what is left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
